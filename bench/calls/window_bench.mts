// Call benchmark of the real messenger window, each figure a ratio against native call sessions
// (call_peer, the headless harness) measured in the same run, rounds interleaved, medians:
//   1. accept to both sides hearing audio: Bob clicks "Accept" on Alice's ringing call, until the
//      tone is decoded and played on both programs' own speaker sinks; against two native
//      sessions joining one room at once, until the same holds on their speaker sinks;
//   2. CPU of a group call of CPU_PARTICIPANTS windows (default 8) over 20 s once everyone is in,
//      summed over each program and its descendants (its web and network processes), against
//      the same number of native sessions in one room over the same time.
// Every participant plays to a null sink of its own, so "heard" is measured per side on the
// sound server, the same way for both paths. Run by bench/calls/run-window inside
// scripts/netns-run --room-server and scripts/with-test-env.
import { execFileSync, spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

import { callThroughRoomServer, closeCallPanel, nullSink, unloadNullSinks } from '../common/callWindows.mts';
import { descendants } from '../common/processTree.mts';
import { outDir } from '../../tests/e2e/src/desktop';
import { toneLevel, waitForNoPanel, waitForPanel } from '../../tests/e2e/src/calls/callHelpers';
import { befriend, createGroup, openGroup } from '../../tests/e2e/src/groups/groupFlows';
import { type Account, openChat, register, waitForBuddyList } from '../../tests/e2e/src/messenger/flows';
import { Messenger } from '../../tests/e2e/src/messenger/instance';
import { startMessengerServer, type MessengerServer } from '../../tests/e2e/src/messenger/testServer';

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const CPU_RUNS = Number(process.env.BENCH_CPU_RUNS ?? 3);
const PARTICIPANTS = Number(process.env.CPU_PARTICIPANTS ?? 8);
const CPU_WINDOW_MS = 20_000;
const ONLY = process.env.BENCH_ONLY ?? '';
const RATE = 16_000;
const BLOCK = RATE / 10; // 100 ms
// The 440 Hz microphone tone decoded and played out is far above this; silence far below.
const HEARD_LEVEL = 0.01;
const HEARD_WAIT_MS = 60_000;

const top = resolve(import.meta.dirname, '../..');
const callPeer = process.env.CALL_PEER ?? join(top, 'build/bin/call_peer');
const mintScript = join(top, 'tools/test-room-server/dist/src/mint_token.js');
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? Number.NaN;
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
const ticks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

// ---- sound server --------------------------------------------------------------------------------

/** Records a sink's monitor from now on; `onsetAfter` gives when the tone first played there. */
class SinkRecorder {
  private readonly child;
  private readonly chunks: Buffer[] = [];
  private firstAt = 0;
  private firstBytes = 0;

  constructor(sink: string) {
    this.child = spawn('parecord', [`--device=${sink}.monitor`, '--raw', '--format=s16le', `--rate=${String(RATE)}`, '--channels=1', '--latency-msec=20'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    this.child.stdout.on('data', (chunk: Buffer) => {
      if (this.firstAt === 0) {
        this.firstAt = performance.now();
        this.firstBytes = chunk.length;
      }
      this.chunks.push(chunk);
    });
  }

  /**
   * Wall time (performance.now) of the first 100 ms block after `since` that carries the
   * microphone's 440 Hz tone alone: the caller's ringback also holds 440 Hz, but beside 480 Hz.
   */
  onsetAfter(since: number): number | null {
    if (this.firstAt === 0) return null;
    const data = Buffer.concat(this.chunks);
    const startsAt = this.firstAt - (this.firstBytes / 2 / RATE) * 1000;
    for (let block = 0; (block + 1) * BLOCK * 2 <= data.length; block++) {
      const at = startsAt + ((block * BLOCK) / RATE) * 1000;
      if (at < since) continue;
      const samples = data.subarray(block * BLOCK * 2, (block + 1) * BLOCK * 2);
      const tone = toneLevel(samples, 440, RATE);
      if (tone > HEARD_LEVEL && toneLevel(samples, 480, RATE) < tone / 4) return at;
    }
    return null;
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null) return;
    this.child.kill('SIGTERM');
    await new Promise((done) => this.child.once('close', done));
  }
}

async function bothHeardAfter(recorders: SinkRecorder[], since: number): Promise<number> {
  const deadline = performance.now() + HEARD_WAIT_MS;
  while (performance.now() < deadline) {
    const onsets = recorders.map((r) => r.onsetAfter(since));
    if (onsets.every((o) => o !== null)) return Math.max(...(onsets as number[])) - since;
    await sleep(100);
  }
  throw new Error(`no tone on every speaker sink within ${String(HEARD_WAIT_MS)} ms`);
}

// ---- CPU ---------------------------------------------------------------------------------------------

/** What a process is, for the per-process shares: the program, its web engine helpers, a session. */
function kindOf(pid: number): string {
  let comm = '';
  try {
    comm = readFileSync(`/proc/${String(pid)}/comm`, 'latin1').trim();
  } catch {
    return 'gone';
  }
  if (comm.startsWith('tessarin_deskt')) return 'program';
  if (comm.startsWith('WebKitWebProces')) return 'web process';
  if (comm.startsWith('WebKitNetworkPr')) return 'network process';
  if (comm === 'call_peer') return 'native session';
  return comm;
}

interface CpuUse {
  /** User plus system CPU seconds over the interval. */
  total: number;
  byKind: Map<string, number>;
  /** Per "kind / thread name", filled only with BENCH_THREADS=1. */
  byThread: Map<string, number>;
}

const THREADS = process.env.BENCH_THREADS === '1';

const cpuSeconds = (statPath: string) => {
  const fields = readFileSync(statPath, 'latin1').split(') ')[1]?.split(' ') ?? [];
  return (Number(fields[11]) + Number(fields[12])) / ticks;
};

interface PidCpu {
  seconds: number;
  kind: string;
  threads: Map<string, number>;
}

/** User plus system CPU seconds of these processes so far (by pid, so a sum can be diffed). */
function cpuByPid(pids: number[]): Map<number, PidCpu> {
  const out = new Map<number, PidCpu>();
  for (const pid of pids) {
    try {
      const threads = new Map<string, number>();
      if (THREADS) {
        for (const tid of readdirSync(`/proc/${String(pid)}/task`)) {
          try {
            const name = readFileSync(`/proc/${String(pid)}/task/${tid}/comm`, 'latin1').trim();
            threads.set(`${tid} ${name}`, cpuSeconds(`/proc/${String(pid)}/task/${tid}/stat`));
          } catch {
            // gone
          }
        }
      }
      out.set(pid, { seconds: cpuSeconds(`/proc/${String(pid)}/stat`), kind: kindOf(pid), threads });
    } catch {
      // gone
    }
  }
  return out;
}

async function cpuOver(treeRoots: () => number[], ms: number): Promise<CpuUse> {
  const before = cpuByPid(treeRoots().flatMap(descendants));
  await sleep(ms);
  const after = cpuByPid(treeRoots().flatMap(descendants));
  const use: CpuUse = { total: 0, byKind: new Map(), byThread: new Map() };
  for (const [pid, now] of after) {
    const then = before.get(pid);
    const used = now.seconds - (then?.seconds ?? 0);
    use.total += used;
    use.byKind.set(now.kind, (use.byKind.get(now.kind) ?? 0) + used);
    for (const [thread, seconds] of now.threads) {
      const name = `${now.kind} / ${thread.slice(thread.indexOf(' ') + 1)}`;
      use.byThread.set(name, (use.byThread.get(name) ?? 0) + seconds - (then?.threads.get(thread) ?? 0));
    }
  }
  return use;
}

const topThreads = (use: CpuUse) =>
  [...use.byThread]
    .sort((a, b) => b[1] - a[1])
    .slice(0, 14)
    .map(([name, seconds]) => `${name} ${seconds.toFixed(2)}`)
    .join(', ');

const shares = (use: CpuUse) =>
  [...use.byKind]
    .sort((a, b) => b[1] - a[1])
    .map(([kind, seconds]) => `${kind} ${seconds.toFixed(2)} s (${((100 * seconds) / Math.max(use.total, 1e-9)).toFixed(0)} %)`)
    .join(', ');

// ---- native sessions -----------------------------------------------------------------------------

class NativePeer {
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly answers: string[] = [];
  private waiting: ((line: string) => void) | null = null;

  constructor(
    readonly identity: string,
    sink: string,
  ) {
    this.child = spawn(callPeer, [], { env: { ...process.env, PULSE_SINK: sink }, stdio: ['pipe', 'pipe', 'pipe'] });
    this.child.stderr.resume();
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      const waiter = this.waiting;
      this.waiting = null;
      if (waiter) waiter(line);
      else this.answers.push(line);
    });
  }

  get pid(): number {
    return this.child.pid ?? 0;
  }

  ask(line: string, timeoutMs = 60_000): Promise<string> {
    const ready = this.answers.shift();
    this.child.stdin.write(`${line}\n`);
    if (ready !== undefined) return Promise.resolve(ready);
    return new Promise((done, fail) => {
      const timer = setTimeout(() => {
        this.waiting = null;
        fail(new Error(`call_peer ${this.identity}: no answer to "${line.split(' ')[0] ?? ''}" within ${String(timeoutMs)} ms`));
      }, timeoutMs);
      this.waiting = (answer) => {
        clearTimeout(timer);
        done(answer);
      };
    });
  }

  async join(room: string, token: string, key: string): Promise<void> {
    const answer = await this.ask(`join ${process.env.ROOM_SERVER_URL ?? ''} ${token} call-${room} ${key}`);
    if (!answer.startsWith('ok ')) throw new Error(`call_peer ${this.identity} join: ${answer}`);
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null) return;
    this.child.stdin.end();
    const ended = new Promise((done) => this.child.once('exit', done));
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 10_000);
    await ended;
    clearTimeout(timer);
  }
}

function mint(identity: string, room: string): string {
  return execFileSync('node', [mintScript, identity, room], { encoding: 'utf8' }).trim();
}

const roomKey = () => randomBytes(32).toString('base64');
let rooms = 0;

/** Two native sessions join one room at the same moment; until both play the other's tone. */
async function nativeAcceptToAudio(sinks: string[]): Promise<number> {
  const room = `bench-join-${String(++rooms)}`;
  const key = roomKey();
  const peers = sinks.map((sink, i) => new NativePeer(`native${String(i)}`, sink));
  const recorders = sinks.map((sink) => new SinkRecorder(sink));
  try {
    const tokens = peers.map((peer) => mint(peer.identity, room));
    await sleep(500); // the recorders under way
    const since = performance.now();
    await Promise.all(peers.map((peer, i) => peer.join(room, tokens[i] ?? '', key)));
    return await bothHeardAfter(recorders, since);
  } finally {
    await Promise.all([...peers.map((peer) => peer.stop()), ...recorders.map((r) => r.stop())]);
  }
}

async function nativeGroupCpu(sinks: string[]): Promise<CpuUse> {
  const room = `bench-group-${String(++rooms)}`;
  const key = roomKey();
  const peers = sinks.map((sink, i) => new NativePeer(`native${String(i)}`, sink));
  try {
    await Promise.all(peers.map((peer) => peer.join(room, mint(peer.identity, room), key)));
    await everyoneInRoom(room, peers.length);
    return await cpuOver(() => peers.map((peer) => peer.pid), CPU_WINDOW_MS);
  } finally {
    await Promise.all(peers.map((peer) => peer.stop()));
  }
}

interface RoomView {
  name: string;
  participants: { identity: string; tracks: { type: string; packetsReceived: number }[] }[];
}

async function everyoneInRoom(name: string | null, count: number): Promise<void> {
  const deadline = performance.now() + 90_000;
  while (performance.now() < deadline) {
    // under heavy load a request to the room server can fail: ask again
    const views = await fetch(`${process.env.ROOM_CONTROL_URL ?? ''}/rooms`)
      .then(async (response) => (await response.json()) as RoomView[])
      .catch(() => [] as RoomView[]);
    const room = views.find((r) => (name === null ? r.participants.length > 0 : r.name === name));
    const publishing = room?.participants.filter((p) => p.tracks.some((t) => t.type === 'AUDIO' && t.packetsReceived > 0)) ?? [];
    if (publishing.length >= count) {
      await sleep(2_000); // subscriptions settle
      return;
    }
    await sleep(250);
  }
  throw new Error(`fewer than ${String(count)} participants publishing audio after 90 s`);
}

// ---- windows ---------------------------------------------------------------------------------------

const account = (i: number): Account => ({ username: `member${String(i)}`, displayName: `Member ${String(i)}`, password: `member-password-${String(i)}` });

async function startWindows(root: string, sinks: string[]): Promise<Messenger[]> {
  const apps: Messenger[] = [];
  for (const [i, sink] of sinks.entries()) {
    // the program's own speaker: its environment is taken when the driver starts it
    process.env.PULSE_SINK = sink;
    const app = new Messenger(`bench-call-${String(i)}`, join(root, String(i)));
    apps.push(app);
    await app.start();
  }
  delete process.env.PULSE_SINK;
  return apps;
}

async function windowAcceptToAudio(apps: Messenger[], recorders: SinkRecorder[], callee: Account): Promise<number> {
  const [alice, bob] = apps;
  if (!alice || !bob) throw new Error('two windows needed');
  await openChat(alice.page, callee);
  await alice.page.click('button', 'Call');
  await waitForPanel(bob.page, /^Incoming call/, 45_000);
  await sleep(500);
  const since = performance.now();
  await bob.page.click('button', 'Accept');
  try {
    return await bothHeardAfter(recorders, since);
  } finally {
    await alice.page.click('button', 'End');
    await Promise.all([waitForNoPanel(alice.page), waitForNoPanel(bob.page)]);
    await sleep(1_000);
  }
}

const windowRoots = (apps: Messenger[]) => () => apps.map((app) => app.desktopPid() ?? 0).filter((pid) => pid > 0);

/** Closes whatever call panel or card a window still shows, whatever its phase. */
const closePanel = (app: Messenger) => closeCallPanel(app.page, ['Dismiss', 'Reject', 'End', 'Cancel']);

async function windowGroupCpu(apps: Messenger[]): Promise<CpuUse> {
  const [caller, ...callees] = apps;
  if (!caller) throw new Error('no windows');
  await caller.page.click('button', 'Group call');
  try {
    await Promise.all(
      callees.map(async (app) => {
        await waitForPanel(app.page, /^Incoming group call/, 60_000);
        await app.page.click('button', 'Accept');
      }),
    );
    await everyoneInRoom(null, apps.length);
    return await cpuOver(windowRoots(apps), CPU_WINDOW_MS);
  } finally {
    // the caller ends the call for everyone; a window left on another card is closed by hand
    await closePanel(caller);
    for (const app of apps) await closePanel(app);
    await sleep(2_000);
  }
}

/** How many times the windows' logs say so far that a web process crashed. */
function webProcessCrashes(): number {
  let count = 0;
  for (const name of readdirSync(outDir())) {
    if (!name.startsWith('bench-call-') || !name.endsWith('.log')) continue;
    count += readFileSync(join(outDir(), name), 'utf8').split('web view: the web process crashed').length - 1;
  }
  return count;
}

interface CpuRound {
  window: CpuUse;
  native: CpuUse;
  idle: CpuUse;
}

/** A window whose program is gone (a crash) is started again, signed in, with the group open. */
async function reviveWindows(apps: Messenger[], title: string): Promise<void> {
  for (const app of apps) {
    const alive = app.desktopPid() !== null && (await app.page.session.execute<boolean>('return true;', []).catch(() => false));
    if (alive) continue;
    console.log(`  ${app.name}: the program is gone; starting it again`);
    await app.restart();
    await waitForBuddyList(app.page);
    await openGroup(app.page, title);
  }
}

/** Window and native rounds in turn (the order swapped each round); a failed round is retried. */
async function groupCpuRounds(apps: Messenger[], sinks: string[], title: string): Promise<void> {
  const rounds: CpuRound[] = [];
  const failures: string[] = [];
  const seconds = String(CPU_WINDOW_MS / 1000);
  for (let attempt = 0; rounds.length < CPU_RUNS && attempt < CPU_RUNS + 3; attempt++) {
    const crashesBefore = webProcessCrashes();
    try {
      // the same windows signed in with the group open and no call: what the call adds is the rest
      const idle = await cpuOver(windowRoots(apps), CPU_WINDOW_MS);
      const windowFirst = attempt % 2 === 0;
      const first = windowFirst ? await windowGroupCpu(apps) : await nativeGroupCpu(sinks);
      const second = windowFirst ? await nativeGroupCpu(sinks) : await windowGroupCpu(apps);
      const round = windowFirst ? { window: first, native: second, idle } : { window: second, native: first, idle };
      rounds.push(round);
      console.log(
        `group call CPU, round ${String(rounds.length)} (${windowFirst ? 'window first' : 'native first'}): window ${round.window.total.toFixed(2)} s, native ${round.native.total.toFixed(2)} s over ${seconds} s, ratio ${(round.window.total / round.native.total).toFixed(2)}; idle windows ${idle.total.toFixed(2)} s`,
      );
      console.log(`  window: ${shares(round.window)}`);
      console.log(`  native: ${shares(round.native)}`);
      if (THREADS) {
        for (const [side, use] of [['window', round.window], ['native', round.native], ['idle', round.idle]] as const)
          console.log(`  ${side} threads: ${topThreads(use)}`);
      }
    } catch (error) {
      failures.push(String(error));
      console.log(`group call CPU, attempt ${String(attempt + 1)} failed: ${String(error)}`);
      await reviveWindows(apps, title);
    }
    const crashes = webProcessCrashes() - crashesBefore;
    if (crashes > 0) console.log(`  ${String(crashes)} web process crash(es) logged during this attempt`);
  }
  if (rounds.length === 0) throw new Error(`no group call round completed: ${failures.join('; ')}`);
  const ratios = rounds.map((r) => r.window.total / r.native.total);
  const medianKinds = (pick: (round: CpuRound) => CpuUse) => {
    const kinds = new Set(rounds.flatMap((r) => [...pick(r).byKind.keys()]));
    return [...kinds]
      .map((kind) => ({ kind, seconds: median(rounds.map((r) => pick(r).byKind.get(kind) ?? 0)) }))
      .sort((x, y) => y.seconds - x.seconds)
      .map(({ kind, seconds: s }) => `${kind} ${s.toFixed(2)} s`)
      .join(', ');
  };
  console.log(
    `CPU of a ${String(apps.length)}-participant group call over ${seconds} s, ${String(rounds.length)} rounds (${String(failures.length)} failed): windows ${median(rounds.map((r) => r.window.total)).toFixed(2)} s, native sessions ${median(rounds.map((r) => r.native.total)).toFixed(2)} s; ratio (median of the rounds' own) ${median(ratios).toFixed(2)}, rounds ${ratios.map((r) => r.toFixed(2)).join(' ')} (limit 1.3)`,
  );
  console.log(`  median per process, windows: ${medianKinds((r) => r.window)}`);
  console.log(`  median per process, native: ${medianKinds((r) => r.native)}`);
  console.log(`  median per process, idle windows (no call): ${medianKinds((r) => r.idle)}`);
}

// ---- the run ---------------------------------------------------------------------------------------

async function main(): Promise<void> {
  callThroughRoomServer();
  mkdirSync(outDir(), { recursive: true });
  const root = mkdtempSync(join(tmpdir(), 'tessarin-bench-calls-'));
  const count = ONLY === 'accept' ? 2 : Math.max(2, PARTICIPANTS);
  const sinks = Array.from({ length: count }, (_, i) => nullSink(`bench_spk${String(i)}`));
  let server: MessengerServer | null = null;
  let apps: Messenger[] = [];
  try {
    server = await startMessengerServer(outDir());
    apps = await startWindows(root, sinks);
    const accounts = apps.map((_, i) => account(i));
    await Promise.all(apps.map((app, i) => register(app.page, server?.baseUrl ?? '', accounts[i] as Account)));
    for (let i = 1; i < apps.length; i++) await befriend((apps[0] as Messenger).page, (apps[i] as Messenger).page, accounts[i] as Account);

    if (ONLY !== 'cpu') {
      const recorders = sinks.slice(0, 2).map((sink) => new SinkRecorder(sink));
      const window: number[] = [];
      const native: number[] = [];
      const unheard = { window: 0, native: 0 };
      try {
        for (let run = 0; run < RUNS; run++) {
          // a round in which one side never hears the other is counted and left out of the medians
          const figure = async (side: 'window' | 'native', measure: () => Promise<number>, into: number[]) => {
            try {
              into.push(await measure());
            } catch (error) {
              unheard[side] += 1;
              console.log(`accept to audio, run ${String(run + 1)}, ${side}: ${String(error)}`);
            }
          };
          await figure('window', () => windowAcceptToAudio(apps, recorders, accounts[1] as Account), window);
          await figure('native', () => nativeAcceptToAudio(sinks.slice(0, 2)), native);
          console.log(`accept to audio, run ${String(run + 1)}: window ${window.at(-1)?.toFixed(0) ?? ''} ms, native ${native.at(-1)?.toFixed(0) ?? ''} ms`);
        }
      } finally {
        await Promise.all(recorders.map((r) => r.stop()));
      }
      const ratio = median(window) / median(native);
      console.log(`accept to both hearing audio: window ${median(window).toFixed(0)} ms, native join ${median(native).toFixed(0)} ms, ratio ${ratio.toFixed(2)} (limit 1.5)`);
      console.log(`rounds without audio on both sides within 60 s: window ${String(unheard.window)}, native ${String(unheard.native)}`);
    }

    if (ONLY !== 'accept') {
      const title = 'Bench';
      await createGroup((apps[0] as Messenger).page, title, accounts.slice(1));
      for (const app of apps) await openGroup(app.page, title);
      await groupCpuRounds(apps, sinks, title);
    }
  } finally {
    await Promise.allSettled(apps.map((app) => app.stop()));
    await server?.stop();
    unloadNullSinks();
    rmSync(root, { recursive: true, force: true });
  }
}

await main();
