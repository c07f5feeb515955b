// Delivery benchmark: Enter in Alice's composer to the line painted in Bob's open conversation,
// two real windows (own HOME, bus and keyring each) against the test server, with the floor of
// the same work without any page measured in the same run (native_floor.mts: two headless
// harnesses seal, send over the socket as the page does, relay, open, store, commit).
// Printed:
//   1. delivery: median and p95 over BENCH_LINES lines (default 60) sent BENCH_GAP_MS (700) apart,
//      against the floor's median; the split (Enter to Alice's socket send, her pending line
//      painted, the relay, Bob's socket to his line in the document, to its paint) and the calls
//      per line to each side's keyring (its Secret Service on the installation's private bus, read
//      with dbus-monitor: each opening of the store through the bridge confirms the store key there);
//      The split on each side also comes from the page's own note of every native command
//      (`__commandTrace`): Alice's active-device question and seal, Bob's opening and storing;
//      BENCH_TRACE=1 prints each line's timeline on both sides.
//   2. a repaint of Bob's message list: the web process's main thread per frame while the list
//      moves by one pixel a frame, beyond the same thread's time over as many idle frames, and
//      the same with the bubbles' shadows switched off (their share);
//   3. a catch-up: BENCH_CATCH_UP lines (default 100) sent while Bob's window is offline, from
//      his first sync request to the last line in his document, with his keyring calls per line.
// The machine's load average is printed beside the figures. Run by bench/delivery/run inside
// scripts/with-test-env.
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { createInterface } from 'node:readline';
import { join } from 'node:path';

import { openChat, registerFriends, sendLine, waitForBodies } from '../../tests/e2e/src/messenger/flows';
import { Messenger } from '../../tests/e2e/src/messenger/instance';
import { alice, bob } from '../../tests/e2e/src/messenger/people';
import type { Screen } from '../../tests/e2e/src/messenger/screen';
import { removeBenchFolder, runBench, startBench } from '../common/benchRun.mts';
import { median, percentile } from '../common/median.mts';
import { descendants, threadSchedMs } from '../common/processTree.mts';
import { floorLines } from './native_floor.mts';
import { EXTRA_STYLE, HOLD, IDLE_FRAMES, PROBE, type ProbeReading, TAKE, WIGGLE } from './page_probe.mts';

const LINES = Number(process.env.BENCH_LINES ?? 60);
const GAP_MS = Number(process.env.BENCH_GAP_MS ?? 700);
const CATCH_UP = Number(process.env.BENCH_CATCH_UP ?? 100);
const REPAINT_FRAMES = Number(process.env.BENCH_REPAINT_FRAMES ?? 120);
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
// NaN: not measured (a build whose page keeps no trace of its native commands)
const ms = (value: number) => (Number.isNaN(value) ? '—' : value.toFixed(1));
const load = () => loadavg().map((l) => l.toFixed(1)).join(' / ');

interface LineTimes {
  totalMs: number;
  enterToSendMs: number;
  pendingPaintedMs: number;
  relayMs: number;
  socketToDocumentMs: number;
  documentToPaintedMs: number;
  // Alice's side, by the page's native commands: Enter to the first one, the active-device
  // question (a REST call) and the seal, and the later of their answers to the socket send
  firstCommandMs: number;
  /** The frame drawn after Enter (the composer cleared) done. */
  enterFrameMs: number;
  activeDeviceMs: number;
  sealMs: number;
  answersToSendMs: number;
  // Bob's side: his socket to the opening asked, the opening, the storing, stored to the document
  toOpenMs: number;
  openMs: number;
  storeMs: number;
  storedToDocumentMs: number;
}

/** The first round trip of a native command in a page's trace from `from` on: [asked, answered]. */
function roundTrip(trace: [number, string][], command: string, from: number): [number, number] {
  const asked = trace.find(([t, label]) => label === `> ${command}` && t >= from)?.[0] ?? Number.NaN;
  const answered = trace.find(([t, label]) => label === `< ${command}` && t >= asked)?.[0] ?? Number.NaN;
  return [asked, answered];
}

/** A page's trace as one line of moments after `origin` (BENCH_TRACE). */
const timeline = (trace: [number, string][], origin: number) =>
  trace.map(([t, label]) => `${ms(t - origin)} ${label}`).join(' | ');

const take = (page: Screen) => page.session.execute<ProbeReading>(TAKE);

/**
 * The method calls to the Secret Service on an installation's private bus, each with the moment
 * it was seen (ms since the epoch), by interface and member.
 */
function watchKeyring(app: Messenger): { calls: [number, string][]; stop: () => void } {
  const calls: [number, string][] = [];
  const monitor = spawn('dbus-monitor', ['--address', app.busAddress().trim(), "type='method_call',path_namespace='/org/freedesktop/secrets'"], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  createInterface({ input: monitor.stdout }).on('line', (line) => {
    if (!line.startsWith('method call')) return;
    const member = /interface=([\w.]+); member=(\w+)/.exec(line);
    calls.push([Date.now(), member ? `${(member[1] ?? '').replace(/^org\.freedesktop\.(Secret\.)?/, '')}.${member[2] ?? ''}` : 'call']);
  });
  return { calls, stop: () => monitor.kill() };
}

/** Calls per line by name, the most frequent first. */
function perLine(calls: [number, string][], lines: number): string {
  const counts = new Map<string, number>();
  for (const [, name] of calls) counts.set(name, (counts.get(name) ?? 0) + 1);
  const top = [...counts].sort((a, b) => b[1] - a[1]);
  return `${(calls.length / lines).toFixed(2)}${top.length > 0 ? ` (${top.map(([name, n]) => `${name} ${(n / lines).toFixed(2)}`).join(', ')})` : ''}`;
}

const within = (calls: [number, string][], from: number, to: number) => calls.filter(([t]) => t >= from && t <= to);

/** One line typed into Alice's composer and sent with Enter, timed until Bob's window painted it. */
async function deliverOne(sender: Screen, receiver: Screen, body: string): Promise<{ times: LineTimes; from: number; to: number }> {
  await sender.fill('Message composer', body);
  await take(sender);
  await take(receiver);
  await sender.pressEnter('Message composer');
  let seen: { inDocument: number; painted: number } | undefined;
  await receiver.waitUntil(`"${body}" painted in Bob's window`, async () => {
    seen = (await receiver.session.execute<ProbeReading['seen']>('return Object.fromEntries(window.__delivery.seen);'))[body];
    return seen !== undefined && seen.painted > 0;
  }, 20_000);
  const a = await take(sender);
  const b = await take(receiver);
  const pending = a.seen[body];
  const enter = a.enter.at(-1) ?? Number.NaN;
  const sent = a.sends.at(-1) ?? Number.NaN;
  const arrived = b.incoming.filter((t) => t <= (seen?.inDocument ?? 0)).at(-1) ?? Number.NaN;
  const firstCommand = a.trace.find(([t, label]) => label.startsWith('> ') && t >= enter)?.[0] ?? Number.NaN;
  const activeDevice = roundTrip(a.trace, 'api_http_request', enter);
  const seal = roundTrip(a.trace, 'crypto_seal_message', enter);
  const open = roundTrip(b.trace, 'crypto_open_message', arrived);
  const store = roundTrip(b.trace, 'local_store_put_message', open[1]);
  if (process.env.BENCH_TRACE) {
    console.log(`  Alice, ${body}: ${timeline(a.trace, enter)}`);
    console.log(`  Bob, ${body}: ${timeline(b.trace, enter)}`);
  }
  return {
    times: {
      totalMs: (seen?.painted ?? Number.NaN) - enter,
      enterToSendMs: sent - enter,
      pendingPaintedMs: (pending?.painted ?? Number.NaN) - enter,
      relayMs: arrived - sent,
      socketToDocumentMs: (seen?.inDocument ?? Number.NaN) - arrived,
      documentToPaintedMs: (seen?.painted ?? Number.NaN) - (seen?.inDocument ?? Number.NaN),
      firstCommandMs: firstCommand - enter,
      enterFrameMs: (a.trace.find(([t, label]) => label === 'Enter painted' && t >= enter)?.[0] ?? Number.NaN) - enter,
      activeDeviceMs: activeDevice[1] - activeDevice[0],
      sealMs: seal[1] - seal[0],
      answersToSendMs: sent - Math.max(activeDevice[1], seal[1]),
      toOpenMs: open[0] - arrived,
      openMs: open[1] - open[0],
      storeMs: store[1] - store[0],
      storedToDocumentMs: (seen?.inDocument ?? Number.NaN) - store[1],
    },
    from: enter,
    to: seen?.painted ?? Number.NaN,
  };
}

/** The web process's main thread, in ms on a CPU, over one run of `work`. */
async function webMainMs(app: Messenger, work: () => Promise<unknown>): Promise<number> {
  const pid = app.desktopPid();
  if (pid === null) throw new Error('the window has no process');
  const main = 'WebKitWebProces/WebKitWebProces';
  const webPid = descendants(pid).find((one) => threadSchedMs(one).has(main) && one !== pid) ?? pid;
  const before = threadSchedMs(webPid).get(main)?.runMs ?? 0;
  await work();
  return (threadSchedMs(webPid).get(main)?.runMs ?? 0) - before;
}

/** Per repainted frame: the main thread's time while the list moves, beyond idle frames. */
async function repaintMs(app: Messenger, page: Screen, frames: number): Promise<{ perFrame: number; moving: number; idle: number }> {
  let movable = false;
  const moving = await webMainMs(app, async () => {
    movable = await page.session.executeAsync<boolean>(WIGGLE, [frames]);
  });
  if (!movable) throw new Error('the message list holds too few lines to move (BENCH_LINES fills it from about 12)');
  const idle = await webMainMs(app, () => page.session.executeAsync(IDLE_FRAMES, [frames]));
  return { perFrame: (moving - idle) / frames, moving: moving / frames, idle: idle / frames };
}

runBench(async () => {
  const { root, server } = await startBench('delivery');
  const aliceApp = new Messenger('delivery-alice', join(root, 'alice'));
  const bobApp = new Messenger('delivery-bob', join(root, 'bob'));
  try {
    console.log(`load average at the start (1 / 5 / 15 min): ${load()} on ${String(cpus().length)} CPUs`);
    const [alicePage, bobPage] = await Promise.all([aliceApp.start(), bobApp.start()]);
    await Promise.all([alicePage.session.execute(PROBE), bobPage.session.execute(PROBE)]);
    await registerFriends(server.baseUrl, alicePage, alice, bobPage, bob);
    await openChat(alicePage, bob);
    await openChat(bobPage, alice);
    // the first line of a new pair carries the handshake: sent, not timed
    await deliverOne(alicePage, bobPage, 'delivery warm-up');
    // BENCH_PAGE_CSS: a style sheet added to both pages for the lines (a trial of a look)
    if (process.env.BENCH_PAGE_CSS) for (const page of [alicePage, bobPage]) await page.session.execute(EXTRA_STYLE, [process.env.BENCH_PAGE_CSS]);
    const aliceKeyring = watchKeyring(aliceApp);
    const bobKeyring = watchKeyring(bobApp);

    const floor = await floorLines(server.baseUrl, root, LINES, GAP_MS);
    const rounds: LineTimes[] = [];
    const aliceCalls: [number, string][] = [];
    const bobCalls: [number, string][] = [];
    for (let i = 0; i < LINES; i++) {
      const one = await deliverOne(alicePage, bobPage, `delivery ${String(i).padStart(3, '0')}`);
      rounds.push(one.times);
      // the monitor prints a call a moment after it was made
      await sleep(GAP_MS);
      aliceCalls.push(...within(aliceKeyring.calls, one.from, one.to + 50));
      bobCalls.push(...within(bobKeyring.calls, one.from, one.to + 50));
    }
    const loadAfterDelivery = load();
    const pick = (key: keyof LineTimes) => median(rounds.map((r) => r[key]));
    const floorMedian = median(floor.map((f) => f.totalMs));
    const total = rounds.map((r) => r.totalMs);
    console.log(`\ndelivery, Enter in Alice's composer to the line painted in Bob's window (${String(LINES)} lines ${String(GAP_MS)} ms apart):`);
    console.log(`  median ${ms(median(total))} ms, p95 ${ms(percentile(total, 95))} ms; floor median ${ms(floorMedian)} ms; ratio ${(median(total) / floorMedian).toFixed(1)}x (goal: at most 4x, p95 at most 50 ms)`);
    console.log(`  split (medians): Enter to Alice's socket send ${ms(pick('enterToSendMs'))} ms (her pending line painted at ${ms(pick('pendingPaintedMs'))} ms); ` +
      `relay ${ms(pick('relayMs'))} ms; Bob's socket to his line in the document ${ms(pick('socketToDocumentMs'))} ms; to painted ${ms(pick('documentToPaintedMs'))} ms`);
    console.log(`  Alice (medians): Enter to her first native command ${ms(pick('firstCommandMs'))} ms, to the frame after it painted ${ms(pick('enterFrameMs'))} ms (answers wait for it); the active-device question (REST) ${ms(pick('activeDeviceMs'))} ms and the seal ${ms(pick('sealMs'))} ms, asked together; the later answer to the socket send ${ms(pick('answersToSendMs'))} ms`);
    console.log(`  Bob (medians): his socket to the opening asked ${ms(pick('toOpenMs'))} ms; the opening ${ms(pick('openMs'))} ms; storing the line ${ms(pick('storeMs'))} ms; stored to in the document ${ms(pick('storedToDocumentMs'))} ms`);
    const f = (key: keyof (typeof floor)[number]) => ms(median(floor.map((one) => one[key])));
    console.log(`  floor split (medians): seal ${f('sealMs')}, relay ${f('relayMs')}, open ${f('openMs')}, store ${f('storeMs')}, commit ${f('commitMs')} ms`);
    console.log(`  keyring calls per line: Alice ${perLine(aliceCalls, LINES)}; Bob ${perLine(bobCalls, LINES)}`);
    console.log(`  load average after the lines: ${loadAfterDelivery}`);

    const shown = await repaintMs(bobApp, bobPage, REPAINT_FRAMES);
    await bobPage.session.execute(EXTRA_STYLE, ['* { box-shadow: none !important; } .tessarin-bubble::before { display: none !important; }']);
    const bare = await repaintMs(bobApp, bobPage, REPAINT_FRAMES);
    await bobPage.session.execute(EXTRA_STYLE, [null]);
    console.log(`\nrepaint of Bob's message list (${String(REPAINT_FRAMES)} frames, the list moved by one pixel each), web process main thread per frame:`);
    console.log(`  ${ms(shown.perFrame)} ms beyond idle (moving ${ms(shown.moving)}, idle ${ms(shown.idle)}); without the bubbles' shadows ${ms(bare.perFrame)} ms (goal: at most 8 ms)`);
    // BENCH_SHOTS names a folder for pictures of Bob's list in two themes, as shipped and with the
    // bubbles' shadow drawn as a plain box shadow (to compare the two looks)
    const shots = process.env.BENCH_SHOTS;
    if (shots) {
      mkdirSync(shots, { recursive: true });
      const plain = '.tessarin-bubble { box-shadow: var(--tessarin-shadow); } .tessarin-bubble::before { display: none; }';
      for (const theme of ['light', 'dark', 'black', 'classic-blue']) {
        await bobPage.session.execute(`document.documentElement.setAttribute('data-theme', arguments[0]);`, [theme]);
        for (const [name, css] of [['shipped', null], ['box-shadow', plain]] as const) {
          await bobPage.session.execute(EXTRA_STYLE, [css]);
          await sleep(300);
          writeFileSync(join(shots, `${theme}-${name}.png`), await bobPage.session.screenshot());
        }
      }
      await bobPage.session.execute(EXTRA_STYLE, [null]);
      await bobPage.session.execute(`document.documentElement.setAttribute('data-theme', 'light');`);
    }
    // BENCH_REPAINT_TRIALS names a file of style sheets, one a line, each measured the same way
    for (const css of (process.env.BENCH_REPAINT_TRIALS ? readFileSync(process.env.BENCH_REPAINT_TRIALS, 'utf8') : '').split('\n').filter(Boolean)) {
      await bobPage.session.execute(EXTRA_STYLE, [css]);
      console.log(`  with ${css}: ${ms((await repaintMs(bobApp, bobPage, REPAINT_FRAMES)).perFrame)} ms`);
      await bobPage.session.execute(EXTRA_STYLE, [null]);
    }

    // a catch-up: Bob offline while Alice sends, then back
    await bobPage.session.execute(HOLD, [true]);
    await sleep(500);
    const wanted: string[] = [];
    for (let i = 0; i < CATCH_UP; i++) {
      const body = `delivery catch-up ${String(i).padStart(4, '0')}`;
      wanted.push(body);
      await sendLine(alicePage, body);
    }
    await alicePage.waitUntil('every catch-up line to be acknowledged', async () => {
      const lines = await alicePage.messageLines();
      return wanted.every((body) => lines.some((line) => line.body === body && line.footer.includes('Sent')));
    }, 120_000);
    await take(bobPage);
    await bobPage.session.execute(HOLD, [false]);
    await waitForBodies(bobPage, (bodies) => wanted.every((w) => bodies.includes(w)), 'Bob to catch up', 180_000);
    const caught = await take(bobPage);
    const firstSync = caught.syncs[0] ?? Number.NaN;
    const last = Math.max(...wanted.map((w) => caught.seen[w]?.inDocument ?? Number.NaN));
    await sleep(200);
    const during = within(bobKeyring.calls, firstSync, last);
    console.log(`\ncatch-up of ${String(CATCH_UP)} lines, Bob's first sync request to the last line in his document: ${ms(last - firstSync)} ms, ${ms((last - firstSync) / CATCH_UP)} ms per line`);
    console.log(`  Bob's keyring calls per line: ${perLine(during, CATCH_UP)}`);
    aliceKeyring.stop();
    bobKeyring.stop();
    console.log(`\nload average at the end: ${load()}`);
  } finally {
    await Promise.allSettled([aliceApp.stop(), bobApp.stop()]);
    await server.stop();
    removeBenchFolder(root);
  }
});
