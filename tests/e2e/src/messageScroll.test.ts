// Scrolling a long conversation with the mouse wheel: a quick flick upwards at its bottom (real
// wheel notches through the X server, tessarin_x_keys) scrolls the list up and leaves it there.
// The list used to pull itself back to the bottom whenever a scroll landed near it, so that
// notches coming faster than its smooth scrolling left the bottom moved nothing at all.
import { execFileSync } from 'node:child_process';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { type Account, openChat, register, waitForBuddyList } from './messenger/flows';
import type { Messenger } from './messenger/instance';
import { Rig } from './messenger/rig';
import type { MessengerServer } from './messenger/testServer';

const me: Account = { username: 'reader', displayName: 'Reader', password: 'reader-password-1' };
const friend: Account = { username: 'writer', displayName: 'Writer Side', password: 'writer-password-1' };
const LINES = 600;

const rig = new Rig('scroll');
let server: MessengerServer;
let app: Messenger;

async function api<T>(method: string, path: string, body?: unknown, token?: string): Promise<T> {
  const headers: Record<string, string> = { 'content-type': 'application/json' };
  if (token !== undefined) headers.authorization = `Bearer ${token}`;
  const answer = await fetch(`${server.baseUrl}${path}`, { method, headers, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
  return (await answer.json()) as T;
}

// In the page: stores the lines of a conversation as the history keeps them, then commits.
const SEED = `
const [conversationId, peer, count, done] = arguments;
(async () => {
  for (let i = 0; i < count; i++) {
    const ts = 1_700_000_000_000 + i * 1000;
    const id = 'seeded-' + String(i).padStart(6, '0');
    const out = i % 2 === 1;
    const payload = JSON.stringify({ v: 1, body: 'line ' + i, direction: out ? 'out' : 'in', clientMsgId: id, peerUserId: peer, ts,
      serverTs: new Date(ts).toISOString(), status: out ? 'sent' : 'received', kind: 'text' });
    await window.__TESSARIN__.invoke('local_store_put_message',
      { request: { id, conversationId, serverTs: ts, sendState: out ? 'sent' : 'received', peerUserId: peer, payload } });
  }
  await window.__TESSARIN__.invoke('local_store_commit', {});
})().then(() => done(null), (e) => done(String(e)));`;

// In the page: the message list's rectangle and how far it is from its bottom, in pixels.
const LIST = `
const list = document.querySelector('[role=log][aria-label=Messages]');
const r = list.getBoundingClientRect();
return { rect: [r.x, r.y, r.width, r.height].map(Math.round).join(','), fromBottom: list.scrollHeight - list.scrollTop - list.clientHeight };`;

beforeAll(async () => {
  server = await rig.startServer();
  app = rig.installation('reader', 'reader');
  let page = await app.start();
  await register(page, server.baseUrl, me);
  // the friend is a server account only: its contact request opens the conversation
  const made = await api<{ tokens: { accessToken: string }; session: { userId: string } }>('POST', '/v1/auth/register', {
    ...friend,
    deviceName: 'Scroll',
  });
  await api('POST', '/v1/contacts/request', { username: me.username }, made.tokens.accessToken);
  await page.waitForText('Incoming (1)');
  await page.click('button', 'Accept');
  await page.waitForText('Friends (1)');
  const listed = await api<{ contacts: { username: string; conversationId?: string | null }[] }>('GET', '/v1/contacts', undefined, made.tokens.accessToken);
  const conversationId = listed.contacts.find((c) => c.username === me.username)?.conversationId ?? '';
  expect(await page.session.executeAsync(SEED, [conversationId, made.session.userId, LINES])).toBeNull();
  // a fresh window reads the conversation from the store
  await app.stop();
  page = await app.start();
  await waitForBuddyList(page);
  await openChat(page, friend);
  await page.waitUntil(`the newest of ${String(LINES)} lines to be shown at the bottom`, async () => {
    const bodies = await page.messageBodies();
    const { fromBottom } = await page.session.execute<{ fromBottom: number }>(LIST);
    return bodies.at(-1) === `line ${String(LINES - 1)}` && fromBottom <= 2;
  });
}, 180_000);

afterAll(async () => {
  await rig.end();
});

describe('the message list of a long conversation', { timeout: 120_000 }, () => {
  it('scrolls up on a quick wheel flick at its bottom and stays there', async () => {
    const tool = process.env.TESSARIN_X_KEYS;
    if (!tool) throw new Error('TESSARIN_X_KEYS is not set');
    const { rect } = await app.page.session.execute<{ rect: string }>(LIST);
    const out = execFileSync(tool, ['--window', 'Tessarin', '--rect', rect, '--wheel-up', '50', '--interval-ms', '20'], {
      encoding: 'utf8',
      timeout: 60_000,
    });
    expect(out).toContain('wheel 50');
    // the smooth scroll of the last notches ends, and a second later the list is still up there
    await new Promise((resolve) => setTimeout(resolve, 1_500));
    const { fromBottom } = await app.page.session.execute<{ fromBottom: number }>(LIST);
    expect(fromBottom).toBeGreaterThan(1_000);
  });
});
