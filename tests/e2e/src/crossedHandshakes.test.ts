// Two installations of the real messenger whose users have never talked send each other a first
// line at the same moment, so both set up their pairwise session at once and each receives the
// other's handshake while holding its own. Both must read every line that follows, both ways.
import { describe, it } from 'vitest';

import { befriend } from './groups/groupFlows';
import { type Account, composerReady, includesAll, openChat, register, waitForBodies } from './messenger/flows';
import type { Messenger } from './messenger/instance';
import type { Screen } from './messenger/screen';
import { Rig, useRig } from './messenger/rig';
import type { MessengerServer } from './messenger/testServer';

const ann: Account = { username: 'ann', displayName: 'Ann Arbor', password: 'ann-password-12' };
const ben: Account = { username: 'ben', displayName: 'Ben Nevis', password: 'ben-password-12' };

const rig = new Rig('crossed');
let server: MessengerServer;
let annApp: Messenger;
let benApp: Messenger;

useRig(rig, async () => {
  server = await rig.startServer();
  [annApp, benApp] = await rig.startInstallations(['crossed-ann', 'ann'], ['crossed-ben', 'ben']);
});

/** Both type their line first, then press Enter in the same instant. */
async function sendAtOnce(lines: [Screen, string][]): Promise<void> {
  for (const [page, line] of lines) {
    await page.waitUntil('the composer to be free', () => composerReady(page), 30_000);
    await page.fill('Message composer', line);
  }
  await Promise.all(lines.map(([page]) => page.pressEnter('Message composer')));
  for (const [page] of lines) await page.waitUntil('the draft to leave the composer', () => composerReady(page), 30_000);
}

describe('two friends who never talked', { timeout: 300_000 }, () => {
  it('send each other a first line at the same moment, then read each other both ways', async () => {
    const [a, b] = [annApp.page, benApp.page];
    await Promise.all([register(a, server.baseUrl, ann), register(b, server.baseUrl, ben)]);
    await befriend(a, b, ben);
    await openChat(a, ben);
    await openChat(b, ann);

    await sendAtOnce([
      [a, 'Ann first'],
      [b, 'Ben first'],
    ]);
    await waitForBodies(a, includesAll(['Ann first', 'Ben first']), 'Ann to read Ben’s first line', 60_000);
    await waitForBodies(b, includesAll(['Ann first', 'Ben first']), 'Ben to read Ann’s first line', 60_000);

    // the lines after the crossing, several each way, again at the same moment
    for (const round of [1, 2]) {
      await sendAtOnce([
        [a, `Ann again ${String(round)}`],
        [b, `Ben again ${String(round)}`],
      ]);
    }
    const later = ['Ann again 1', 'Ben again 1', 'Ann again 2', 'Ben again 2'];
    await waitForBodies(a, includesAll(later), 'Ann to read Ben’s later lines', 60_000);
    await waitForBodies(b, includesAll(later), 'Ben to read Ann’s later lines', 60_000);
  });
});
