// The group steps a person takes in the messenger window.
import type { Account } from '../messenger/flows';
import type { Screen } from '../messenger/screen';

/** Sends a contact request from `from` to `to` and accepts it there. */
export async function befriend(from: Screen, to: Screen, toAccount: Account): Promise<void> {
  await from.fill('Add by username', toAccount.username);
  await from.click('button', 'Add');
  await to.waitForText('Incoming (1)');
  await to.click('button', 'Accept');
  await to.waitUntil('the request to be answered', async () => !(await to.hasText('Incoming (1)')));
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
  await page.waitUntil('the dialog to close', async () => !(await page.has('dialog', 'New group')));
}

/** Opens the group of that title from the buddy list. */
export async function openGroup(page: Screen, title: string): Promise<void> {
  await page.click('button', new RegExp(`^G ${title} \\d+ members?$`));
  await page.waitUntil(`the group ${title} to open`, async () =>
    page.session.execute<boolean>(
      `const box = document.querySelector('textarea[aria-label="Message composer"]');
       return !!box && !box.disabled && box.placeholder === arguments[0];`,
      [`Message ${title}…`],
    ),
  );
}
