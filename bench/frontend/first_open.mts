// The first open of a long conversation against the first open of a short one, each in a fresh
// window, with the native floor of the same listing and the bridge's cost per line.
//
// Two installations, each signed in with its own account and one friend: one holds a stored
// conversation of 5,000 lines, the other one of 50 (the lines are put into the real encrypted
// store through the page's own command, then committed). Each round starts each installation
// afresh (the order alternates between rounds), waits for its buddy list, clicks the friend's
// row as a person would, and times from the click until the newest line is drawn and one more
// frame painted. The window is then asked for the conversation's listing through the bridge,
// timed from the page; the two listings' difference over the 4,950 lines between them is the
// bridge's cost per line. The native floor is bench/store's message_listing_bench: the same
// listing command on the same records, timed natively.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { register, waitForBuddyList } from '../../tests/e2e/src/messenger/flows';
import { Messenger } from '../../tests/e2e/src/messenger/instance';
import type { Screen } from '../../tests/e2e/src/messenger/screen';
import { median } from '../common/median.mts';

const LINES_PER_SCRIPT = 400; // well inside the driver's script time limit

/** The body of the i-th seeded line of a conversation (the newest is lines - 1). */
export const seededBody = (i: number, conversationId: string) => `line ${String(i)} of ${conversationId.slice(0, 8)}`;

/** Puts `lines` stored text lines into a conversation through the page's own store command. */
export async function seedStoredLines(page: Screen, conversationId: string, lines: number, peer: string): Promise<void> {
  for (let from = 0; from < lines; from += LINES_PER_SCRIPT) {
    await page.session.executeAsync(
      `const [conversationId, from, to, peer, done] = arguments;
       (async () => {
         for (let i = from; i < to; i++) {
           const ts = 1_700_000_000_000 + i * 1000;
           const id = conversationId.slice(0, 8) + '-' + String(i).padStart(6, '0');
           const payload = JSON.stringify({ v: 1, body: 'line ' + i + ' of ' + conversationId.slice(0, 8), direction: i % 2 ? 'out' : 'in',
             clientMsgId: id, peerUserId: peer, ts, serverTs: new Date(ts).toISOString(), status: i % 2 ? 'sent' : 'received', kind: 'text' });
           await window.__TESSARIN__.invoke('local_store_put_message',
             { request: { id, conversationId, serverTs: ts, sendState: i % 2 ? 'sent' : 'received', peerUserId: peer, payload } });
         }
       })().then(() => done(null), (e) => done(String(e)));`,
      [conversationId, from, Math.min(lines, from + LINES_PER_SCRIPT), peer],
    );
  }
  await page.session.executeAsync(
    `const [done] = arguments; window.__TESSARIN__.invoke('local_store_commit', {}).then(() => done(null), (e) => done(String(e)));`,
  );
}

// In the page: click the friend's row, then wait until the newest line is drawn and one more
// frame has been painted; answers the milliseconds from the click.
export const OPEN_AND_TIME = `
const [name, lastBody, done] = arguments;
const button = Array.from(document.querySelectorAll('button')).find((b) => b.textContent.startsWith(name));
const start = performance.now();
button.click();
const check = () => {
  const rows = document.querySelectorAll('[role=log][aria-label=Messages] [role=article] [dir=auto]');
  const last = rows[rows.length - 1];
  if (last && last.textContent === lastBody) requestAnimationFrame(() => done(performance.now() - start));
  else requestAnimationFrame(check);
};
requestAnimationFrame(check);`;

// In the page: the conversation's listing through the bridge, answer parsed; milliseconds.
export const READ_AND_TIME = `
const [conversationId, done] = arguments;
const start = performance.now();
window.__TESSARIN__.invoke('local_store_list_messages', { conversationId })
  .then(() => done(performance.now() - start), (e) => done(-1));`;

// In the page: the listing through the bridge as above, and the page's own part of it, a parse
// of the same answer text; [total, parse] in milliseconds.
const READ_AND_PARSE = `
const [conversationId, done] = arguments;
const start = performance.now();
window.__TESSARIN__.invoke('local_store_list_messages', { conversationId }).then((answer) => {
  const total = performance.now() - start;
  const text = JSON.stringify({ ok: answer });
  const parseStart = performance.now();
  JSON.parse(text);
  done([total, performance.now() - parseStart]);
}, () => done([-1, -1]));`;

interface Installation {
  app: Messenger;
  friendName: string;
  conversationId: string;
  lines: number;
}

type Api = <T>(path: string, body: unknown, token?: string) => Promise<T>;

async function install(api: Api, base: string, root: string, lines: number, tag: string): Promise<Installation> {
  const app = new Messenger(`first-open-${tag}`, join(root, `first-open-${tag}`));
  const me = { username: `first-${tag}`, displayName: `First ${tag}`, password: 'bench-password-1' };
  await register(await app.start(), base, me);
  const friendName = `${tag === 'long' ? 'Long' : 'Short'} Friend`;
  const made = await api<{ tokens: { accessToken: string }; session: { userId: string } }>('/v1/auth/register', {
    username: `friend-${tag}`,
    password: 'friend-password-1',
    displayName: friendName,
    deviceName: 'Bench',
  });
  await api('/v1/contacts/request', { username: me.username }, made.tokens.accessToken);
  await app.page.waitForText('Incoming (1)');
  await app.page.click('button', 'Accept');
  await app.page.waitForText('Friends (1)');
  const listed = await api<{ contacts: { username: string; conversationId?: string | null }[] }>(
    '/v1/contacts',
    undefined,
    made.tokens.accessToken,
  );
  const conversationId = listed.contacts.find((c) => c.username === me.username)?.conversationId ?? '';
  await seedStoredLines(app.page, conversationId, lines, made.session.userId);
  await app.stop();
  return { app, friendName, conversationId, lines };
}

interface Round {
  openMs: number;
  readMs: number;
  parseMs: number;
}

async function firstOpen(one: Installation, settleMs: number): Promise<Round> {
  const page = await one.app.start();
  try {
    await waitForBuddyList(page);
    await page.waitForText('Friends (1)');
    if (settleMs > 0) await new Promise((resolve) => setTimeout(resolve, settleMs));
    const openMs = await page.session.executeAsync<number>(OPEN_AND_TIME, [
      one.friendName,
      seededBody(one.lines - 1, one.conversationId),
    ]);
    // the window's own reading of the history may still be running: it ends before the timed one
    await new Promise((resolve) => setTimeout(resolve, 1_000));
    const [readMs, parseMs] = await page.session.executeAsync<[number, number]>(READ_AND_PARSE, [one.conversationId]);
    return { openMs, readMs, parseMs };
  } finally {
    await one.app.stop();
  }
}

const spread = (values: number[], digits = 0) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `${median(values).toFixed(digits)} (rounds ${(sorted[0] ?? NaN).toFixed(digits)}–${(sorted[sorted.length - 1] ?? NaN).toFixed(digits)})`;
};

/** Measures and prints the first-open figures; `rounds` fresh windows of each installation. */
export async function firstOpenFigures(api: Api, base: string, root: string, rounds: number, running: Messenger[]): Promise<void> {
  const settleMs = Number(process.env.BENCH_FIRST_OPEN_SETTLE_MS ?? 0);
  const long = await install(api, base, root, 5_000, 'long');
  running.push(long.app);
  const short = await install(api, base, root, 50, 'short');
  running.push(short.app);
  const longRounds: Round[] = [];
  const shortRounds: Round[] = [];
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 === 0 ? [long, short] : [short, long];
    for (const one of order) (one === long ? longRounds : shortRounds).push(await firstOpen(one, settleMs));
    console.error(
      `bench: first open round ${String(round + 1)}: ${longRounds.at(-1)?.openMs.toFixed(0) ?? ''} / ${shortRounds.at(-1)?.openMs.toFixed(0) ?? ''} ms`,
    );
  }
  const ratios = longRounds.map((l, i) => l.openMs / (shortRounds[i]?.openMs ?? NaN));
  const ratio = median(ratios);
  console.log(
    `first open in a fresh window, 5,000 lines / 50 lines: ${spread(ratios, 2)}x (at most 2x: ${ratio <= 2 ? 'ok' : 'OVER'}); ${String(rounds)} interleaved rounds${settleMs > 0 ? `, clicked ${String(settleMs)} ms after the buddy list` : ''}`,
  );
  console.log(`  click to newest line painted: ${spread(longRounds.map((r) => r.openMs))} ms / ${spread(shortRounds.map((r) => r.openMs))} ms`);
  console.log(
    `  the listing through the bridge, from the page: ${spread(longRounds.map((r) => r.readMs))} ms / ${spread(shortRounds.map((r) => r.readMs), 1)} ms`,
  );
  console.log(`  of which the page's parse of the answer text: ${spread(longRounds.map((r) => r.parseMs))} ms / ${spread(shortRounds.map((r) => r.parseMs), 1)} ms`);
  const perLine = longRounds.map((l, i) => ((l.readMs - (shortRounds[i]?.readMs ?? NaN)) * 1000) / (long.lines - short.lines));
  console.log(`  bridge cost per line (the two listings' difference over the ${String(long.lines - short.lines)} lines between them): ${spread(perLine, 1)} µs`);
  const floor = process.env.TESSARIN_LISTING_BENCH ?? join(import.meta.dirname, '../../build/bin/message_listing_bench');
  if (existsSync(floor)) {
    console.log('  the native floor (bench/store/message_listing_bench, same run):');
    for (const line of execFileSync(floor, ['21'], { encoding: 'utf8' }).trimEnd().split('\n')) console.log(`    ${line}`);
  } else {
    console.log(`  the native floor: ${floor} is not built (cmake --build build --target message_listing_bench)`);
  }
}
