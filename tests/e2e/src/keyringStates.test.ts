// The desktop keyring in the states a person's desktop may have it, with the real messenger and a
// real gnome-keyring on each installation's own bus: no keyring yet (its prompt answered, or
// cancelled), no Secret Service on the bus at all, and a keyring daemon that cannot show its
// prompt. Whatever the keyring does, the codes of a new account are shown, and a sign-in the
// keyring cannot keep leaves the window signed out, saying why and what to do.
import { spawnSync } from 'node:child_process';

import { describe, expect, it } from 'vitest';

import { requireEnvironment, skipForMissing } from './environment';
import { answerKeyringPrompt } from './keyringPrompt';
import {
  type Account,
  logIn,
  openChat,
  register,
  screenshot,
  sendLine,
  waitForBodies,
  waitForBuddyList,
  waitForSignInScreen,
} from './messenger/flows';
import type { KeyringState } from './messenger/instance';
import { bob } from './messenger/people';
import { Rig, useRig } from './messenger/rig';
import type { Screen } from './messenger/screen';
import type { MessengerServer } from './messenger/testServer';

// The keyring's prompt is answered through the X server with xdotool.
const missing = spawnSync('xdotool', ['version']).status === 0 ? null : 'xdotool (scripts/apt-packages.txt)';
const skipped = skipForMissing(missing);
const rig = new Rig('keyring');
let server: MessengerServer;

useRig(rig, async () => {
  if (skipped) return;
  requireEnvironment(missing);
  server = await rig.startServer();
});

const KEYRING_PASSWORD = 'keyring-password-1';

async function fillRegistration(page: Screen, account: Account): Promise<void> {
  await waitForSignInScreen(page);
  await page.click('tab', 'Register');
  await page.fill('Server URL', server.baseUrl);
  await page.fill('Username', account.username);
  await page.fill('Display name', account.displayName);
  await page.fill('Password', account.password);
}

/** The codes of the new account, as the dialog shows them, and the dialog closed. */
async function recoveryCodesShown(page: Screen): Promise<string[]> {
  const dialog = await page.waitFor('dialog', 'Save your recovery codes', 60_000);
  const codes = await page.session.execute<string[]>(
    `const box = arguments[0].querySelector('.font-mono') ?? arguments[0];
     return box.innerText.split('\\n').map((line) => line.trim()).filter((line) => line !== '');`,
    [dialog],
  );
  await page.click('button', 'I understand');
  return codes;
}

describe.skipIf(skipped)('a keyring with no collection yet', { timeout: 240_000 }, () => {
  it('asks for a new keyring password; answered, the sign-in and the history stay across a restart', async () => {
    const alice: Account = { username: 'kr-alice', displayName: 'Keyring Alice', password: 'alice-password-1' };
    const aliceApp = rig.installation('kr-alice', 'kr-alice');
    aliceApp.keyring = 'new';
    const bobApp = rig.installation('kr-bob', 'kr-bob');
    await Promise.all([aliceApp.start(), bobApp.start()]);
    await fillRegistration(aliceApp.page, alice);
    await Promise.all([
      aliceApp.page.click('button', 'Create account'),
      answerKeyringPrompt({ password: KEYRING_PASSWORD, confirm: true }),
    ]);
    expect((await recoveryCodesShown(aliceApp.page)).length).toBeGreaterThan(0);
    await waitForBuddyList(aliceApp.page);

    await register(bobApp.page, server.baseUrl, bob);
    await aliceApp.page.fill('Add by username', bob.username);
    await aliceApp.page.click('button', 'Add');
    await bobApp.page.waitForText('Incoming (1)');
    await bobApp.page.click('button', 'Accept');
    await aliceApp.page.waitForText('Friends (1)');
    await openChat(aliceApp.page, bob);
    await openChat(bobApp.page, alice);
    await sendLine(aliceApp.page, 'kept in a keyring made just now');
    await waitForBodies(bobApp.page, (bodies) => bodies.includes('kept in a keyring made just now'), 'the line at Bob');

    // The keyring made above is locked when its daemon starts again: it asks to be unlocked.
    await aliceApp.stop();
    await Promise.all([aliceApp.start(), answerKeyringPrompt({ password: KEYRING_PASSWORD, confirm: false })]);
    await waitForBuddyList(aliceApp.page);
    await openChat(aliceApp.page, bob);
    await waitForBodies(aliceApp.page, (bodies) => bodies.includes('kept in a keyring made just now'), 'the line after the restart');
  });
});

const cannotKeep: [string, KeyringState, boolean, RegExp][] = [
  ['its new keyring prompt cancelled', 'new', true, /the keyring's password prompt for a new keyring was cancelled/],
  ['no Secret Service on the bus', 'no-service', false, /no Secret Service is running on the session bus/],
  ['a keyring daemon that cannot show its prompt', 'no-prompt', false, /the keyring could not ask for a password for a new keyring/],
];

describe.skipIf(skipped)('a keyring that cannot keep the sign-in', { timeout: 240_000 }, () => {
  it.each(cannotKeep)('%s: the codes shown, signed out with the reason, then signed in with a working keyring', async (_case, keyring, cancel, reason) => {
    const account: Account = { username: `kr-${keyring}`, displayName: `Keyring ${keyring}`, password: 'keyring-account-1' };
    const app = rig.installation(`kr-${keyring}`, `kr-${keyring}`);
    app.keyring = keyring;
    await app.start();
    await fillRegistration(app.page, account);
    await Promise.all([app.page.click('button', 'Create account'), cancel ? answerKeyringPrompt('cancel') : null]);
    expect((await recoveryCodesShown(app.page)).length).toBeGreaterThan(0);

    const alert = await app.page.waitFor('alert', /^The desktop keyring could not keep your sign-in: /, 30_000);
    const text = await app.page.session.execute<string>('return arguments[0].innerText', [alert]);
    expect(text).toMatch(reason);
    expect(text).toContain(
      'Start or unlock your desktop keyring, or install a Secret Service provider such as gnome-keyring, then log in again.',
    );
    expect(await app.page.has('region', 'Buddy list')).toBe(false);
    await waitForSignInScreen(app.page);
    await screenshot(app.page, `keyring-${keyring}`);

    // Nothing was kept: after a restart with a working keyring the person logs in.
    await app.stop();
    app.keyring = 'unlocked';
    await app.start();
    await waitForSignInScreen(app.page);
    await logIn(app.page, server.baseUrl, account);
    await app.stop();
  });
});
