// Two installations of the real messenger (own HOME, data folder and keyring each) under one X
// server, against one real test server: the whole one-to-one flow a person goes through.
import { readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import {
  includesAll,
  logIn,
  logOut,
  openChat,
  register,
  SAFETY_LINE,
  screenshot,
  sendLine,
  waitForBodies,
  waitForBuddyList,
} from './messenger/flows';
import type { Messenger } from './messenger/instance';
import { alice, bob } from './messenger/people';
import { Rig, useRig } from './messenger/rig';
import type { MessengerServer } from './messenger/testServer';

const rig = new Rig('two');
let server: MessengerServer;
let aliceApp: Messenger;
let bobApp: Messenger;

const count = (bodies: string[], body: string) => bodies.filter((b) => b === body).length;

/** The store's folder of message records of the one conversation an installation has. */
function conversationRecordFolder(installation: string): string {
  const messages = readdirSync(installation, { recursive: true, withFileTypes: true }).filter(
    (entry) => entry.isDirectory() && entry.name === 'messages',
  );
  const conversations = messages.flatMap((entry) => {
    const path = join(entry.parentPath, entry.name);
    return readdirSync(path, { withFileTypes: true })
      .filter((child) => child.isDirectory())
      .map((child) => join(path, child.name));
  });
  if (conversations.length !== 1) throw new Error(`expected one conversation folder: ${JSON.stringify(conversations)}`);
  return conversations[0] ?? '';
}

useRig(rig, async () => {
  server = await rig.startServer();
  [aliceApp, bobApp] = await rig.startInstallations(['alice', 'alice'], ['bob', 'bob']);
});

describe('two messengers', { timeout: 180_000 }, () => {
  it('registers both accounts', async () => {
    await screenshot(aliceApp.page, 'sign-in');
    await Promise.all([register(aliceApp.page, server.baseUrl, alice), register(bobApp.page, server.baseUrl, bob)]);
    await aliceApp.page.waitForText('Friends (0)');
    await aliceApp.page.waitForText('No contacts yet — add a username above.');
  });

  it('sends a contact request by user name and accepts it', async () => {
    await aliceApp.page.fill('Add by username', bob.username);
    await aliceApp.page.click('button', 'Add');
    await aliceApp.page.waitForText('Outgoing (1)');
    await bobApp.page.waitForText('Incoming (1)');
    await bobApp.page.click('button', 'Accept');
    await bobApp.page.waitForText('Friends (1)');
    await aliceApp.page.waitForText('Friends (1)');
    expect(await aliceApp.page.hasText('Outgoing (1)')).toBe(false);
    await screenshot(bobApp.page, 'buddy-list');
  });

  it('carries text both ways', async () => {
    await openChat(aliceApp.page, bob);
    await openChat(bobApp.page, alice);
    await sendLine(aliceApp.page, 'Hello Bob, this is Alice.');
    // the composer that sent the line keeps the keys: the next line is typed without a click
    await aliceApp.page.waitUntil('the composer to have the focus back', () =>
      aliceApp.page.session.execute<boolean>(
        `return document.activeElement === document.querySelector('textarea[aria-label="Message composer"]');`,
      ),
    );
    await waitForBodies(bobApp.page, includesAll(['Hello Bob, this is Alice.']), 'Bob to receive the first line');
    await sendLine(bobApp.page, 'Hi Alice! 😀', true);
    await waitForBodies(aliceApp.page, includesAll(['Hi Alice! 😀']), 'Alice to receive the reply');
    await aliceApp.page.waitUntil('the first line to be acknowledged', async () => {
      const lines = await aliceApp.page.messageLines();
      return lines.find((l) => l.body === 'Hello Bob, this is Alice.')?.footer.includes('Sent') ?? false;
    });
    await screenshot(aliceApp.page, 'conversation');
  });

  it('shows the history again after signing out and in', async () => {
    await logOut(bobApp.page);
    await logIn(bobApp.page, server.baseUrl, bob);
    await openChat(bobApp.page, alice);
    const bodies = await waitForBodies(
      bobApp.page,
      includesAll(['Hello Bob, this is Alice.', 'Hi Alice! 😀']),
      'Bob to see the history after signing in again',
    );
    expect(bodies.indexOf('Hello Bob, this is Alice.')).toBeLessThan(bodies.indexOf('Hi Alice! 😀'));
    await sendLine(bobApp.page, 'Back again.');
    await waitForBodies(aliceApp.page, includesAll(['Back again.']), 'Alice to hear from Bob after his sign-in');
  });

  it('keeps history and catches up across a restart of each side', async () => {
    for (const [restarted, other, restartedAccount, otherAccount] of [
      [aliceApp, bobApp, alice, bob],
      [bobApp, aliceApp, bob, alice],
    ] as const) {
      await restarted.stop();
      const missed = `Sent while ${restartedAccount.displayName} was closed`;
      await sendLine(other.page, missed);
      const page = await restarted.start();
      await waitForBuddyList(page); // the stored session comes back from the keyring
      await openChat(page, otherAccount);
      const bodies = await waitForBodies(
        page,
        includesAll(['Hello Bob, this is Alice.', 'Hi Alice! 😀', missed]),
        `${restartedAccount.displayName} to show history and the missed line`,
      );
      expect(count(bodies, missed)).toBe(1);
    }
  });

  it('delivers a burst of 100 lines exactly once and in order across a kill -9 of the receiver', async () => {
    const burst = Array.from({ length: 100 }, (_, i) => `burst ${String(i + 1).padStart(3, '0')}`);
    for (const [i, line] of burst.entries()) {
      await sendLine(aliceApp.page, line, true);
      if (i === 30) await bobApp.kill9();
    }
    const page = await bobApp.start();
    await waitForBuddyList(page);
    await openChat(page, alice);
    const bodies = await waitForBodies(page, includesAll(burst), 'Bob to show the whole burst after the restart', 90_000);
    const shown = bodies.filter((b) => b.startsWith('burst '));
    expect(shown).toEqual(burst);
  });

  it('shows each line once under duplicate delivery and survives a dropped acknowledgement', async () => {
    await server.faults({ duplicateDeliveries: 3 });
    const doubled = ['twice 1', 'twice 2', 'twice 3'];
    for (const line of doubled) await sendLine(aliceApp.page, line);
    await waitForBodies(bobApp.page, includesAll(doubled), 'Bob to receive the doubled lines');
    await new Promise((resolve) => setTimeout(resolve, 1_500));
    const bodies = await bobApp.page.messageBodies();
    for (const line of doubled) expect(count(bodies, line), line).toBe(1);

    await server.faults({ droppedAcks: 1 });
    await sendLine(aliceApp.page, 'no acknowledgement for this one');
    await waitForBodies(bobApp.page, includesAll(['no acknowledgement for this one']), 'Bob to receive the unacknowledged line');
    await server.resetFaults();
    await sendLine(aliceApp.page, 'and the next one goes through');
    await waitForBodies(bobApp.page, includesAll(['and the next one goes through']), 'Bob to receive the line after it');
    const after = await bobApp.page.messageBodies();
    expect(count(after, 'no acknowledgement for this one')).toBe(1);
  });

  it('shows a line once when the server pushes its ciphertext again, as it was and under new ids, also across a restart', async () => {
    const line = 'said once, pushed again';
    await sendLine(aliceApp.page, line);
    await waitForBodies(bobApp.page, includesAll([line]), 'Bob to receive the line');
    expect((await server.replayNewest(bob.username)).reached).toBe(1);
    await new Promise((resolve) => setTimeout(resolve, 2_000));
    expect(count(await bobApp.page.messageBodies(), line)).toBe(1);

    // pushed once more while Bob is closed: his next start syncs it
    await bobApp.stop();
    expect((await server.replayNewest(bob.username)).reached).toBe(0);
    const page = await bobApp.start();
    await waitForBuddyList(page);
    await openChat(page, alice);
    await sendLine(aliceApp.page, 'the line after the replays');
    const bodies = await waitForBodies(page, includesAll([line, 'the line after the replays']), 'Bob to sync past the replays');
    expect(count(bodies, line)).toBe(1);
  });

  it('shows a line once when the receiver was killed after opening it and before storing it', async () => {
    const line = 'opened, never stored';
    // A file in place of the conversation's record folder makes every store write of it fail,
    // so the kill lands after the engine opened the line and before the line was stored.
    const folder = conversationRecordFolder(join(rig.root, 'bob'));
    const records = readdirSync(folder).length;
    renameSync(folder, `${folder}.aside`);
    writeFileSync(folder, '');
    await sendLine(aliceApp.page, line);
    await bobApp.page.waitUntil('Bob to open the line and fail to store it', async () =>
      Promise.resolve(readFileSync(bobApp.logPath, 'utf8').includes('message persist failed')),
    );
    await bobApp.kill9();
    rmSync(folder);
    renameSync(`${folder}.aside`, folder);
    expect(readdirSync(folder).length, 'no record was stored').toBe(records);

    const page = await bobApp.start();
    await waitForBuddyList(page);
    await openChat(page, alice);
    await waitForBodies(page, includesAll([line]), 'Bob to show the line after the restart', 60_000);
    // its ciphertext pushed again under new ids makes no second line
    expect((await server.replayNewest(bob.username)).reached).toBe(1);
    await sendLine(aliceApp.page, 'the line after the lost store');
    const bodies = await waitForBodies(page, includesAll([line, 'the line after the lost store']), 'Bob to read on');
    expect(count(bodies, line)).toBe(1);
    expect(readdirSync(folder).length, 'the line and the next one stored').toBe(records + 2);
  });

  it('shows hostile bodies as text and runs nothing', async () => {
    const hostile = [
      '<img src=x onerror="window.__tessarinPwned=1">',
      'javascript:window.__tessarinPwned=2',
      '<script>window.__tessarinPwned=3</script>',
      '\u202Etxt.exe — right-to-left override',
      'x'.repeat(64 * 1024),
    ];
    for (const body of hostile) await sendLine(aliceApp.page, body, true);
    // A text over 4,000 characters is drawn cut until "Show more" is pressed; then all of it shows.
    const long = hostile[hostile.length - 1] ?? '';
    const cut = `${long.slice(0, 4_000)}…`;
    await waitForBodies(bobApp.page, includesAll([...hostile.slice(0, -1), cut]), 'Bob to show every hostile body as sent', 60_000);
    await bobApp.page.click('button', 'Show more');
    await waitForBodies(bobApp.page, includesAll(hostile), 'Bob to show the whole long body', 30_000);
    for (const app of [aliceApp, bobApp]) {
      const page = app.page;
      const probe = await page.session.execute<{ pwned: unknown; images: number; scripts: number; links: number }>(
        `const log = document.querySelector('[role=log][aria-label=Messages]');
         return { pwned: window.__tessarinPwned ?? null, images: log.querySelectorAll('img').length,
                  scripts: log.querySelectorAll('script').length, links: log.querySelectorAll('a').length };`,
      );
      expect(probe, app.name).toEqual({ pwned: null, images: 0, scripts: 0, links: 0 });
    }
  });

  it('after a reinstall of one side shows the other the safety-number line and the identity-change dialog', async () => {
    await bobApp.reinstall();
    await logIn(bobApp.page, server.baseUrl, bob);
    // The server took the account over from the old installation and says so.
    const notice = await bobApp.page.waitFor('dialog', /^(Signed out|Device succession)$/);
    expect(await bobApp.page.session.execute<string>('return arguments[0].innerText', [notice])).toMatch(/previous device/i);
    await bobApp.page.click('button', 'I understand');
    await openChat(bobApp.page, alice);
    await sendLine(bobApp.page, 'I reinstalled');
    await aliceApp.page.waitFor('dialog', 'Safety number changed', 60_000);
    await waitForBodies(aliceApp.page, (b) => b.includes(SAFETY_LINE), 'Alice to show the safety-number line');
    expect(await aliceApp.page.messageBodies()).not.toContain('I reinstalled');
    await aliceApp.page.click('button', 'I understand — trust new key');
    // (a dialog that closes while it is being looked up answers "stale element": look again)
    await aliceApp.page.waitUntil(
      'the dialog to close',
      async () => !(await aliceApp.page.has('dialog', 'Safety number changed').catch(() => true)),
    );
    // Bob writes again before Alice does: his session was set up by the line the block held
    // back, which opens once the key is trusted, and the line after it opens on that session.
    await sendLine(bobApp.page, 'after the new key was trusted');
    const bodies = await waitForBodies(
      aliceApp.page,
      includesAll(['I reinstalled', 'after the new key was trusted']),
      'Alice to read Bob again, the held-back line first',
      60_000,
    );
    expect(bodies.indexOf('I reinstalled')).toBeLessThan(bodies.indexOf('after the new key was trusted'));
    await sendLine(aliceApp.page, 'welcome back');
    await waitForBodies(bobApp.page, includesAll(['welcome back']), 'Bob to read Alice on his new installation', 60_000);
  });
});

