// A key typed into the signed-in window repaints the box typed into, not the window: real X keys
// (XTest, tessarin_x_keys) into the composer of an open conversation and into "Add by username",
// each key's repainted pixels counted by the X server (XDamage) from the key to its character.
// Laid out with its ancestors, a box made the web view repaint nearly the whole window per key.
import { execFileSync } from 'node:child_process';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { type Account, openChat, register } from './messenger/flows';
import type { Messenger } from './messenger/instance';
import { Rig } from './messenger/rig';
import type { MessengerServer } from './messenger/testServer';

const me: Account = { username: 'typist', displayName: 'Typist', password: 'typist-password-1' };
const friend: Account = { username: 'friend', displayName: 'Friend Side', password: 'friend-password-1' };

const rig = new Rig('repaint');
let server: MessengerServer;
let app: Messenger;

async function post<T>(path: string, body: unknown, token?: string): Promise<T> {
  const headers: Record<string, string> = { 'content-type': 'application/json' };
  if (token !== undefined) headers.authorization = `Bearer ${token}`;
  const answer = await fetch(`${server.baseUrl}${path}`, { method: 'POST', headers, body: JSON.stringify(body) });
  return (await answer.json()) as T;
}

beforeAll(async () => {
  server = await rig.startServer();
  app = rig.installation('typist', 'typist');
  const page = await app.start();
  await register(page, server.baseUrl, me);
  // the friend is a server account only: its contact request opens a conversation to type into
  const made = await post<{ tokens: { accessToken: string } }>('/v1/auth/register', { ...friend, deviceName: 'Repaint' });
  await post('/v1/contacts/request', { username: me.username }, made.tokens.accessToken);
  await page.waitForText('Incoming (1)');
  await page.click('button', 'Accept');
  await page.waitForText('Friends (1)');
  await openChat(page, friend);
}, 180_000);

afterAll(async () => {
  await rig.end();
});

/** The median of the window's pixels repainted per key, over `text` typed into the box. */
async function repaintedPerKey(selector: string, text: string): Promise<{ median: number; window: number }> {
  const tool = process.env.TESSARIN_X_KEYS;
  if (!tool) throw new Error('TESSARIN_X_KEYS is not set');
  const { rect, window } = await app.page.session.execute<{ rect: string; window: number }>(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { rect: [r.x, r.y, r.width, r.height].map(Math.round).join(','), window: innerWidth * innerHeight };`,
    [selector],
  );
  const out = execFileSync(tool, ['--window', 'Tessarin', '--rect', rect, '--text', text, '--clear', '1', '--focus-click', '1'], {
    encoding: 'utf8',
    timeout: 120_000,
  });
  // "key <index> <sent, ms since the epoch> <ms to the character painted> <pixels repainted>"
  const areas = out
    .split('\n')
    .filter((line) => line.startsWith('key '))
    .map((line) => Number(line.split(' ')[4]))
    .sort((a, b) => a - b);
  expect(areas).toHaveLength(text.length);
  return { median: areas[Math.floor(areas.length / 2)] ?? Number.NaN, window };
}

describe('a key typed into the signed-in window', { timeout: 120_000 }, () => {
  it.each([
    ['the composer', 'textarea[aria-label="Message composer"]'],
    ['"Add by username"', 'input[aria-label="Add by username"]'],
  ])('repaints a small part of the window in %s', async (_name, selector) => {
    const { median, window } = await repaintedPerKey(selector, 'typed keys');
    expect(median).toBeGreaterThan(0);
    expect(median).toBeLessThan(window / 10);
  });
});
