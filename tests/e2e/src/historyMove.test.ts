// The plain history cache that earlier versions kept in the page's local storage is moved into
// the real encrypted native store at sign-in, removed from local storage, and still there (and
// only there) after a restart.
import { describe, expect, it } from 'vitest';

import { type Account, logIn, logOut, waitForBuddyList } from './messenger/flows';
import type { Messenger } from './messenger/instance';
import { Rig, useRig } from './messenger/rig';
import type { MessengerServer } from './messenger/testServer';

const mover: Account = { username: 'mover', displayName: 'Mover Side', password: 'mover-password-1' };
const CONVERSATION = '70000000-0000-4000-8000-000000000001';
const PEER = '70000000-0000-4000-8000-000000000002';

const rig = new Rig('history-move');
let server: MessengerServer;
let app: Messenger;
let userId = '';

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// In the page: the cache keys of earlier versions, one conversation of two lines and an entry
// that is no line at all.
const WRITE_OLD_CACHE = `
const [userId, conversationId, peer] = arguments;
const line = (n, direction) => ({ id: 'old-' + n, clientMsgId: 'old-c' + n, conversationId, body: 'cached line ' + n,
  status: direction === 'in' ? 'received' : 'sent', peerUserId: peer, direction, ts: 1700000000000 + n * 1000 });
localStorage.setItem('tessarin.chatHist.v1:' + userId + ':old-device:' + conversationId,
  JSON.stringify([line(1, 'in'), line(2, 'out'), { body: 'not a line' }]));
localStorage.setItem('tessarin.chatHistIndex.v1:' + userId + ':old-device', JSON.stringify([conversationId]));`;

const OLD_CACHE_KEYS = `
return Object.keys(localStorage).filter((key) => key.startsWith('tessarin.chatHist'));`;

// In the page: the native store's records of the conversation, read through the shell.
const STORED_BODIES = `
const [conversationId, done] = arguments;
(async () => {
  await window.__TESSARIN__.invoke('local_store_init', { request: {} });
  const records = await window.__TESSARIN__.invoke('local_store_list_messages', { conversationId });
  return records.map((record) => JSON.parse(record.payload).body).sort();
})().then(done, (error) => done('failed: ' + String(error)));`;

async function oldCacheKeys(): Promise<string[]> {
  return app.page.session.execute<string[]>(OLD_CACHE_KEYS);
}

async function storedBodies(): Promise<string[] | string> {
  return app.page.session.executeAsync<string[] | string>(STORED_BODIES, [CONVERSATION]);
}

useRig(rig, async () => {
  server = await rig.startServer();
  const response = await fetch(`${server.baseUrl}/v1/auth/register`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ ...mover, deviceName: 'Elsewhere' }),
  });
  if (!response.ok) throw new Error(`registering ${mover.username}: ${String(response.status)}`);
  userId = ((await response.json()) as { session: { userId: string } }).session.userId;
  [app] = await rig.startInstallations(['mover', 'mover']);
});

describe('the old plain history cache', { timeout: 180_000 }, () => {
  it('moves into the native store at sign-in, leaves local storage and outlasts a restart', async () => {
    // the account was registered elsewhere: this sign-in takes over from that device
    await logIn(app.page, server.baseUrl, mover);
    await app.page.click('button', 'I understand');
    await logOut(app.page);
    await app.page.session.execute(WRITE_OLD_CACHE, [userId, CONVERSATION, PEER]);
    expect(await oldCacheKeys()).toHaveLength(2);

    await logIn(app.page, server.baseUrl, mover);
    const deadline = Date.now() + 30_000;
    while ((await oldCacheKeys()).length > 0) {
      if (Date.now() > deadline) throw new Error(`the old cache keys were not removed within 30 s: ${(await oldCacheKeys()).join(', ')}`);
      await sleep(200);
    }
    expect(await storedBodies()).toEqual(['cached line 1', 'cached line 2']);

    await app.stop();
    await waitForBuddyList(await app.start());
    expect(await oldCacheKeys()).toEqual([]);
    expect(await storedBodies()).toEqual(['cached line 1', 'cached line 2']);
  });
});
