// The local server of a try-out keeps its state in a folder: after every window and the server
// itself have been closed and started again, both people are still signed in, see their
// conversation, and go on writing to each other.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { outDir } from './desktop';
import {
  type Account,
  includesAll,
  openChat,
  picturesOfFailure,
  register,
  sendLine,
  waitForBodies,
  waitForBuddyList,
} from './messenger/flows';
import { Messenger } from './messenger/instance';
import { startMessengerServer, type MessengerServer } from './messenger/testServer';

const alice: Account = { username: 'alice', displayName: 'Alice Liddell', password: 'alice-password-1' };
const bob: Account = { username: 'bob', displayName: 'Bob Builder', password: 'bob-password-12' };

const root = mkdtempSync(join(tmpdir(), 'tessarin-e2e-server-restart-'));
const stateDir = join(root, 'server-state');
let server: MessengerServer;
let aliceApp: Messenger;
let bobApp: Messenger;

beforeAll(async () => {
  mkdirSync(outDir(), { recursive: true });
  server = await startMessengerServer(outDir(), { stateDir });
  aliceApp = new Messenger('restart-alice', join(root, 'alice'));
  bobApp = new Messenger('restart-bob', join(root, 'bob'));
  await Promise.all([aliceApp.start(), bobApp.start()]);
}, 120_000);

afterEach(async (context) => {
  await picturesOfFailure(context, [aliceApp, bobApp]);
});

afterAll(async () => {
  await Promise.allSettled([aliceApp.stop(), bobApp.stop()]);
  await server.stop();
  rmSync(root, { recursive: true, force: true });
});

describe('a restart of the server and every window', { timeout: 300_000 }, () => {
  it('keeps both accounts signed in, their conversation and its keys', async () => {
    await Promise.all([register(aliceApp.page, server.baseUrl, alice), register(bobApp.page, server.baseUrl, bob)]);
    await aliceApp.page.fill('Add by username', bob.username);
    await aliceApp.page.click('button', 'Add');
    await bobApp.page.waitForText('Incoming (1)');
    await bobApp.page.click('button', 'Accept');
    await aliceApp.page.waitForText('Friends (1)');
    await openChat(aliceApp.page, bob);
    await openChat(bobApp.page, alice);
    await sendLine(aliceApp.page, 'Before the restart, from Alice.');
    await waitForBodies(bobApp.page, includesAll(['Before the restart, from Alice.']), 'Bob to receive the first line');
    await sendLine(bobApp.page, 'Before the restart, from Bob.');
    await waitForBodies(aliceApp.page, includesAll(['Before the restart, from Bob.']), 'Alice to receive the reply');

    await Promise.all([aliceApp.stop(), bobApp.stop()]);
    const { port } = server;
    await server.stop();
    server = await startMessengerServer(outDir(), { stateDir, port });
    const [alicePage, bobPage] = await Promise.all([aliceApp.start(), bobApp.start()]);

    // Still signed in (no sign-in screen, no notice), with the history on both sides.
    await Promise.all([waitForBuddyList(alicePage), waitForBuddyList(bobPage)]);
    expect(await alicePage.hasText('Device succession')).toBe(false);
    const history = ['Before the restart, from Alice.', 'Before the restart, from Bob.'];
    await openChat(alicePage, bob);
    await openChat(bobPage, alice);
    await waitForBodies(alicePage, includesAll(history), 'Alice to see the conversation after the restart');
    await waitForBodies(bobPage, includesAll(history), 'Bob to see the conversation after the restart');

    // The sessions and keys the server kept carry new lines both ways.
    await sendLine(bobPage, 'After the restart, from Bob.');
    await waitForBodies(alicePage, includesAll(['After the restart, from Bob.']), 'Alice to receive a line after the restart');
    await sendLine(alicePage, 'After the restart, from Alice.');
    await waitForBodies(bobPage, includesAll(['After the restart, from Alice.']), 'Bob to receive a line after the restart');
  });
});
