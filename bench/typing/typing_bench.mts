// Typing benchmark: real key events (XTest, through the X server as a keyboard's) typed into the
// messenger's composer and its "Add by username" field, and into a bare WebKitGTK window
// holding one text area (typing_floor.cpp), in interleaved rounds. Each key is timed from the
// moment it is sent to the moment the X server sees the text box's pixels change
// (tests/e2e/tools/x_keys.cpp); a probe in each page notes when the page saw the key, to tell whether
// a difference lies before the page or in it. Printed, quiet and with six busy loops started
// here: the p95 over all keys of each box against the floor's in the same run, with the spread
// of the rounds' p95 ratios; a burst of 43 keys typed 12 ms apart, to the last character
// painted; and whether a click right behind queued keys waits for them (keys and clicks are
// handled in the order they were made). Beside each box's figures, what its program's threads
// spent per key over the timed rounds, on a CPU and waiting for one (the scheduler's counts),
// and the same beyond what the program spends while nobody types.
// The conversation typed into holds BENCH_HISTORY (default 300) stored lines.
// Run by bench/typing/run inside scripts/with-test-env. BENCH_ROUNDS (default 3) rounds of
// BENCH_KEYS (default 40) keys per box and load; BENCH_LOADS=quiet,busy; BENCH_FLOOR_CPU=0 leaves
// out the second floor, which paints on the CPU as the messenger does (the painting policy's share).
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { openChat, register } from '../../tests/e2e/src/messenger/flows';
import { Messenger } from '../../tests/e2e/src/messenger/instance';
import { removeBenchFolder, runBench, startBench } from '../common/benchRun.mts';
import { median, percentile } from '../common/median.mts';
import { addSchedSince, descendants, type SchedMs, threadSchedMs } from '../common/processTree.mts';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const KEYS = Number(process.env.BENCH_KEYS ?? 40);
const LOADS = (process.env.BENCH_LOADS ?? 'quiet,busy').split(',');
const BUSY_LOOPS = 6;
const BURSTS = Number(process.env.BENCH_BURSTS ?? 3);
const HISTORY = Number(process.env.BENCH_HISTORY ?? 300);
const FLOOR_TOOL = process.env.TESSARIN_TYPING_FLOOR ?? '';
const KEY_TOOL = process.env.TESSARIN_X_KEYS ?? '';
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// In each page: when it saw each key (keydown, input) and its next animation frame, in ms since
// the epoch (the page's clock counts whole milliseconds in this web view).
const PROBE = `(() => {
  const w = window;
  if (w.__typingProbe) return;
  const log = [];
  w.__typingProbe = log;
  const now = () => performance.timeOrigin + performance.now();
  let entry = null;
  document.addEventListener('keydown', () => { entry = { keydown: now(), input: 0, frame: 0 }; log.push(entry); }, true);
  document.addEventListener('input', () => {
    const seen = entry;
    if (!seen) return;
    seen.input = now();
    requestAnimationFrame(() => {
      seen.frame = now();
      if (w.__typingReport) setTimeout(() => w.__typingReport(seen), 0);
    });
  }, true);
})();`;

interface ProbeEntry {
  keydown: number;
  input: number;
  frame: number;
}
interface KeyTime {
  sentEpoch: number;
  paintMs: number;
  /** Pixels of the window repainted from the key to its character. */
  area: number;
  toInputMs: number;
  inputToFrameMs: number;
}
interface Box {
  name: string;
  window: string;
  rect: string;
  /** Empties what the page noted so far and answers it. */
  takeProbe: () => Promise<ProbeEntry[]>;
  /** The program the box lives in (its processes are read for their CPU per key). */
  pid: () => number;
}

function keyTool(args: string[]): string {
  return execFileSync(KEY_TOOL, args, { encoding: 'utf8', timeout: 120_000 });
}

// A text of letters and spaces as a person types (no Enter: that would send).
const textOf = (n: number, seed: number) =>
  Array.from({ length: n }, (_, i) => ((i + seed) % 7 === 6 ? ' ' : String.fromCharCode(97 + ((i * 5 + seed) % 26)))).join('');

// Per box, what each thread of its program spent over the timed rounds (sched) and for how many keys.
interface Spent {
  keys: number;
  /** The wall time of the rounds read. */
  wallMs: number;
  sched: Map<string, SchedMs>;
}
const spentByBox = new Map<string, Spent>();
// Per box, what its program's threads spend in a second while nobody types (read before the rounds).
const idleByBox = new Map<string, Map<string, SchedMs>>();

// The least of three one-second readings per thread: a reading that caught the program's own
// occasional work (a timer, a collection) would make its idle rate too high.
async function readIdle(box: Box): Promise<void> {
  const rates = new Map<string, SchedMs>();
  for (let i = 0; i < 3; i++) {
    const before = threadSchedMs(box.pid());
    await sleep(1_000);
    const spent = new Map<string, SchedMs>();
    addSchedSince(spent, before, threadSchedMs(box.pid()));
    for (const [name, t] of spent) {
      const least = rates.get(name);
      rates.set(name, least === undefined ? t : { runMs: Math.min(least.runMs, t.runMs), waitMs: Math.min(least.waitMs, t.waitMs) });
    }
  }
  idleByBox.set(box.name, rates);
}

async function typeRound(box: Box, round: number, measured = false): Promise<KeyTime[]> {
  await box.takeProbe();
  const schedBefore = measured ? threadSchedMs(box.pid()) : null;
  const started = performance.now();
  const out = keyTool(['--window', box.window, '--rect', box.rect, '--text', textOf(KEYS, round), '--clear', '1', '--focus-click', '1']);
  if (schedBefore !== null) {
    const spent = spentByBox.get(box.name) ?? { keys: 0, wallMs: 0, sched: new Map<string, SchedMs>() };
    addSchedSince(spent.sched, schedBefore, threadSchedMs(box.pid()));
    spent.keys += KEYS;
    spent.wallMs += performance.now() - started;
    spentByBox.set(box.name, spent);
  }
  await sleep(300);
  const probe = (await box.takeProbe()).filter((e) => e.input > 0);
  // the clear's two keys (Ctrl+A makes no input; BackSpace does when there was text) come first
  const typed = probe.slice(Math.max(0, probe.length - KEYS));
  const keys = out
    .split('\n')
    .filter((line) => line.startsWith('key '))
    .map((line) => line.split(' ').map(Number));
  const text = textOf(KEYS, round);
  for (const [, i = 0, , paintMs = 0] of keys) {
    if (paintMs < 0) console.error(`bench: ${box.name}, round ${String(round)}: key ${String(i)} (${JSON.stringify(text[i])} after ${JSON.stringify(text.slice(0, i))}) not seen painted within 2 s`);
  }
  return keys.map(([, i, sentEpoch, paintMs, area]) => {
    const seen = typed.length === keys.length ? typed[i ?? 0] : undefined;
    return {
      sentEpoch: sentEpoch ?? 0,
      paintMs: paintMs ?? -1,
      area: area ?? 0,
      toInputMs: seen ? seen.input - (sentEpoch ?? 0) : Number.NaN,
      inputToFrameMs: seen ? seen.frame - seen.input : Number.NaN,
    };
  });
}

// The threads that did most per key, each with its time on a CPU and its time waiting for one,
// and the whole program's; then the same without what the program spends while nobody types
// (its idle rate over the rounds' time, when it was read): a round's keys are typed 100 ms apart.
function schedLine(spent: Spent | undefined, idle: Map<string, SchedMs> | undefined): string {
  if (spent === undefined || spent.keys === 0) return '    CPU per key: not read';
  const perKey = (ms: number) => (ms / spent.keys).toFixed(2);
  const idleOf = (name: string) => ((idle?.get(name)?.runMs ?? 0) * spent.wallMs) / 1000;
  const threads = [...spent.sched].filter(([, t]) => t.runMs + t.waitMs > 0).sort((a, b) => b[1].runMs + b[1].waitMs - (a[1].runMs + a[1].waitMs));
  const all = threads.reduce((sum, [, t]) => ({ runMs: sum.runMs + t.runMs, waitMs: sum.waitMs + t.waitMs }), { runMs: 0, waitMs: 0 });
  const allIdle = threads.reduce((sum, [name]) => sum + idleOf(name), 0);
  const top = threads.slice(0, 5);
  return (
    `    CPU per key, on a CPU / waiting for one (ms): all threads ${perKey(all.runMs)} / ${perKey(all.waitMs)}; ` +
    top.map(([name, t]) => `${name} ${perKey(t.runMs)} / ${perKey(t.waitMs)}`).join('; ') +
    (idle === undefined
      ? ''
      : `\n    on a CPU per key beyond the idle rate: all threads ${perKey(all.runMs - allIdle)}; ` +
        top.map(([name, t]) => `${name} ${perKey(t.runMs - idleOf(name))}`).join('; '))
  );
}

function startBusyLoops(): ChildProcess[] {
  return Array.from({ length: BUSY_LOOPS }, () => spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
}

function stopBusyLoops(loops: ChildProcess[]): void {
  for (const loop of loops) loop.kill('SIGKILL');
}

interface Floor {
  child: ChildProcess;
  area: string;
  field: string;
  entries: ProbeEntry[];
  values: (v: { area: string; field: string }) => void;
}

async function startFloor(title: string, home: string, probeFile: string, cpuPaint: boolean): Promise<Floor> {
  // On a private session bus of its own, as each messenger installation is (instance.ts).
  const env: NodeJS.ProcessEnv = { ...process.env, HOME: home, NO_AT_BRIDGE: '1' };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const floorArgs = ['--title', title, '--width', '1100', '--height', '720', '--probe', probeFile, '--cpu-paint', cpuPaint ? '1' : '0'];
  const child = spawn('dbus-run-session', ['--', FLOOR_TOOL, ...floorArgs], { stdio: ['pipe', 'pipe', 'ignore'], env });
  const floor: Floor = { child, area: '', field: '', entries: [], values: () => undefined };
  const lines = createInterface({ input: child.stdout as NodeJS.ReadableStream });
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => {
      reject(new Error(`${title}: no ready line`));
    }, 90_000);
    lines.on('line', (line) => {
      const [kind, ...rest] = line.split(' ');
      if (kind === 'ready') {
        floor.area = rest[0] ?? '';
        floor.field = rest[1] ?? '';
        clearTimeout(timer);
        resolve();
      } else if (kind === 'probe') floor.entries.push(JSON.parse(rest.join(' ')) as ProbeEntry);
      else if (kind === 'values') floor.values(JSON.parse(rest.join(' ')) as { area: string; field: string });
    });
  });
  return floor;
}

const floorValues = (floor: Floor) =>
  new Promise<{ area: string; field: string }>((resolve) => {
    floor.values = resolve;
    floor.child.stdin?.write('dump\n');
  });

const centre = (rect: string) => {
  const [x = 0, y = 0, w = 0, h = 0] = rect.split(',').map(Number);
  return `${String(Math.round(x + w / 2))},${String(Math.round(y + h / 2))}`;
};

// The messenger installation at `root` (made by a Messenger of instance.ts) started without the
// driver, on a private session bus with its keyring unlocked, as instance.ts starts it.
function startUndriven(root: string): ChildProcess {
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: join(root, 'home'),
    XDG_DATA_HOME: join(root, 'data'),
    LOCALAPPDATA: join(root, 'data'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
    NO_AT_BRIDGE: '1',
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  delete env.GNOME_KEYRING_CONTROL;
  const inner = `set -e
eval "$(printf e2e-keyring | gnome-keyring-daemon --unlock --components=secrets --daemonize | sed 's/^/export /')"
exec "$TESSARIN_DESKTOP"`;
  return spawn('dbus-run-session', ['--', 'bash', '-c', inner], { env, stdio: 'ignore', detached: true });
}

const windowShown = (title: string): boolean =>
  execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).includes(`"${title}"`);

const fmt = (v: number) => v.toFixed(1);

async function main(): Promise<void> {
  if (!FLOOR_TOOL || !KEY_TOOL) throw new Error('TESSARIN_TYPING_FLOOR and TESSARIN_X_KEYS name the benchmark programs');
  const { root, server } = await startBench('typing');
  // The same desktop settings for every window: no blinking caret, whose blinks would be
  // changes of the text box that no key made.
  const settings = '[Settings]\ngtk-cursor-blink = false\n';
  const homes = ['typist', 'floor'].map((name) => {
    const home = name === 'typist' ? join(root, 'typist', 'home') : join(root, 'floor-home');
    mkdirSync(join(home, '.config', 'gtk-3.0'), { recursive: true });
    writeFileSync(join(home, '.config', 'gtk-3.0', 'settings.ini'), settings);
    return home;
  });
  const probeFile = join(root, 'probe.js');
  writeFileSync(probeFile, PROBE);
  const app = new Messenger('typist', join(root, 'typist'));
  const floors: Floor[] = [];
  let busy: ChildProcess[] = [];
  let running: ChildProcess | null = null;
  try {
    const me = { username: 'typist', displayName: 'Typist', password: 'bench-password-1' };
    const friend = { username: 'friend', displayName: 'Friend Side', password: 'friend-password-1' };
    const page = await app.start();
    await register(page, server.baseUrl, me);
    const made = await fetch(`${server.baseUrl}/v1/auth/register`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ ...friend, deviceName: 'Bench' }),
    }).then(async (r) => (await r.json()) as { tokens: { accessToken: string }; session: { userId: string } });
    await fetch(`${server.baseUrl}/v1/contacts/request`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${made.tokens.accessToken}` },
      body: JSON.stringify({ username: me.username }),
    });
    await page.waitForText('Incoming (1)');
    await page.click('button', 'Accept');
    await page.waitForText('Friends (1)');
    // A conversation with a history, as one typed into: 300 stored lines (a windowed list).
    const listed = await fetch(`${server.baseUrl}/v1/contacts`, { headers: { authorization: `Bearer ${made.tokens.accessToken}` } }).then(
      async (r) => (await r.json()) as { contacts: { username: string; conversationId?: string | null }[] },
    );
    const conversationId = listed.contacts.find((c) => c.username === me.username)?.conversationId ?? '';
    await page.session.executeAsync(
      `const [conversationId, count, peer, done] = arguments;
       (async () => {
         for (let i = 0; i < count; i++) {
           const ts = 1_700_000_000_000 + i * 60_000;
           const id = 'typing-' + String(i).padStart(4, '0');
           const payload = JSON.stringify({ v: 1, body: 'line ' + i + ': a few words of an earlier talk, as people write them', direction: i % 2 ? 'out' : 'in',
             clientMsgId: id, peerUserId: peer, ts, serverTs: new Date(ts).toISOString(), status: i % 2 ? 'sent' : 'received', kind: 'text' });
           await window.__TESSARIN__.invoke('local_store_put_message',
             { request: { id, conversationId, serverTs: ts, sendState: i % 2 ? 'sent' : 'received', peerUserId: peer, payload } });
         }
       })().then(() => done(null), (e) => done(String(e)));`,
      [conversationId, HISTORY, made.session.userId],
    );
    await openChat(page, friend);
    await page.waitUntil('the stored lines to show', async () => (await page.messageBodies()).length > 0, 30_000);
    const rectOf = (selector: string) =>
      page.session.execute<string>(
        `const r = document.querySelector(arguments[0]).getBoundingClientRect();
         return [r.x, r.y, r.width, r.height].map(Math.round).join(',');`,
        [selector],
      );
    const composerRect = await rectOf('textarea[aria-label="Message composer"]');
    const addRect = await rectOf('input[placeholder="Add by username"]');
    const friendRow = await page.session.execute<string>(
      `const b = Array.from(document.querySelectorAll('aside button')).find((e) => e.textContent.startsWith(arguments[0]));
       const r = b.getBoundingClientRect();
       return [r.x, r.y, r.width, r.height].map(Math.round).join(',');`,
      [friend.displayName],
    );

    // BENCH_AREA_PROBE=1: where the repainted pixels come from, with parts of the window taken
    // away one at a time, with the CPU per key of the window's threads (a diagnosis, not a figure);
    // nothing else is measured.
    if (process.env.BENCH_AREA_PROBE === '1') {
      console.log(
        await page.session.execute<string>(
          `const fixed = Array.from(document.querySelectorAll('*')).filter((e) => getComputedStyle(e).position === 'fixed').map((e) => e.tagName + '.' + e.className);
           const se = document.scrollingElement;
           return JSON.stringify({ fixed, iframes: document.querySelectorAll('iframe').length, scroll: [se.scrollHeight, se.clientHeight, se.scrollWidth, se.clientWidth] });`,
        ),
      );
      for (const selector of ['', 'iframe', 'header', '[role=status]', 'aside', 'select', '[role=log]']) {
        if (selector) await page.session.execute('for (const e of document.querySelectorAll(arguments[0])) e.style.display = "none";', [selector]);
        const rect = await rectOf('textarea[aria-label="Message composer"]');
        spentByBox.clear();
        const keys = await typeRound({ name: 'composer', window: 'Tessarin', rect, takeProbe: () => Promise.resolve([]), pid: () => app.desktopPid() ?? 0 }, 7, true);
        console.log(`area probe without ${selector || 'nothing'}: median ${String(median(keys.map((k) => k.area)))} px, p95 ${fmt(percentile(keys.map((k) => k.paintMs).filter((v) => v >= 0), 95))} ms`);
        console.log(schedLine(spentByBox.get('composer'), undefined));
        if (selector) await page.session.execute('for (const e of document.querySelectorAll(arguments[0])) e.style.display = "";', [selector]);
      }
      return;
    }
    floors.push(await startFloor('typing floor', homes[1] ?? '', probeFile, false));
    if (process.env.BENCH_FLOOR_CPU !== '0') floors.push(await startFloor('typing floor cpu', homes[1] ?? '', probeFile, true));
    const floorName = 'typing floor';
    const cpuFloorName = 'typing floor cpu';
    const lines: string[] = [];

    // Keys queued, then a click into another field right behind them: the keys belong to the
    // box they were typed into. Checked in the driven window, whose answers are slow (below).
    const orderLines: string[] = [];
    for (const load of LOADS) {
      if (load === 'busy') busy = startBusyLoops();
      const queued = textOf(20, 3);
      keyTool(['--window', 'Tessarin', '--rect', composerRect, '--text', queued, '--interval-ms', '0', '--clear', '1', '--focus-click', '1', '--click', centre(addRect), '--settle-ms', '1500']);
      const ours = await page.session.execute<{ area: string; field: string }>(
        `return { area: document.querySelector('textarea[aria-label="Message composer"]').value,
                  field: document.querySelector('input[placeholder="Add by username"]').value };`,
      );
      const floor = floors[0] as Floor;
      keyTool(['--window', floorName, '--rect', floor.area, '--text', queued, '--interval-ms', '0', '--clear', '1', '--focus-click', '1', '--click', centre(floor.field), '--settle-ms', '1500']);
      const theirs = await floorValues(floor);
      const verdict = (v: { area: string; field: string }) =>
        v.area === queued && v.field === '' ? 'in order' : `OUT OF ORDER (box "${v.area}", clicked field "${v.field}")`;
      orderLines.push(`  ${load}: 20 queued keys then a click into another field: composer ${verdict(ours)}; floor ${verdict(theirs)}`);
      for (const field of [composerRect, addRect, floor.area, floor.field]) {
        const win = field === floor.area || field === floor.field ? floorName : 'Tessarin';
        keyTool(['--window', win, '--rect', field, '--text', ' ', '--interval-ms', '1', '--clear', '1', '--focus-click', '1', '--settle-ms', '100']);
      }
      stopBusyLoops(busy);
      busy = [];
    }

    // The figures: the window started again as a person starts it, without the driver (whose
    // session is not part of the window's cost; the floors are not driven either).
    await app.stop();
    const undriven = startUndriven(app.root);
    running = undriven;
    for (let i = 0; i < 120 && !windowShown('Tessarin'); i++) await sleep(500);
    await sleep(8_000); // the stored session restored, the buddy list drawn
    keyTool(['--window', 'Tessarin', '--rect', friendRow, '--text', '\t', '--focus-click', '1', '--settle-ms', '3000']);
    const noProbe = () => Promise.resolve([] as ProbeEntry[]);
    const floorBox = (floor: Floor, title: string): Box => ({
      name: title,
      window: title,
      rect: floor.area,
      takeProbe: () => Promise.resolve(floor.entries.splice(0)),
      pid: () => floor.child.pid ?? 0,
    });
    const boxes: Box[] = [
      { name: 'composer', window: 'Tessarin', rect: composerRect, takeProbe: noProbe, pid: () => undriven.pid ?? 0 },
      { name: 'Add by username', window: 'Tessarin', rect: addRect, takeProbe: noProbe, pid: () => undriven.pid ?? 0 },
      floorBox(floors[0] as Floor, 'typing floor'),
      ...(floors[1] ? [floorBox(floors[1], 'typing floor cpu')] : []),
    ];

    // One round per box before any is timed: the first keys into a page cost its first layout
    // of the box, its fonts and the input method's start.
    for (const box of boxes) await typeRound(box, 99);
    // BENCH_PROFILE=DIR: one more round per box under `perf record` of its processes, to DIR.
    const profile = process.env.BENCH_PROFILE;
    if (profile) {
      mkdirSync(profile, { recursive: true });
      const pidsOf: Record<string, number[]> = {
        composer: descendants(undriven.pid ?? 0),
        [floorName]: descendants(floors[0]?.child.pid ?? 0),
        ...(floors[1] ? { 'typing floor cpu': descendants(floors[1].child.pid ?? 0) } : {}),
      };
      for (const box of boxes.filter((b) => b.name in pidsOf)) {
        const file = join(profile, `${box.name.replace(/ /g, '-')}.data`);
        const perf = spawn('perf', ['record', '-F', '2000', '-g', '-o', file, '-p', (pidsOf[box.name] ?? []).join(',')], { stdio: 'ignore' });
        await sleep(500);
        await typeRound(box, 98);
        perf.kill('SIGINT');
        await new Promise((resolve) => perf.once('exit', resolve));
      }
    }
    for (const load of LOADS) {
      if (load === 'busy') busy = startBusyLoops();
      await sleep(1_000);
      const times = new Map<string, KeyTime[][]>(boxes.map((b) => [b.name, []]));
      spentByBox.clear();
      for (const box of boxes) await readIdle(box);
      for (let round = 0; round < ROUNDS; round++) {
        // each round starts with another box, so none always follows the same one
        const order = boxes.map((_, i) => boxes[(i + round) % boxes.length] as Box);
        for (const box of order) times.get(box.name)?.push(await typeRound(box, round, true));
      }
      const all = (name: string) => (times.get(name) ?? []).flat();
      const paint = (keys: KeyTime[]) => keys.map((k) => k.paintMs).filter((v) => v >= 0);
      const floorP95 = percentile(paint(all(floorName)), 95);
      const cpuFloorP95 = percentile(paint(all(cpuFloorName)), 95);
      // the goal holds against the faster of the two bare web views
      const strictName = floors[1] && cpuFloorP95 < floorP95 ? cpuFloorName : floorName;
      const strictP95 = Math.min(floorP95, floors[1] ? cpuFloorP95 : Number.POSITIVE_INFINITY);
      lines.push(`${load}${load === 'busy' ? ` (${String(BUSY_LOOPS)} busy loops)` : ''}: key to painted character, p95 over ${String(ROUNDS * KEYS)} keys per box, ${String(ROUNDS)} interleaved rounds`);
      for (const box of boxes) {
        const keys = all(box.name);
        const painted = paint(keys);
        const p95 = percentile(painted, 95);
        const lost = keys.length - painted.length;
        const perRound = (times.get(box.name) ?? []).map((r, i) => percentile(paint(r), 95) / percentile(paint(times.get(strictName)?.[i] ?? []), 95));
        const toInput = keys.map((k) => k.toInputMs).filter((v) => !Number.isNaN(v));
        const toFrame = keys.map((k) => k.inputToFrameMs).filter((v) => !Number.isNaN(v));
        const ratio = p95 / strictP95;
        const isFloor = box.name === floorName || box.name === cpuFloorName;
        lines.push(
          `  ${box.name}: p95 ${fmt(p95)} ms, median ${fmt(median(painted))} ms` +
            (isFloor
              ? ''
              : ` = ${(p95 / floorP95).toFixed(2)}x the bare web view` +
                (floors[1] ? `, ${(p95 / cpuFloorP95).toFixed(2)}x the bare web view painting on the CPU` : '') +
                ` (against the faster: rounds ${perRound.map((r) => r.toFixed(2)).join(', ')}; at most 1.2x: ${ratio <= 1.2 ? 'ok' : 'OVER'})`) +
            (lost > 0 ? `; ${String(lost)} keys not painted within 2 s` : ''),
        );
        lines.push(schedLine(spentByBox.get(box.name), idleByBox.get(box.name)));
        lines.push(
          (toInput.length > 0
            ? `    key to the page's input event: median ${fmt(median(toInput))} ms, p95 ${fmt(percentile(toInput, 95))} ms; input event to the next frame: median ${fmt(median(toFrame))} ms, p95 ${fmt(percentile(toFrame, 95))} ms; `
            : '    ') + `window pixels repainted per key: median ${String(median(keys.map((k) => k.area)))}`,
        );
      }
      // A quick typist: 43 keys 12 ms apart, to the last character painted.
      const bursts = new Map<string, number[]>();
      for (let i = 0; i < BURSTS; i++) {
        for (const box of [boxes[0], boxes[2]] as Box[]) {
          const text = textOf(43, i);
          const outText = keyTool(['--window', box.window, '--rect', box.rect, '--text', text, '--interval-ms', '0', '--clear', '1', '--focus-click', '1']);
          const ms = Number(outText.split('\n').find((l) => l.startsWith('burst '))?.split(' ')[2] ?? -1);
          bursts.set(box.name, [...(bursts.get(box.name) ?? []), ms]);
        }
      }
      const ourBurst = median(bursts.get('composer') ?? []);
      const floorBurst = median(bursts.get(floorName) ?? []);
      lines.push(
        `  43 keys typed 12 ms apart, first key to the last character painted (median of ${String(BURSTS)}): composer ${fmt(ourBurst)} ms (${(bursts.get('composer') ?? []).map(fmt).join(', ')}), floor ${fmt(floorBurst)} ms (${(bursts.get(floorName) ?? []).map(fmt).join(', ')}) = ${(ourBurst / floorBurst).toFixed(2)}x`,
      );
      stopBusyLoops(busy);
      busy = [];
      console.error(lines.slice(-2 * boxes.length - 3).join('\n'));
    }
    console.log([...lines, 'keys and clicks, in the driven window (its answers are slow: keys queue):', ...orderLines].join('\n'));
  } finally {
    stopBusyLoops(busy);
    // a floor ends when its standard input closes
    for (const floor of floors) floor.child.stdin?.end();
    if (running?.pid !== undefined) {
      try {
        process.kill(-running.pid, 'SIGTERM');
      } catch {
        // gone
      }
      await sleep(3_000);
    }
    await app.stop().catch(() => undefined);
    await server.stop();
    removeBenchFolder(root);
  }
}

runBench(main);
