// Catching up waiting pairwise envelopes at sign-in, against the same native commands called
// back to back from the page; and the longest time the window does not answer input meanwhile.
//
// A sender (the native engine through the headless harness, see ScriptedMember) sends `count`
// lines to the benchmarked account while it is signed out, so they wait on the server as real
// sealed envelopes (the first one carries the handshake). The benchmarked window then signs in
// and catches up. In its page:
//   - the first "sync.batch" frame starts the clock, the write of the sync cursor that ends
//     the last page stops it (the page stores the cursor after every envelope of a page is
//     decided and its line stored);
//   - a frame counter records the longest gap between two painted frames;
// and from the benchmark, a key is typed into a text box over and over through WebDriver,
// whose answer comes only once the page has handled the key: the longest answer is the
// longest time the window did not take input.
//
// The reference, measured in the same window right after: the one handshake and `count`
// openings of sealed lines, each followed by the storing of its line, with one commit of the
// store per 100 lines, called back to back (the page's own pairwise session with itself, set up
// beforehand and outside the clock); and the floor: the same work natively, through the headless
// harness (nativeReferenceMs).
import { execFile } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';

import { NativeEngine } from '../../tests/e2e/src/groups/scriptedMember';
import { logIn, logOut, waitForSignInScreen, type Account } from '../../tests/e2e/src/messenger/flows';
import type { Messenger } from '../../tests/e2e/src/messenger/instance';
import type { Screen } from '../../tests/e2e/src/messenger/screen';
import { median, percentile } from '../common/median.mts';
import { cpuSince, descendants, threadCpuMs } from '../common/processTree.mts';
import { profileProcesses } from '../common/profileProcesses.mts';
import { countSyncCalls, type SyncCallCount } from '../common/syncCalls.mts';

// Installed before sign-in: taps the socket's frames and the cursor writes.
const TAP = `
const w = window;
const fresh = () => ({ batches: [], cursorWrites: [], longestFrameGap: 0, writes: {}, longestTask: 0, busy: [], keys: [] });
// the page adds each catch-up step's time here (web/src/chat/catchUpTiming.ts)
w.__catchUpTiming = {};
if (w.__benchTap) {
  // a later round in the same page: start counting afresh
  Object.assign(w.__benchTap, fresh(), { measuring: false });
  return true;
}
const tap = { ...fresh(), frames: 0, lastFrame: 0, lastTick: 0, measuring: false };
w.__benchTap = tap;
// The page's own main thread: the longest gap between timer ticks due every 5 ms.
setInterval(() => {
  const now = performance.now();
  if (tap.measuring && tap.lastTick > 0) {
    tap.longestTask = Math.max(tap.longestTask, now - tap.lastTick);
    // the stretches over a frame, kept for finding what they were
    if (now - tap.lastTick > 16 && tap.busy.length < 200) {
      const steps = {};
      for (const [name, v] of Object.entries(w.__catchUpTiming ?? {})) {
        const was = tap.lastSteps?.[name] ?? { n: 0, ms: 0 };
        if (v.n !== was.n) steps[name] = [v.n - was.n, Math.round(v.ms - was.ms)];
      }
      tap.busy.push({ at: tap.lastTick, ms: now - tap.lastTick, steps, pages: tap.batches.filter((b) => b.at > tap.lastTick).length });
    }
  }
  tap.lastSteps = JSON.parse(JSON.stringify(w.__catchUpTiming ?? {}));
  tap.lastTick = now;
}, 5);
// Where a typed key's time goes in the page: from the event's time stamp to its keydown (the
// wait before the page saw it), and from the keydown to its input event and its keyup.
let key = null;
w.addEventListener('keydown', (event) => {
  const now = performance.now();
  key = { at: now, epoch: performance.timeOrigin + now, lag: now - event.timeStamp, input: 0, up: 0 };
}, true);
w.addEventListener('input', () => { if (key) key.input = performance.now() - key.at; });
w.addEventListener('keyup', () => {
  if (!key) return;
  key.up = performance.now() - key.at;
  if (tap.measuring && tap.keys.length < 500) tap.keys.push(key);
  key = null;
}, true);
const Native = w.WebSocket;
w.WebSocket = function (url, protocols) {
  const socket = protocols === undefined ? new Native(url) : new Native(url, protocols);
  socket.addEventListener('message', (event) => {
    if (typeof event.data !== 'string' || !event.data.includes('"sync.batch"')) return;
    try {
      const frame = JSON.parse(event.data);
      if (frame.op === 'sync.batch') {
        tap.batches.push({ at: performance.now(), size: frame.envelopes.length, hasMore: frame.hasMore });
        if (frame.envelopes.length > 0) tap.measuring = true;
      }
    } catch {}
  });
  return socket;
};
w.WebSocket.prototype = Native.prototype;
for (const key of ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED']) w.WebSocket[key] = Native[key];
const setItem = Storage.prototype.setItem;
Storage.prototype.setItem = function (key, value) {
  if (String(key).startsWith('tessarin.syncCursor:')) tap.cursorWrites.push({ at: performance.now(), value: String(value) });
  if (tap.measuring) {
    const name = String(key).split(':')[0];
    const entry = (tap.writes[name] ??= { n: 0, bytes: 0 });
    entry.n += 1;
    entry.bytes += String(value).length;
  }
  return setItem.call(this, key, value);
};
const frame = (now) => {
  if (tap.measuring && tap.lastFrame > 0) tap.longestFrameGap = Math.max(tap.longestFrameGap, now - tap.lastFrame);
  tap.lastFrame = now;
  tap.frames += 1;
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
return true;`;

// The catch-up is over when a page without more has arrived and a cursor write followed it.
const STATE = `
const tap = window.__benchTap;
const first = tap.batches.find((b) => b.size > 0);
const last = tap.batches[tap.batches.length - 1];
const envelopes = tap.batches.reduce((n, b) => n + b.size, 0);
const done = !!first && !!last && last.hasMore === false &&
  tap.cursorWrites.some((c) => c.at >= last.at);
const end = done ? tap.cursorWrites.filter((c) => c.at >= last.at)[0].at : 0;
if (done) tap.measuring = false;
// the time from each page's cursor write to the next page's arrival: the server's part
let serverWait = 0;
for (const [i, batch] of tap.batches.entries()) {
  if (i === 0 || !first || batch.at <= first.at) continue;
  const asked = tap.cursorWrites.filter((c) => c.at <= batch.at && c.at >= tap.batches[i - 1].at).pop();
  if (asked) serverWait += batch.at - asked.at;
}
return { done, envelopes, ms: done ? end - first.at : 0, longestFrameGap: tap.longestFrameGap, pages: tap.batches.length, serverWait,
  writes: tap.writes, longestTask: tap.longestTask, steps: window.__catchUpTiming ?? {},
  keys: tap.keys, firstEpoch: first ? performance.timeOrigin + first.at : 0, endEpoch: performance.timeOrigin + end,
  busy: tap.busy.filter((b) => first && b.at >= first.at).map((b) => ({ at: Math.round(b.at - first.at), ms: Math.round(b.ms), steps: b.steps, pages: b.pages })) };`;

// The reference in the benchmarked page: a session of the page's identity with itself. The
// initiator side seals the lines beforehand; the clock runs over the responder's handshake and
// every opening with the storing of its line, back to back. In steps of `to - from` lines, so
// that each script stays inside the driver's time limit; each step answers its own time.
const REFERENCE_PREPARE = `
const [count, done] = arguments;
const invoke = (cmd, args) => window.__TESSARIN__.invoke(cmd, args);
(async () => {
  const handle = (await invoke('crypto_generate_identity', {})).handle;
  const bundle = await invoke('crypto_export_upload_bundle', { handle });
  const opk = bundle.oneTimePreKeys[0].publicKey;
  const ik = bundle.identityKey;
  const tag = String(Date.now());
  const out = await invoke('crypto_establish_session', { request: {
    localHandle: handle, initiator: true, peerUserId: 'bench-ref-out-' + tag, peerDeviceId: 'a', acceptIdentityChange: false,
    remoteBundle: { identityPublicB64: ik, signedPrekeyPublicB64: bundle.signedPreKey.publicKey, oneTimePrekeyPublicB64: opk } } });
  window.__benchRef = { handle, ik, opk, out, peer: 'bench-ref-in-' + tag, sealed: [], inbound: null,
    steps: { open: 0, store: 0, commit: 0 } };
  done(null);
})().catch((e) => done(String(e)));`;

const REFERENCE_SEAL = `
const [from, to, done] = arguments;
const ref = window.__benchRef;
(async () => {
  for (let i = from; i < to; i++) {
    const plaintext = JSON.stringify({ v: 1, type: 'text', body: 'reference line ' + String(i).padStart(4, '0'),
      clientMsgId: crypto.randomUUID(), tsClient: Date.now() });
    ref.sealed[i] = (await window.__TESSARIN__.invoke('crypto_seal_message',
      { request: { sessionHandle: ref.out.sessionHandle, plaintext } })).ciphertextB64;
  }
})().then(() => done(null), (e) => done(String(e)));`;

const REFERENCE_STEP = `
const [from, to, conversationId, done] = arguments;
const ref = window.__benchRef;
const invoke = (cmd, args) => window.__TESSARIN__.invoke(cmd, args);
(async () => {
  const start = performance.now();
  if (ref.inbound === null) {
    ref.inbound = await invoke('crypto_establish_session', { request: {
      localHandle: ref.handle, initiator: false, peerUserId: ref.peer, peerDeviceId: 'b', acceptIdentityChange: false,
      remoteBundle: { identityPublicB64: ref.ik, signedPrekeyPublicB64: ref.ik, oneTimePrekeyPublicB64: ref.opk },
      remoteIdentityPublicB64: ref.ik, remoteEkPublicB64: ref.out.ephemeralPublicB64, remoteOpkPublicB64: ref.opk } });
  }
  for (let i = from; i < to; i++) {
    let mark = performance.now();
    const opened = await invoke('crypto_open_message', { request: {
      sessionHandle: ref.inbound.sessionHandle, ciphertextB64: ref.sealed[i], peerUserId: ref.peer,
      claimedIdentityPublicB64: i === 0 ? ref.ik : null } });
    if (opened.status !== 'ok') throw new Error('reference open ' + i + ': ' + opened.status);
    ref.steps.open += performance.now() - mark;
    mark = performance.now();
    const id = crypto.randomUUID();
    const ts = Date.now();
    const payload = JSON.stringify({ v: 1, body: JSON.parse(opened.plaintext).body, direction: 'in', clientMsgId: id,
      envelopeId: id, peerUserId: ref.peer, ts, serverTs: new Date(ts).toISOString(), status: 'received', kind: 'text' });
    await invoke('local_store_put_message', { request: { id, conversationId, serverTs: ts, sendState: 'received',
      peerUserId: ref.peer, payload } });
    ref.steps.store += performance.now() - mark;
    mark = performance.now();
    // one commit per server page of lines, as the catch-up makes before its cursor moves
    if ((i + 1) % 100 === 0) await invoke('local_store_commit', {});
    ref.steps.commit += performance.now() - mark;
  }
  return performance.now() - start;
})().then((ms) => done(ms), (e) => done(String(e)));`;

const STEP = 50;

/** Real keys typed from the first page on: more than a catch-up of 1,000 lines lasts at one each 100 ms. */
const REAL_KEYS = 40;

/**
 * What is typed during the catch-up of that round (from 0), in turn: nothing, keys through the
 * driver (`driver`: each key's answer, with the driver's own steps into the page), real key
 * events through the X server (`x`: key to painted character, as a person sees it, with
 * tests/e2e/tools/x_keys.cpp). Each typed key makes the window paint, on the software renderer
 * at the cost of several cores, which the reference never does: the rounds without keys give
 * the catch-up's own time, the others the waits for keys. BENCH_CATCH_UP_PROBE=0, 1 or x types
 * the same in every round.
 */
export type KeyMode = 'none' | 'driver' | 'x';
export function keysOf(round: number): KeyMode {
  const forced = process.env.BENCH_CATCH_UP_PROBE;
  if (forced === '0') return 'none';
  if (forced === '1') return 'driver';
  if (forced === 'x') return 'x';
  return (['none', 'driver', 'x'] as const)[round % 3] ?? 'none';
}

/** How a round's keys are named in its heading. */
export function keysLabel(keys: KeyMode): string {
  if (keys === 'driver') return 'keys typed meanwhile through the driver';
  if (keys === 'x') return 'keys typed meanwhile as X key events';
  return 'no keys typed';
}

/** Real keys typed during a catch-up: key to painted character, from the X server's view. */
export interface RealKeys {
  /** Keys sent between the first page and the last line. */
  count: number;
  longestMs: number;
  p95Ms: number;
  /** Keys sent after the catch-up's end, in the same window: the idle answer. */
  idleMs: number;
}

export interface CatchUpFigures {
  catchUpMs: number;
  referenceMs: number;
  envelopes: number;
  /** What was typed during the catch-up (see keysOf). */
  keys: KeyMode;
  /** With real keys (`x`): their key-to-paint times. */
  realKeys?: RealKeys;
  /** Longest answer to a typed key during the catch-up, and the median one before it. */
  longestInputMs: number;
  idleInputMs: number;
  longestFrameGapMs: number;
  /** The longest gap between the page's own timer ticks (its main thread busy). */
  longestPageTaskMs: number;
  /** The pages the catch-up read, and the time from each page's cursor write to the next page. */
  pages: number;
  serverWaitMs: number;
  /** The page's local-storage writes meanwhile, by key (without its account part). */
  writes: Record<string, { n: number; bytes: number }>;
  /** The page's catch-up steps (web/src/chat/catchUpTiming.ts): how many, and their summed time. */
  steps: Record<string, { n: number; ms: number }>;
  /**
   * The page thread's stretches over 16 ms: when (ms after the first page), how long, the page's
   * steps counted during each (calls, ms) and the sync pages that arrived in it.
   */
  busy: { at: number; ms: number; steps?: Record<string, [number, number]>; pages?: number }[];
  /** The slowest answers to typed keys, cut where the page saw them (see slowestKeys). */
  slowestKeys?: string[];
  /**
   * The calls that flush files to disk from the sign-in to the end of the catch-up: the
   * program's own and its web view's processes (their local storage).
   */
  syncCalls?: { program: SyncCallCount; webView: SyncCallCount };
}

/** CPU time by "<process>/<thread>" (see threadCpuMs), adding up over several stretches. */
export class CpuTally {
  readonly spent = new Map<string, number>();

  constructor(private readonly read: () => Map<string, number>) {}

  /** Runs `work` and adds what each thread spent meanwhile. */
  async over<T>(work: () => Promise<T>): Promise<T> {
    const before = this.read();
    const answer = await work();
    for (const [name, ms] of cpuSince(before, this.read())) this.spent.set(name, (this.spent.get(name) ?? 0) + ms);
    return answer;
  }
}

/**
 * The threads that spent the most CPU in either tally, per envelope: where a catch-up spends
 * its time beyond the reference's commands.
 */
export function cpuBreakdown(catchUp: CpuTally, reference: CpuTally, envelopes: number): string[] {
  const names = [...new Set([...catchUp.spent.keys(), ...reference.spent.keys()])];
  const per = (tally: CpuTally, name: string) => (tally.spent.get(name) ?? 0) / envelopes;
  return [
    '  CPU per envelope, catch-up (from the sign-in) / reference, by process/thread:',
    ...names
      .sort((a, b) => per(catchUp, b) + per(reference, b) - per(catchUp, a) - per(reference, a))
      .slice(0, 6)
      .map((name) => `    ${name}: ${per(catchUp, name).toFixed(2)} / ${per(reference, name).toFixed(2)} ms`),
  ];
}

/** The catch-up's time in all against its bound. */
export function catchUpTimeLine(catchUpMs: number): string {
  return `  catch-up time ${catchUpMs.toFixed(0)} ms (at most 2,000 ms: ${catchUpMs <= 2000 ? 'ok' : 'OVER'})`;
}

/** The catch-up's answers to keys, local-storage writes per envelope, and the page thread's longest busy stretch. */
export function breakdown(c: Omit<CatchUpFigures, 'referenceMs'>): string[] {
  const per = (n: number) => (n / c.envelopes).toFixed(2);
  return [
    c.keys === 'x'
      ? realKeysLine(c.realKeys)
      : c.keys === 'driver'
      ? `  longest wait for a typed key during the catch-up: ${c.longestInputMs.toFixed(0)} ms (at most 50 ms: ${c.longestInputMs <= 50 ? 'ok' : 'OVER'}; ${c.idleInputMs.toFixed(0)} ms when idle); longest gap between painted frames: ${c.longestFrameGapMs.toFixed(0)} ms`
      : `  no keys typed during this catch-up; longest gap between painted frames: ${c.longestFrameGapMs.toFixed(0)} ms`,
    ...(c.keys === 'driver' && c.slowestKeys !== undefined && c.slowestKeys.length > 0
      ? [`  slowest keys, driver's call to keydown + keydown to keyup + keyup to answer: ${c.slowestKeys.join('; ')}`]
      : []),
    `  local-storage writes per envelope: ${per(Object.values(c.writes).reduce((sum, one) => sum + one.n, 0))}`,
    ...Object.entries(c.writes).map(
      ([key, one]) => `    ${key}: ${per(one.n)} per envelope, ${(one.bytes / 1024).toFixed(0)} KiB in all`,
    ),
    `  the page's steps (calls, time in all): ${Object.entries(c.steps)
      .map(([step, one]) => `${step} ${String(one.n)}, ${one.ms.toFixed(0)} ms`)
      .join('; ')}`,
    `  ${String(c.pages)} pages; from a page's cursor write to the next page: ${c.serverWaitMs.toFixed(0)} ms in all`,
    `  longest busy stretch of the page's own thread: ${c.longestPageTaskMs.toFixed(0)} ms (at most 16 ms: ${c.longestPageTaskMs <= 16 ? 'ok' : 'OVER'}); ${String(c.busy.length)} over 16 ms, ${c.busy.reduce((sum, b) => sum + b.ms, 0).toFixed(0)} ms in all`,
    ...(c.syncCalls
      ? [
          `  calls flushing files to disk, sign-in to the last line: ${String(c.syncCalls.program.total)} by the program (at most 50: ${c.syncCalls.program.total <= 50 ? 'ok' : 'OVER'}; ${JSON.stringify(c.syncCalls.program.byCall)}), ${String(c.syncCalls.webView.total)} by its web view (${JSON.stringify(c.syncCalls.webView.byCall)})`,
        ]
      : []),
  ];
}

function realKeysLine(real: RealKeys | undefined): string {
  if (real === undefined || real.count === 0) return '  real keys typed, but none was sent during the catch-up';
  return `  longest key to painted character during the catch-up, real key events: ${real.longestMs.toFixed(0)} ms (at most 50 ms: ${real.longestMs <= 50 ? 'ok' : 'OVER'}); p95 ${real.p95Ms.toFixed(0)} ms over ${String(real.count)} keys; ${real.idleMs.toFixed(0)} ms after it`;
}

/**
 * Starts typing real keys into the "Add by username" box (paced, one each 100 ms once the one
 * before was painted); the answer's `result` takes the times of the keys sent between `from`
 * and `to` (ms since the epoch) once the typing is over.
 */
export async function typeRealKeys(page: Screen, count: number): Promise<{ result: (from: number, to: number) => Promise<RealKeys> }> {
  const tool = process.env.TESSARIN_X_KEYS;
  if (tool === undefined || tool === '') throw new Error('TESSARIN_X_KEYS names the key tool (bench/frontend/run sets it)');
  const rect = await page.session.execute<string>(
    `const r = document.querySelector('input[placeholder="Add by username"]').getBoundingClientRect();
     return [r.x, r.y, r.width, r.height].map(Math.round).join(',');`,
  );
  const text = Array.from({ length: count }, (_, i) => String.fromCharCode(97 + ((i * 5) % 26))).join('');
  const typed = new Promise<string>((resolve, reject) => {
    execFile(tool, ['--window', 'Tessarin', '--rect', rect, '--text', text, '--clear', '1', '--focus-click', '1'], { timeout: 120_000 }, (error, stdout) => {
      if (error) reject(error);
      else resolve(stdout);
    });
  });
  // a failure is taken where the times are read, not reported as unhandled before that
  typed.catch(() => undefined);
  return {
    result: async (from, to) => {
      const keys = (await typed)
        .split('\n')
        .filter((line) => line.startsWith('key '))
        .map((line) => line.split(' ').map(Number))
        .map(([, , sent = 0, paint = -1]) => ({ sent, paint: paint < 0 ? 2000 : paint }));
      const during = keys.filter((k) => k.sent >= from && k.sent <= to).map((k) => k.paint);
      const after = keys.filter((k) => k.sent > to + 300).map((k) => k.paint);
      return {
        count: during.length,
        longestMs: during.length > 0 ? Math.max(...during) : 0,
        p95Ms: during.length > 0 ? percentile(during, 95) : 0,
        idleMs: after.length > 0 ? median(after) : Number.NaN,
      };
    },
  };
}

/** A key as the page saw it (the tap's keydown and keyup listeners): ms, `epoch` on the wall clock. */
interface PageKey {
  epoch: number;
  lag: number;
  input: number;
  up: number;
}

/**
 * The slowest answers to typed keys, each cut where the page saw it: from the driver's call to
 * the page's keydown (the driver's own steps into the page and the wait before the key reached
 * it; `lag` of it after the key event was made), from keydown to keyup, and from keyup to the
 * driver's answer.
 */
function slowestKeys(sends: { t0: number; t1: number }[], keys: PageKey[]): string[] {
  return sends
    .map((send) => ({ send, key: keys.find((k) => k.epoch >= send.t0 && k.epoch <= send.t1) }))
    .sort((a, b) => b.send.t1 - b.send.t0 - (a.send.t1 - a.send.t0))
    .slice(0, 4)
    .map(({ send, key }) => {
      const ms = (send.t1 - send.t0).toFixed(0);
      if (key === undefined) return `${ms} ms (no keydown seen)`;
      return `${ms} ms = ${(key.epoch - send.t0).toFixed(0)} to keydown (lag ${key.lag.toFixed(0)}) + ${key.up.toFixed(0)} to keyup + ${(send.t1 - key.epoch - key.up).toFixed(0)} to the answer`;
    });
}

/** Types one key into the text box and answers how long the window took to take it. */
export async function keyAnswerMs(
  page: Screen,
  textbox: string,
  sends?: { t0: number; t1: number }[],
): Promise<number> {
  const box = await page.waitFor('textbox', textbox);
  const t0 = performance.now();
  await page.session.elementSendKeys(box, 'x');
  const t1 = performance.now();
  sends?.push({ t0: performance.timeOrigin + t0, t1: performance.timeOrigin + t1 });
  return t1 - t0;
}

export async function installTap(page: Screen): Promise<void> {
  await page.session.execute(TAP);
}

/**
 * One catch-up round of a signed-in window: signs out, lets `send` put `waiting` lines on the
 * server, measures the answer to a key on the idle sign-in screen, then signs in again and
 * follows the catch-up, tallying the CPU of the window's processes meanwhile.
 */
export async function catchUpRound(
  app: Messenger,
  account: { baseUrl: string; me: Account; waiting: number; run: number },
  send: () => Promise<void>,
): Promise<{ caught: Omit<CatchUpFigures, 'referenceMs'>; catchUpCpu: CpuTally; cpuOf: () => Map<string, number> }> {
  await logOut(app.page);
  const sendStart = Date.now();
  await send();
  console.error(`bench: ${String(account.waiting)} lines sent in ${String(Date.now() - sendStart)} ms`);
  await installTap(app.page);
  await waitForSignInScreen(app.page);
  const idle: number[] = [];
  for (let i = 0; i < 5; i++) idle.push(await keyAnswerMs(app.page, 'Username'));
  const cpuOf = () => threadCpuMs(app.desktopPid() ?? 0);
  const catchUpCpu = new CpuTally(cpuOf);
  const program = app.desktopPid() ?? 0;
  const programCalls = countSyncCalls([program]);
  const webViewCalls = countSyncCalls(descendants(program).filter((pid) => pid !== program));
  // BENCH_CATCH_UP_PROFILE=<file>: call stacks of the program and its web view over the catch-up
  const profileFile = process.env.BENCH_CATCH_UP_PROFILE;
  const profile =
    profileFile === undefined ? null : profileProcesses(descendants(program), `${profileFile}.${String(account.run)}`);
  const followed = await catchUpCpu.over(async () => {
    await logIn(app.page, account.baseUrl, account.me);
    return followCatchUp(app.page, account.waiting, median(idle), keysOf(account.run));
  });
  await profile?.stop();
  const caught = { ...followed, syncCalls: { program: await programCalls.stop(), webView: await webViewCalls.stop() } };
  console.error(`bench: caught up ${JSON.stringify(caught)}`);
  return { caught, catchUpCpu, cpuOf };
}

/** Runs after the sign-in was started in the tapped page: follows the catch-up to its end. */
export async function followCatchUp(
  page: Screen,
  expected: number,
  idleInputMs: number,
  keys: KeyMode,
): Promise<Omit<CatchUpFigures, 'referenceMs'>> {
  let longestInputMs = 0;
  let realKeys: Awaited<ReturnType<typeof typeRealKeys>> | null = null;
  const sends: { t0: number; t1: number }[] = [];
  const deadline = Date.now() + 600_000;
  for (;;) {
    const state = await page.session.execute<{
      done: boolean;
      envelopes: number;
      ms: number;
      longestFrameGap: number;
      longestTask: number;
      pages: number;
      serverWait: number;
      writes: CatchUpFigures['writes'];
      busy: CatchUpFigures['busy'];
      keys: PageKey[];
      firstEpoch: number;
      endEpoch: number;
      steps: CatchUpFigures['steps'];
    }>(STATE);
    if (state.done && state.envelopes >= expected) {
      return {
        catchUpMs: state.ms,
        envelopes: state.envelopes,
        keys,
        ...(realKeys !== null ? { realKeys: await realKeys.result(state.firstEpoch, state.endEpoch) } : {}),
        longestInputMs,
        idleInputMs,
        longestFrameGapMs: state.longestFrameGap,
        longestPageTaskMs: state.longestTask,
        writes: state.writes,
        busy: state.busy,
        slowestKeys: slowestKeys(sends, state.keys),
        steps: state.steps,
        pages: state.pages,
        serverWaitMs: state.serverWait,
      };
    }
    if (Date.now() > deadline) throw new Error(`catch-up did not end: ${JSON.stringify(state)}`);
    if (state.envelopes > 0 && keys === 'x' && realKeys === null) realKeys = await typeRealKeys(page, REAL_KEYS);
    if (state.envelopes > 0 && keys === 'driver') longestInputMs = Math.max(longestInputMs, await keyAnswerMs(page, 'Add by username', sends));
    else await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

/** The reference's time by step (opening, storing with its JSON, committing), in all since its preparation. */
export async function referenceSteps(page: Screen): Promise<Record<string, number>> {
  return page.session.execute<Record<string, number>>('return window.__benchRef.steps;');
}

/** The reference's time; `cpu` tallies the threads over its timed steps. */
export async function referenceMs(page: Screen, count: number, conversationId: string, cpu: CpuTally): Promise<number> {
  const prepared = await page.session.executeAsync<string | null>(REFERENCE_PREPARE, [count]);
  if (prepared !== null) throw new Error(`reference: ${prepared}`);
  for (let from = 0; from < count; from += STEP) {
    const sealed = await page.session.executeAsync<string | null>(REFERENCE_SEAL, [from, Math.min(count, from + STEP)]);
    if (sealed !== null) throw new Error(`reference: ${sealed}`);
  }
  let total = 0;
  for (let from = 0; from < count; from += STEP) {
    const answer = await cpu.over(() =>
      page.session.executeAsync<number | string>(REFERENCE_STEP, [from, Math.min(count, from + STEP), conversationId]),
    );
    if (typeof answer !== 'number') throw new Error(`reference: ${answer}`);
    total += answer;
  }
  return total;
}

/**
 * Stores the `index`-th opened line of a native reference as the page stores a received one,
 * with one commit per 100 lines, as the catch-up makes one per server page before its cursor moves.
 */
async function storeOpenedLine(engine: NativeEngine, conversationId: string, peerUserId: string, plaintext: string, index: number): Promise<void> {
  const id = randomUUID();
  const ts = Date.now();
  const body = (JSON.parse(plaintext) as { body: string }).body;
  const payload = JSON.stringify({ v: 1, body, direction: 'in', clientMsgId: id, envelopeId: id, peerUserId, ts,
    serverTs: new Date(ts).toISOString(), status: 'received', kind: 'text' });
  await engine.call('local_store_put_message', { request: { id, conversationId, serverTs: ts, sendState: 'received', peerUserId, payload } });
  if ((index + 1) % 100 === 0) await engine.call('local_store_commit', {});
}

/**
 * The same group work natively: a sender and a receiver, each in its own headless harness (data
 * folder and keyring), share a group whose sender key reaches the receiver sealed over a pairwise
 * session, as a member's does; the sender seals `count` lines beforehand. The clock runs over the
 * receiver's `count` group openings, each followed by the storing of its line, with one commit
 * per 100 lines, back to back. Answers the timed part in ms.
 */
export async function nativeGroupReferenceMs(root: string, count: number): Promise<number> {
  const sender = new NativeEngine(join(root, 'sender'));
  const receiver = new NativeEngine(join(root, 'receiver'));
  try {
    const groupId = randomUUID();
    const senderId = 'native-group-sender';
    const receiverId = 'native-group-receiver';
    await sender.call('local_store_init', { request: {} });
    const senderIdentity = (await sender.call<{ handle: string }>('crypto_generate_identity', {})).handle;
    const senderKey = (await sender.call<{ identityKey: string }>('crypto_export_upload_bundle', { handle: senderIdentity })).identityKey;
    await receiver.call('local_store_init', { request: {} });
    const receiverIdentity = (await receiver.call<{ handle: string }>('crypto_generate_identity', {})).handle;
    const bundle = await receiver.call<{
      identityKey: string;
      signedPreKey: { publicKey: string };
      oneTimePreKeys: { publicKey: string }[];
    }>('crypto_export_upload_bundle', { handle: receiverIdentity });
    const opk = bundle.oneTimePreKeys[0]?.publicKey ?? null;
    const out = await sender.call<{ sessionHandle: string; ephemeralPublicB64: string }>('crypto_establish_session', {
      request: {
        localHandle: senderIdentity, initiator: true, peerUserId: receiverId, peerDeviceId: 'b', acceptIdentityChange: false,
        remoteBundle: { identityPublicB64: bundle.identityKey, signedPrekeyPublicB64: bundle.signedPreKey.publicKey, oneTimePrekeyPublicB64: opk },
      },
    });
    const members = [senderId, receiverId];
    await sender.call('crypto_group_init', { request: { conversationId: groupId, localUserId: senderId, initialMemberIds: members } });
    const epoch = (await sender.call<{ groupEpoch: number }>('crypto_group_get_state', { conversationId: groupId })).groupEpoch;
    await receiver.call(
      'crypto_group_init',
      { request: { conversationId: groupId, localUserId: receiverId, initialMemberIds: members, initialEpoch: '@RAW@' } },
      String(epoch),
    );
    const { skdmHandle } = await sender.call<{ skdmHandle: string }>('crypto_group_create_skdm_for_targets', {
      request: { conversationId: groupId, targetUserIds: [receiverId] },
    });
    const sealedKey = await sender.call<{ ciphertextB64: string }>('crypto_group_seal_skdm', {
      request: { skdmHandle, sessionHandle: out.sessionHandle, targetUserId: receiverId },
    });
    const inbound = await receiver.call<{ sessionHandle: string }>('crypto_establish_session', {
      request: {
        localHandle: receiverIdentity, initiator: false, peerUserId: senderId, peerDeviceId: 'a', acceptIdentityChange: false,
        remoteBundle: { identityPublicB64: senderKey, signedPrekeyPublicB64: senderKey, oneTimePrekeyPublicB64: opk },
        remoteIdentityPublicB64: senderKey, remoteEkPublicB64: out.ephemeralPublicB64, remoteOpkPublicB64: opk,
      },
    });
    await receiver.call('crypto_group_process_skdm_sealed', {
      request: { conversationId: groupId, sessionHandle: inbound.sessionHandle, ciphertextB64: sealedKey.ciphertextB64 },
    });
    const sealed: { ciphertextB64: string; groupEpoch: number }[] = [];
    for (let i = 0; i < count; i++) {
      const plaintext = JSON.stringify({ v: 1, type: 'text', body: `reference group line ${String(i).padStart(4, '0')}`, tsClient: Date.now() });
      sealed.push(await sender.call('crypto_group_encrypt', { request: { conversationId: groupId, plaintext } }));
    }
    const conversationId = randomUUID();
    const start = performance.now();
    for (const [i, { ciphertextB64, groupEpoch }] of sealed.entries()) {
      const opened = await receiver.call<{ status: string; plaintext: string }>('crypto_group_decrypt', {
        request: { conversationId: groupId, senderUserId: senderId, ciphertextB64, groupEpoch },
      });
      if (opened.status !== 'ok') throw new Error(`native group reference open ${String(i)}: ${opened.status}`);
      await storeOpenedLine(receiver, conversationId, senderId, opened.plaintext, i);
    }
    return performance.now() - start;
  } finally {
    await Promise.all([sender.stop(), receiver.stop()]);
  }
}

/**
 * The same crypto and store work natively: the reference's handshake and `count` openings, each
 * followed by the storing of its line, with one commit per 100 lines, back to back through the
 * headless harness (its own data folder and keyring; one line in and one out per command over a
 * pipe, which the window's bridge does not have to beat). Answers the timed part in ms.
 */
export async function nativeReferenceMs(root: string, count: number): Promise<number> {
  const engine = new NativeEngine(root);
  try {
    await engine.call('local_store_init', { request: {} });
    const { handle } = await engine.call<{ handle: string }>('crypto_generate_identity', {});
    const bundle = await engine.call<{
      identityKey: string;
      signedPreKey: { publicKey: string };
      oneTimePreKeys: { publicKey: string }[];
    }>('crypto_export_upload_bundle', { handle });
    const ik = bundle.identityKey;
    const opk = bundle.oneTimePreKeys[0]?.publicKey ?? '';
    const out = await engine.call<{ sessionHandle: string; ephemeralPublicB64: string }>('crypto_establish_session', {
      request: {
        localHandle: handle, initiator: true, peerUserId: 'native-ref-out', peerDeviceId: 'a', acceptIdentityChange: false,
        remoteBundle: { identityPublicB64: ik, signedPrekeyPublicB64: bundle.signedPreKey.publicKey, oneTimePrekeyPublicB64: opk },
      },
    });
    const sealed: string[] = [];
    for (let i = 0; i < count; i++) {
      const plaintext = JSON.stringify({ v: 1, type: 'text', body: `reference line ${String(i).padStart(4, '0')}`, clientMsgId: randomUUID(), tsClient: Date.now() });
      sealed.push((await engine.call<{ ciphertextB64: string }>('crypto_seal_message', { request: { sessionHandle: out.sessionHandle, plaintext } })).ciphertextB64);
    }
    const conversationId = randomUUID();
    const start = performance.now();
    const inbound = await engine.call<{ sessionHandle: string }>('crypto_establish_session', {
      request: {
        localHandle: handle, initiator: false, peerUserId: 'native-ref-in', peerDeviceId: 'b', acceptIdentityChange: false,
        remoteBundle: { identityPublicB64: ik, signedPrekeyPublicB64: ik, oneTimePrekeyPublicB64: opk },
        remoteIdentityPublicB64: ik, remoteEkPublicB64: out.ephemeralPublicB64, remoteOpkPublicB64: opk,
      },
    });
    for (const [i, ciphertextB64] of sealed.entries()) {
      const opened = await engine.call<{ status: string; plaintext: string }>('crypto_open_message', {
        request: { sessionHandle: inbound.sessionHandle, ciphertextB64, peerUserId: 'native-ref-in', claimedIdentityPublicB64: i === 0 ? ik : null },
      });
      if (opened.status !== 'ok') throw new Error(`native reference open ${String(i)}: ${opened.status}`);
      await storeOpenedLine(engine, conversationId, 'native-ref-in', opened.plaintext, i);
    }
    return performance.now() - start;
  } finally {
    await engine.stop();
  }
}
