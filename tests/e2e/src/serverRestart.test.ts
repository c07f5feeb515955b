// The local server of a try-out keeps its state in a folder: after every window and the server
// itself have been closed and started again, both people are still signed in, see their
// conversation, and go on writing to each other; and a line its sender was shown as "Sent" is
// still there for its receiver after the server was killed right behind the acknowledgement.

import { describe, expect, it } from 'vitest';

import { composerReady, exchangeLines, includesAll, openChat, registerFriendsInChat, sendLine, waitForBodies, waitForBuddyList } from './messenger/flows';
import { alice, bob } from './messenger/people';
import { useStatefulPair } from './messenger/rig';

// In the page: presses "Send" and answers true the moment the line of that body shows "Sent"
// (false after 20 s).
const SEND_UNTIL_SENT = `
const [body, done] = arguments;
Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Send').click();
const sent = () => Array.from(document.querySelectorAll('[role=log][aria-label=Messages] [role=article]')).some((row) =>
  row.querySelector('[dir=auto]')?.textContent === body && (row.querySelector('footer')?.textContent ?? '').includes('Sent'));
if (sent()) { done(true); } else {
  const timer = setTimeout(() => { watcher.disconnect(); done(false); }, 20000);
  const watcher = new MutationObserver(() => { if (sent()) { clearTimeout(timer); watcher.disconnect(); done(true); } });
  watcher.observe(document.body, { subtree: true, childList: true, characterData: true });
}`;

const pair = useStatefulPair('server-restart', 'restart');
const { rig, stateDir } = pair;

describe('a restart of the server and every window', { timeout: 300_000 }, () => {
  it('keeps both accounts signed in, their conversation and its keys', async () => {
    await registerFriendsInChat(pair.server.baseUrl, pair.alice.page, alice, pair.bob.page, bob);
    await exchangeLines(pair.alice.page, pair.bob.page, 'Before the restart, from Alice.', 'Before the restart, from Bob.');

    await Promise.all([pair.alice.stop(), pair.bob.stop()]);
    const { port } = pair.server;
    await rig.stopServer();
    pair.server = await rig.startServer({ stateDir, port });
    const [alicePage, bobPage] = await Promise.all([pair.alice.start(), pair.bob.start()]);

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

  it('keeps a line it acknowledged when it is killed right after, for a receiver that was closed', async () => {
    const alicePage = pair.alice.page;
    await pair.bob.stop();
    const line = 'Acknowledged, then the server was killed.';
    await alicePage.waitUntil('the composer to be free', () => composerReady(alicePage), 30_000);
    await alicePage.fill('Message composer', line);
    // Killed as soon as the window shows "Sent" (well within the server's 200 ms save delay).
    const shownSent = await alicePage.session.executeAsync<boolean>(SEND_UNTIL_SENT, [line]);
    expect(shownSent).toBe(true);
    const { port } = pair.server;
    await rig.killServer();
    pair.server = await rig.startServer({ stateDir, port });
    const bobPage = await pair.bob.start();
    await waitForBuddyList(bobPage);
    await openChat(bobPage, alice);
    await waitForBodies(bobPage, includesAll([line]), 'Bob to receive the line the server acknowledged before its kill');
  });
});
