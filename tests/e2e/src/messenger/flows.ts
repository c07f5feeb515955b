// The steps a person takes in the messenger window, shared by the end-to-end cases.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { outDir } from '../desktop';
import type { Screen } from './screen';

export interface Account {
  username: string;
  displayName: string;
  password: string;
}

export const SAFETY_LINE = '[message blocked — safety number changed]';

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export async function screenshot(page: Screen, name: string): Promise<void> {
  writeFileSync(join(outDir(), `${name}.png`), await page.session.screenshot());
}

/** After a failed case: a picture of each running window beside the logs. */
export async function picturesOfFailure(
  context: { task: { name: string; result?: { state?: string } } },
  apps: readonly { name: string; screen: Screen | null }[],
): Promise<void> {
  if (context.task.result?.state !== 'fail') return;
  const name = context.task.name.replace(/[^a-z0-9]+/gi, '-').slice(0, 40);
  for (const app of apps) {
    if (app.screen) await screenshot(app.screen, `failed-${name}-${app.name}`).catch(() => undefined);
  }
}

export async function waitForSignInScreen(page: Screen): Promise<void> {
  await page.waitFor('heading', 'Tessarin', 30_000);
  await page.waitFor('textbox', 'Server URL');
}

export async function waitForBuddyList(page: Screen): Promise<void> {
  await page.waitFor('region', 'Buddy list', 30_000);
}

async function closeRecoveryCodes(page: Screen): Promise<void> {
  await page.waitFor('dialog', 'Save your recovery codes');
  await page.click('button', 'I understand');
}

export async function register(page: Screen, serverUrl: string, account: Account): Promise<void> {
  await waitForSignInScreen(page);
  await page.click('tab', 'Register');
  await page.fill('Server URL', serverUrl);
  await page.fill('Username', account.username);
  await page.fill('Display name', account.displayName);
  await page.fill('Password', account.password);
  await page.click('button', 'Create account');
  await closeRecoveryCodes(page);
  await waitForBuddyList(page);
}

/**
 * Registers both accounts; `a` sends `b` a contact request by user name, `b` accepts it, and both
 * buddy lists then show one friend.
 */
export async function registerFriends(
  serverUrl: string,
  a: Screen,
  aAccount: Account,
  b: Screen,
  bAccount: Account,
): Promise<void> {
  await Promise.all([register(a, serverUrl, aAccount), register(b, serverUrl, bAccount)]);
  await a.fill('Add by username', bAccount.username);
  await a.click('button', 'Add');
  await b.waitForText('Incoming (1)');
  await b.click('button', 'Accept');
  await a.waitForText('Friends (1)');
  await b.waitForText('Friends (1)');
}

/** `registerFriends`, then each opens the direct conversation with the other. */
export async function registerFriendsInChat(...friends: Parameters<typeof registerFriends>): Promise<void> {
  await registerFriends(...friends);
  const [, a, aAccount, b, bAccount] = friends;
  await openChat(a, bAccount);
  await openChat(b, aAccount);
}

/** Accepts the one contact request on the buddy list and waits until it is answered. */
export async function acceptContactRequest(page: Screen): Promise<void> {
  await page.waitForText('Incoming (1)');
  await page.click('button', 'Accept');
  await page.waitUntil('the request to be answered', async () => !(await page.hasText('Incoming (1)')));
}

export async function logIn(page: Screen, serverUrl: string, account: Account): Promise<void> {
  await waitForSignInScreen(page);
  await page.fill('Server URL', serverUrl);
  await page.fill('Username', account.username);
  await page.fill('Password', account.password);
  await page.click('button', 'Log in');
  await waitForBuddyList(page);
}

export async function logOut(page: Screen): Promise<void> {
  await page.click('button', 'Log out');
  await waitForSignInScreen(page);
}

/** Opens the direct conversation with the friend of that display name. */
export async function openChat(page: Screen, friend: Account): Promise<void> {
  await page.click('button', new RegExp(`^${escapeRegExp(friend.displayName)}\\b`));
  await page.waitFor('textbox', 'Message composer');
  await page.waitFor('region', 'Conversation');
  await page.waitUntil(`the chat with ${friend.displayName} to open`, async () =>
    page.session.execute<boolean>(
      `const box = document.querySelector('textarea[aria-label="Message composer"]');
       return !!box && !box.disabled && box.placeholder === arguments[0];`,
      [`Message ${friend.displayName}…`],
    ),
  );
}

/** Whether the composer takes a new line: there, enabled and empty. */
export async function composerReady(page: Screen): Promise<boolean> {
  return page.session.execute<boolean>(
    `const box = document.querySelector('textarea[aria-label="Message composer"]');
     return !!box && !box.disabled && box.value === '';`,
  );
}

/** Types a line and sends it with Enter; `paste` puts long texts in at once. */
export async function sendLine(page: Screen, text: string, paste = false): Promise<void> {
  await page.waitUntil('the composer to be free', () => composerReady(page), 30_000);
  if (paste) await page.paste('Message composer', text);
  else await page.fill('Message composer', text);
  await page.pressEnter('Message composer');
  await page.waitUntil('the draft to leave the composer', () => composerReady(page), 30_000);
}

export async function waitForBodies(
  page: Screen,
  expected: (bodies: string[]) => boolean,
  what: string,
  timeoutMs = 30_000,
): Promise<string[]> {
  let last: string[] = [];
  await page.waitUntil(
    what,
    async () => {
      last = await page.messageBodies();
      return expected(last);
    },
    timeoutMs,
  ).catch((error: unknown) => {
    throw new Error(`${String(error)}; shown: ${JSON.stringify(last.map((b) => b.slice(0, 80)))}`);
  });
  return last;
}

export const includesAll = (wanted: string[]) => (bodies: string[]) => wanted.every((w) => bodies.includes(w));

/** Alice writes a first line and Bob answers it, each waiting until the other shows it. */
export async function exchangeLines(alicePage: Screen, bobPage: Screen, fromAlice: string, fromBob: string): Promise<void> {
  await sendLine(alicePage, fromAlice);
  await waitForBodies(bobPage, includesAll([fromAlice]), 'Bob to receive the first line');
  await sendLine(bobPage, fromBob);
  await waitForBodies(alicePage, includesAll([fromBob]), 'Alice to receive the reply');
}
