// A burst into an open group window: the real messenger window is one member of a group of
// BENCH_BURST_MEMBERS (default 50) whose other members are played from the test side (the native
// engine through the headless harness, so their keys and lines are real wire messages). With the
// group open in the window, every other member sends BENCH_BURST_LINES (default 20) lines at once,
// sealed beforehand; the clock runs from the first line reaching the window's socket (the server
// relays a line to the window before it answers its sender "message.sent") to the first painted
// frame after the window's list held every line. Meanwhile real key events are typed into a text
// box of the window (key to painted character, as a person sees it). Then what the window shows
// and what it stored are checked: each line exactly once, each member's lines in their order.
//
// The figure is a ratio against a reference measured in the same run: the page's group decrypt
// and storing of as many lines, back to back (groupReference.mts). The runs alternate between the
// window as it is and the window with its box shadows turned off (a style rule laid over the
// page), which shows what the painting of the list costs.
// Run by `bench/frontend/run group_burst` inside scripts/with-test-env.
import { join } from 'node:path';

import { createGroup, openGroup } from '../../tests/e2e/src/groups/groupFlows';
import { ScriptedMember } from '../../tests/e2e/src/groups/scriptedMember';
import { type Account, includesAll, register, waitForBodies } from '../../tests/e2e/src/messenger/flows';
import { Messenger } from '../../tests/e2e/src/messenger/instance';
import { pageInvoke, type Screen } from '../../tests/e2e/src/messenger/screen';
import { endBench, runBench, startBench } from '../common/benchRun.mts';
import { threadCpuMs } from '../common/processTree.mts';
import { countSyncCalls } from '../common/syncCalls.mts';
import { CpuTally, cpuBreakdown, typeRealKeys } from './catch_up.mts';
import { groupReferenceMs } from './groupReference.mts';

const MEMBERS = Number(process.env.BENCH_BURST_MEMBERS ?? 50);
const LINES = Number(process.env.BENCH_BURST_LINES ?? 20);
const RUNS = Number(process.env.BENCH_BURST_RUNS ?? 2);
/** Real keys typed during each burst, one each 100 ms once the one before was painted. */
const KEYS = Number(process.env.BENCH_BURST_KEYS ?? 60);
const TITLE = 'Burst';
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Installed before sign-in: the time each group line reaches the page's socket.
const SOCKET_TAP = `
const w = window;
if (w.__burstSocketTap) return true;
const tap = { measuring: false, groupId: '', arrivals: [] };
w.__burstSocketTap = tap;
const Native = w.WebSocket;
w.WebSocket = function (url, protocols) {
  const socket = protocols === undefined ? new Native(url) : new Native(url, protocols);
  // added before the page's own handler: it runs first
  socket.addEventListener('message', (event) => {
    if (!tap.measuring || typeof event.data !== 'string' || !event.data.includes('"message.incoming"') || !event.data.includes(tap.groupId)) return;
    tap.arrivals.push(performance.now());
  });
  return socket;
};
w.WebSocket.prototype = Native.prototype;
for (const key of ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED']) w.WebSocket[key] = Native[key];
return true;`;

// Installed before each burst: the page's steps (web/src/chat/catchUpTiming.ts, where a line
// merged into the state counts as "merge": the time the count reaches the burst's is when the
// state held every line), the changes of the message list, painted frames, and the page thread's
// busy stretches (a timer due every 5 ms). `shadows` false lays a rule without box shadows over
// the page.
const BURST_TAP = `
const [groupId, shadows, expected] = arguments;
const w = window;
const socketTap = w.__burstSocketTap;
socketTap.groupId = groupId;
socketTap.arrivals = [];
socketTap.measuring = true;
const tap = { measuring: true, allMergedAt: 0, mutations: [], frames: [], longestTask: 0, busyMs: 0, lastTick: 0, long: [] };
// the page adds each step's time here; the merges are counted by hand
let merged = 0;
const merge = { ms: 0 };
Object.defineProperty(merge, 'n', {
  enumerable: true,
  get: () => merged,
  set: (n) => {
    merged = n;
    if (merged >= expected && tap.allMergedAt === 0) tap.allMergedAt = performance.now();
  },
});
w.__catchUpTiming = { merge };
const old = w.__burstTap;
if (old) { old.measuring = false; old.observer.disconnect(); clearInterval(old.ticker); }
let style = document.getElementById('bench-no-shadow');
if (!shadows && !style) {
  style = document.createElement('style');
  style.id = 'bench-no-shadow';
  style.textContent = '*, *::before, *::after { box-shadow: none !important; }';
  document.head.appendChild(style);
}
if (shadows && style) style.remove();
w.__burstTap = tap;
const log = document.querySelector('[role=log][aria-label=Messages]');
if (!log) throw new Error('no message list');
tap.observer = new MutationObserver(() => { if (tap.measuring) tap.mutations.push(performance.now()); });
tap.observer.observe(log, { childList: true, subtree: true, attributes: true, characterData: true });
const frame = (now) => {
  if (!tap.measuring) return;
  tap.frames.push(now);
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
tap.ticker = setInterval(() => {
  const now = performance.now();
  if (tap.lastTick > 0) {
    const gap = now - tap.lastTick;
    tap.longestTask = Math.max(tap.longestTask, gap);
    if (gap > 5) tap.busyMs += gap - 5;
    if (gap > 33 && tap.measuring) tap.long.push({ from: tap.lastTick, to: now });
  }
  tap.lastTick = now;
}, 5);
return performance.timeOrigin;`;

// Whether the burst is over: every line stored and merged into the state, a change of the list
// after that (its render) and the frame after that change painted. Answers the times (page
// clock, ms) and stops the tap once over.
const STATE = `
const w = window;
const tap = w.__burstTap;
const arrivals = w.__burstSocketTap.arrivals;
const allStoredAt = tap.allMergedAt;
const rendered = allStoredAt > 0 ? tap.mutations.find((m) => m >= allStoredAt) : undefined;
// the frame after the one that rendered the change: the change is on the screen by then
const painted = rendered === undefined ? undefined : tap.frames.filter((f) => f > rendered)[1];
const done = painted !== undefined;
if (done) {
  tap.measuring = false;
  w.__burstSocketTap.measuring = false;
  tap.observer.disconnect();
  clearInterval(tap.ticker);
}
let longestFrameGap = 0;
for (let i = 1; i < tap.frames.length; i++) longestFrameGap = Math.max(longestFrameGap, tap.frames[i] - tap.frames[i - 1]);
const steps = {};
for (const [name, one] of Object.entries(w.__catchUpTiming ?? {})) steps[name] = { n: one.n, ms: one.ms };
return { done, merged: steps.merge ? steps.merge.n : 0, arrivals: arrivals.length, firstArrival: arrivals[0] ?? 0, lastArrival: arrivals[arrivals.length - 1] ?? 0,
  allStoredAt, rendered: rendered ?? 0, painted: painted ?? 0, steps,
  renders: tap.mutations.length, frames: tap.frames.length,
  // the stretches over two frames, and how many of them held a change of the list (a render)
  long: tap.long.length, longWithRender: tap.long.filter((l) => tap.mutations.some((m) => m >= l.from && m <= l.to)).length, longestFrameGap, longestTask: tap.longestTask, busyMs: tap.busyMs };`;

interface BurstState {
  done: boolean;
  merged: number;
  arrivals: number;
  firstArrival: number;
  lastArrival: number;
  allStoredAt: number;
  rendered: number;
  painted: number;
  steps: Record<string, { n: number; ms: number }>;
  renders: number;
  frames: number;
  long: number;
  longWithRender: number;
  longestFrameGap: number;
  longestTask: number;
  busyMs: number;
}

// Walks the list upwards from its bottom, a view at a time, until it shows a line older than the
// burst's (whose body does not begin with `prefix`) or its top: each row's body, in the order
// shown. A call takes at most 40 views, inside the driver's time limit, and answers null when the
// walk goes on (the next call goes on from there).
const WALK = `
const [prefix, done] = arguments;
const log = document.querySelector('[role=log][aria-label=Messages]');
const walk = (window.__burstWalk ??= { ids: new Set(), rows: [], started: false });
const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
(async () => {
  if (!walk.started) {
    walk.started = true;
    log.scrollTop = log.scrollHeight;
    await frame();
  }
  for (let step = 0; step < 40; step++) {
    const here = Array.from(log.querySelectorAll('[data-row-id]')).map((row) => {
      const body = row.querySelector('[dir=auto]');
      return { id: row.dataset.rowId, body: body ? body.textContent : '' };
    });
    // a view overlaps the one below it: the rows above the first one known are new
    const known = here.findIndex((row) => walk.ids.has(row.id));
    const fresh = known < 0 ? here : here.slice(0, known);
    for (const row of fresh) walk.ids.add(row.id);
    walk.rows.unshift(...fresh.map((row) => row.body));
    const top = here[0];
    if (log.scrollTop <= 0 || (top && !top.body.startsWith(prefix))) {
      const rows = walk.rows;
      delete window.__burstWalk;
      log.scrollTop = log.scrollHeight;
      return rows;
    }
    log.scrollTop = Math.max(0, log.scrollTop - Math.max(100, Math.floor(log.clientHeight * 0.8)));
    await frame();
  }
  return null;
})().then(done, (e) => done(String(e)));`;

const bodyOf = (run: number, member: number, line: number) =>
  `burst ${String(run)} member ${String(member).padStart(2, '0')} line ${String(line).padStart(2, '0')}`;

/** Each burst line exactly once and each member's lines in their order; answers what is wrong, or ''. */
function orderProblems(bodies: readonly string[], run: number, members: number): string {
  const prefix = `burst ${String(run)} `;
  const mine = bodies.filter((body) => body.startsWith(prefix));
  const problems: string[] = [];
  const counts = new Map<string, number>();
  for (const body of mine) counts.set(body, (counts.get(body) ?? 0) + 1);
  for (let m = 1; m < members; m++) {
    for (let i = 0; i < LINES; i++) {
      const n = counts.get(bodyOf(run, m, i)) ?? 0;
      if (n !== 1) problems.push(`${bodyOf(run, m, i)} ${String(n)} times`);
    }
    const order = mine.filter((body) => body.startsWith(`${prefix}member ${String(m).padStart(2, '0')} `)).map((body) => Number(body.slice(-2)));
    if (order.some((line, i) => i > 0 && line < (order[i - 1] ?? 0))) problems.push(`member ${String(m)} out of order: ${order.join(',')}`);
  }
  return problems.slice(0, 6).join('; ');
}

/** The window's friends: each member asks, the window accepts in its buddy list. */
async function befriendAll(page: Screen, members: ScriptedMember[], me: Account): Promise<void> {
  for (const [i, member] of members.entries()) {
    await member.requestContact(me.username);
    await page.waitForText('Incoming (1)', 30_000);
    await page.click('button', 'Accept');
    await page.waitForText(`Friends (${String(i + 1)})`, 30_000);
  }
}

async function main(): Promise<void> {
  const { root, server } = await startBench('group-burst');
  const members: ScriptedMember[] = [];
  const app = new Messenger('bencher', join(root, 'bencher'));
  try {
    const me = { username: 'bencher', displayName: 'Bencher', password: 'bench-password-1' };
    const page = await app.start();
    await page.session.execute(SOCKET_TAP);
    await register(page, server.baseUrl, me);
    for (let i = 1; i < MEMBERS; i++) members.push(new ScriptedMember(`member${String(i)}`, server.baseUrl, join(root, `member${String(i)}`)));
    for (let from = 0; from < members.length; from += 10) {
      await Promise.all(members.slice(from, from + 10).map((member, k) => member.register(`Member ${String(from + k + 1)}`)));
    }
    await befriendAll(page, members, me);
    const [first] = members;
    if (!first) throw new Error('no members');
    const bencherId = await first.userIdOf(me.username);
    await createGroup(
      page,
      TITLE,
      members.map((m, i) => ({ username: m.username, displayName: `Member ${String(i + 1)}`, password: '' })),
    ).catch((error: unknown) => {
      // the dialog can go away between finding and reading it; the line below tells
      if (!String(error).includes('stale element')) throw error;
    });
    await page.waitForText(`Group “${TITLE}” created`, 120_000);
    const groupId = (await pageInvoke<string[]>(page, 'crypto_group_list_local_ids', {}))[0] ?? '';
    if (groupId === '') throw new Error('the group has no local state');
    const epoch = (await pageInvoke<{ groupEpoch: number }>(page, 'crypto_group_get_state', { conversationId: groupId })).groupEpoch;
    // every member's sender key reaches the window, and one line of each shows that it opens
    for (const member of members) await member.sendDistribution(groupId, bencherId, { epoch: String(epoch) });
    await openGroup(page, TITLE);
    const warmUps = members.map((_, i) => `warm-up of member ${String(i + 1)}`);
    await Promise.all(members.map((member, i) => member.sendGroupText(groupId, warmUps[i] ?? '')));
    await waitForBodies(page, includesAll(warmUps), 'the window to read every member', 120_000);
    const expected = (MEMBERS - 1) * LINES;
    console.log(
      `group of ${String(MEMBERS)}: ${String(MEMBERS - 1)} scripted members send ${String(LINES)} lines each at once into the open window (${String(expected)} lines)`,
    );

    for (let run = 1; run <= RUNS; run++) {
      const shadows = run % 2 === 1;
      const sealed = await Promise.all(
        members.map(async (member, m) => {
          const lines: { ciphertextB64: string; groupEpoch: number }[] = [];
          for (let i = 0; i < LINES; i++) lines.push(await member.sealGroupText(groupId, bodyOf(run, m + 1, i)));
          return lines;
        }),
      );
      await sleep(1_000);
      const timeOrigin = await page.session.execute<number>(BURST_TAP, [groupId, shadows, expected]);
      const program = app.desktopPid() ?? 0;
      const flushes = countSyncCalls([program]);
      const cpu = new CpuTally(() => threadCpuMs(app.desktopPid() ?? 0));
      const keys = await typeRealKeys(page, KEYS);
      await sleep(300);
      const acks: number[] = [];
      const sent = Date.now();
      const state = await cpu.over(async () => {
        await Promise.all(
          members.map((member, m) =>
            Promise.all((sealed[m] ?? []).map((one) => member.sendGroupSealed(groupId, one).then(() => acks.push(Date.now())))),
          ),
        );
        const deadline = Date.now() + 180_000;
        for (;;) {
          const now = await page.session.execute<BurstState>(STATE);
          if (now.done) return now;
          if (Date.now() > deadline) throw new Error(`the burst did not end: ${JSON.stringify(now)}`);
          await sleep(50);
        }
      });
      const flushed = await flushes.stop();
      const epochOf = (pageMs: number) => timeOrigin + pageMs;
      const lastAck = Math.max(...acks);
      const firstReach = Math.min(epochOf(state.firstArrival), ...acks);
      const end = epochOf(state.painted);
      const afterLast = end - lastAck;
      const whole = end - firstReach;
      const real = await keys.result(firstReach, end);
      console.error(`bench: burst ${String(run)} ${JSON.stringify({ ...state, sentToLastAck: lastAck - sent })}`);

      let walked: string[] | string | null = null;
      while (walked === null) walked = await page.session.executeAsync<string[] | string | null>(WALK, [`burst ${String(run)} `]);
      if (typeof walked === 'string') throw new Error(`walking the list: ${walked}`);
      // the stored lines in the order the window shows them: by their time, then their id
      const storedBodies = (await pageInvoke<{ id: string; payload: string }[]>(page, 'local_store_list_messages', { conversationId: groupId }))
        .map((record) => {
          try {
            const payload = JSON.parse(record.payload) as { body?: unknown; ts?: unknown };
            return { id: record.id, ts: Number(payload.ts), body: String(payload.body ?? '') };
          } catch {
            return { id: record.id, ts: 0, body: '' };
          }
        })
        .sort((a, b) => a.ts - b.ts || a.id.localeCompare(b.id))
        .map((line) => line.body);
      const shownProblems = orderProblems(walked, run, MEMBERS);
      const storedProblems = orderProblems(storedBodies, run, MEMBERS);

      const referenceCpu = new CpuTally(() => threadCpuMs(app.desktopPid() ?? 0));
      const referenceMs = await groupReferenceMs(page, first, groupId, expected, referenceCpu);
      const per = (ms: number) => (ms / expected).toFixed(2);
      const ratio = whole / referenceMs;
      console.log(`burst ${String(run)}, ${shadows ? 'the window as it is' : 'box shadows turned off'}:`);
      console.log(
        `  first line at the socket to all ${String(expected)} shown / the same group decrypt and store commands back to back: ${whole.toFixed(0)} ms vs ${referenceMs.toFixed(0)} ms = ${ratio.toFixed(2)}x (at most 2x: ${ratio <= 2 ? 'ok' : 'OVER'})`,
      );
      console.log(
        `  all shown ${afterLast.toFixed(0)} ms after the last line reached the socket (at most 2,000 ms, 2 ms per line: ${afterLast <= 2000 ? 'ok' : 'OVER'}); the server relayed them in ${(lastAck - firstReach).toFixed(0)} ms, ${per(whole)} ms per line from the first at the socket to the last shown`,
      );
      console.log(
        real.count === 0
          ? '  no real key was sent during the burst'
          : `  longest key to painted character during the burst: ${real.longestMs.toFixed(0)} ms (at most 50 ms: ${real.longestMs <= 50 ? 'ok' : 'OVER'}); p95 ${real.p95Ms.toFixed(0)} ms over ${String(real.count)} keys; ${real.idleMs.toFixed(0)} ms after it`,
      );
      console.log(
        `  exactly once and in order: shown ${shownProblems === '' ? 'ok' : `WRONG (${shownProblems})`}, stored ${storedProblems === '' ? 'ok' : `WRONG (${storedProblems})`}`,
      );
      console.log(`  per line: ${per(whole)} ms in all; the page thread busy ${per(state.busyMs)} ms (longest stretch ${state.longestTask.toFixed(0)} ms, longest gap between painted frames ${state.longestFrameGap.toFixed(0)} ms)`);
      console.log(`  calls flushing files to disk by the program: ${String(flushed.total)} (${(flushed.total / expected).toFixed(2)} per line; ${JSON.stringify(flushed.byCall)})`);
      console.log(
        `  the page's steps (calls, ms per line in flight, up to 16 lines at once): ${Object.entries(state.steps)
          .map(([step, one]) => `${step} ${String(one.n)}, ${per(one.ms)}`)
          .join('; ')}`,
      );
      console.log(`  renders of the list: ${String(state.renders)} changes over ${String(state.frames)} painted frames; ${String(state.long)} stretches of the page thread over 33 ms, ${String(state.longWithRender)} of them with a render of the list; the last line stored and merged ${(state.painted - state.allStoredAt).toFixed(0)} ms before the end`);
      for (const line of cpuBreakdown(cpu, referenceCpu, expected)) console.log(line);
      if (shownProblems !== '' || storedProblems !== '') process.exitCode = 1;
    }
  } finally {
    await endBench({ root, server }, [...members, app]);
  }
}

runBench(main);
