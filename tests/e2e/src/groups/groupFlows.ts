// The group steps a person takes in the messenger window.
import { acceptContactRequest, type Account, includesAll, openChat, sendLine, waitForBodies } from '../messenger/flows';
import type { Screen } from '../messenger/screen';
import { isElementRef } from '../webdriver';

/** Sends a contact request from `from` to `to` and accepts it there. */
export async function befriend(from: Screen, to: Screen, toAccount: Account): Promise<void> {
  await from.fill('Add by username', toAccount.username);
  await from.click('button', 'Add');
  await acceptContactRequest(to);
}

/**
 * One line each way in the direct chat of two friends, one after the other, so their pairwise
 * session exists (and was answered) before a group needs it.
 */
export async function chatBothWays(a: Screen, aAccount: Account, b: Screen, bAccount: Account): Promise<void> {
  const hello = `${aAccount.displayName} to ${bAccount.displayName}`;
  const reply = `${bAccount.displayName} to ${aAccount.displayName}`;
  await openChat(a, bAccount);
  await sendLine(a, hello);
  await openChat(b, aAccount);
  await waitForBodies(b, includesAll([hello]), `${bAccount.username} to read ${aAccount.username}`, 60_000);
  await sendLine(b, reply);
  await waitForBodies(a, includesAll([reply]), `${aAccount.username} to read ${bAccount.username}`, 60_000);
}

/** Creates a group through the new-group dialog with the friends of these display names. */
export async function createGroup(page: Screen, title: string, members: Account[]): Promise<void> {
  await page.click('button', 'New group');
  await page.waitFor('dialog', 'New group');
  await page.fill('Title', title);
  for (const member of members) {
    const label = `${member.displayName} @${member.username}`;
    await page.waitUntil(`the checkbox of ${member.displayName}`, () =>
      page.session.execute<boolean>(
        `const box = Array.from(document.querySelectorAll('[role=dialog] input[type=checkbox]'))
           .find((el) => el.labels && el.labels[0] && el.labels[0].innerText.trim() === arguments[0]);
         if (!box) return false;
         if (!box.checked) box.click();
         return true;`,
        [label],
      ),
    );
  }
  await page.click('button', 'Create group');
  // the dialog may go while it is being looked at (a stale element): look again
  await page.waitUntil('the dialog to close', async () => !(await page.has('dialog', 'New group').catch(() => true)));
}

/** Opens the group of that title from the buddy list. */
export async function openGroup(page: Screen, title: string): Promise<void> {
  const isOpen = (): Promise<boolean> =>
    page.session.execute<boolean>(
      `const box = document.querySelector('textarea[aria-label="Message composer"]');
       return !!box && !box.disabled && box.placeholder === arguments[0];`,
      [`Message ${title}…`],
    );
  // A click can be lost while the list is still being redrawn (a friend or a group arriving moves
  // the rows), or another conversation can be opened by something that arrives just then: click
  // again, and say what was open instead when it never opens.
  const seen: string[] = [];
  for (let attempt = 0; attempt < 3; attempt++) {
    await page.click('button', new RegExp(`^G ${title} \\d+ members?$`));
    try {
      await page.waitUntil(`the group ${title} to open`, isOpen, 10_000);
      return;
    } catch {
      seen.push(
        await page.session.execute<string>(
          `const box = document.querySelector('textarea[aria-label="Message composer"]');
           return box ? (box.disabled ? 'disabled ' : '') + JSON.stringify(box.placeholder) : 'no composer';`,
          [],
        ),
      );
    }
  }
  throw new Error(`${page.label}: the group ${title} did not open; the composer showed ${seen.join(', ')}`);
}

/** Adds a member to the open group by user name. */
export async function addMember(page: Screen, account: Account): Promise<void> {
  await page.fill('Add member', account.username);
  await page.pressEnter('Add member');
}

const CONFIRM_DIALOG = 'Accept new group member?';

/** Puts the newcomer's confirmation aside ("Not now"); the group shows "Review pending". */
export async function postponeNewMember(page: Screen): Promise<void> {
  await page.waitFor('dialog', CONFIRM_DIALOG, 60_000);
  await page.click('button', 'Not now');
  await page.waitFor('button', 'Review pending', 30_000);
}

/** Accepts the newcomer in the confirmation dialog (reopened through "Review pending" when put aside). */
export async function acceptNewMember(page: Screen): Promise<void> {
  if (!(await page.has('dialog', CONFIRM_DIALOG)) && (await page.has('button', 'Review pending'))) {
    await page.click('button', 'Review pending');
  }
  await page.waitFor('dialog', CONFIRM_DIALOG, 60_000);
  await page.click('button', 'Accept member');
  // the dialog may go while it is being looked at (a stale element): look again
  await page.waitUntil('the confirmation to close', async () => !(await page.has('dialog', CONFIRM_DIALOG).catch(() => true)), 60_000);
}

/** Leaves the open group through its confirmation and waits until the group is gone. */
export async function leaveGroup(page: Screen, title: string): Promise<void> {
  await page.click('button', 'Leave group');
  const confirm = await page.waitFor('dialog', `Leave “${title}”?`);
  const leave = await page.session.execute<unknown>(
    `return Array.from(arguments[0].querySelectorAll('button')).find((b) => b.textContent === 'Leave group');`,
    [confirm],
  );
  if (!isElementRef(leave)) throw new Error('no "Leave group" in the confirmation');
  await page.session.elementClick(leave);
  await page.waitForText('Groups (0)', 30_000);
}
