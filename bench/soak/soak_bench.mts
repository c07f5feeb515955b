// Soak of a long live session (SOAK_MINUTES, default 30): Alice writes to Bob a line every few
// hundred milliseconds while the test server is stopped, killed and started again, Bob's program
// is frozen (SIGSTOP, with its web processes) and thawed, and a group call of four windows
// (Carol calls Alice, Bob and Dave) joins and leaves. Every window runs the build that carries the
// tests, which aborts on a call into GTK, WebKit or JavaScriptCore off the main thread. Core dumps
// are on (bench/soak/run). The run fails when a program is gone before the end, when a core file,
// a thread-check line or a crashed web process is found, or when Bob's list does not show every
// line exactly once and in order. Run by bench/soak/run inside scripts/netns-run --room-server
// and scripts/with-test-env.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { removeBenchFolder, runBench } from '../common/benchRun.mts';
import { callThroughRoomServer, closeCallPanel, nullSink, unloadNullSinks } from '../common/callWindows.mts';
import { descendants } from '../common/processTree.mts';
import { roomsNow, waitForPanel } from '../../tests/e2e/src/calls/callHelpers';
import { outDir } from '../../tests/e2e/src/desktop';
import { befriend, createGroup, openGroup } from '../../tests/e2e/src/groups/groupFlows';
import { openChat, register } from '../../tests/e2e/src/messenger/flows';
import { Messenger } from '../../tests/e2e/src/messenger/instance';
import { alice, bob, carol, dave } from '../../tests/e2e/src/messenger/people';
import { type MessengerServer, startMessengerServer } from '../../tests/e2e/src/messenger/testServer';

const MINUTES = Number(process.env.SOAK_MINUTES ?? 30);
const GAP_MS = Number(process.env.SOAK_GAP_MS ?? 300);
const GROUP = 'Soak';
const PREFIX = 'soak line ';
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
const stamp = (since: number) => `${((performance.now() - since) / 60_000).toFixed(1)} min`;

// ---- the windows -------------------------------------------------------------------------------------

interface Window {
  app: Messenger;
  pid: number;
}

function alive(pid: number): boolean {
  try {
    const stat = readFileSync(`/proc/${String(pid)}/stat`, 'latin1');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

/** Stops or continues a program together with its web and network processes. */
function signalTree(pid: number, signal: 'SIGSTOP' | 'SIGCONT'): void {
  for (const one of descendants(pid)) {
    try {
      process.kill(one, signal);
    } catch {
      // gone
    }
  }
}

/** The composer's text area (enabled, what it holds) and whether its "Send" button is enabled. */
async function composerState(app: Messenger): Promise<{ enabled: boolean; value: string; canSend: boolean }> {
  return app.page.session.execute<{ enabled: boolean; value: string; canSend: boolean }>(
    `const box = document.querySelector('textarea[aria-label="Message composer"]');
     const send = Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Send');
     return box ? { enabled: !box.disabled, value: box.value, canSend: !!send && !send.disabled } : { enabled: false, value: '', canSend: false };`,
  );
}

async function waitFor(what: string, check: () => Promise<boolean>, timeoutMs: number): Promise<boolean> {
  const deadline = performance.now() + timeoutMs;
  while (performance.now() < deadline) {
    if (await check().catch(() => false)) return true;
    await sleep(100);
  }
  if (what) console.log(`  still waiting for ${what} after ${String(timeoutMs / 1000)} s`);
  return false;
}

// ---- Alice's lines -----------------------------------------------------------------------------------

class Sender {
  sent = 0;
  /** Earlier lines the composer gave back after a send that did not go out, sent again. */
  givenBack = 0;
  paused = false;
  private stopping = false;
  private idle = Promise.resolve();
  private done: Promise<void> = Promise.resolve();

  constructor(private readonly app: Messenger) {}

  start(): void {
    this.done = this.loop();
  }

  /** Waits until the line being sent is out of the composer, then holds the next one back. */
  async pause(): Promise<void> {
    this.paused = true;
    await this.idle;
  }

  resume(): void {
    this.paused = false;
  }

  async stop(): Promise<void> {
    this.stopping = true;
    await this.done;
  }

  /**
   * One line: typed when the composer is free, sent with Enter, and counted once the composer is
   * empty again. A send that did not go out gives its line back to the composer (also an earlier
   * line, after the composer had emptied): that line is sent again as it is, under its own number,
   * before this one is typed.
   */
  private async sendOne(text: string): Promise<void> {
    let typed = false;
    for (;;) {
      await waitFor('Alice’s composer', async () => (await composerState(this.app)).enabled, 180_000);
      const state = await composerState(this.app).catch(() => ({ enabled: false, value: '', canSend: false }));
      if (!state.enabled) continue;
      const mine = state.value === text;
      if (state.value === '') {
        if (typed) return;
        await this.app.page.fill('Message composer', text);
      } else if (!mine) {
        this.givenBack += 1;
      }
      // While the window is not connected ("Offline — connect to send") Enter sends nothing: the
      // line waits in the composer until the window can send again.
      await waitFor('Alice’s window to send again', async () => (await composerState(this.app)).canSend, 180_000);
      await this.app.page.pressEnter('Message composer');
      const out = await waitFor('', async () => (await composerState(this.app)).value === '', 60_000);
      if (out && (state.value === '' || mine)) return;
      typed = typed || state.value === '' || mine;
    }
  }

  private async loop(): Promise<void> {
    while (!this.stopping) {
      if (this.paused) {
        await sleep(50);
        continue;
      }
      let finished = () => {};
      this.idle = new Promise((resolve) => {
        finished = resolve;
      });
      try {
        await this.sendOne(`${PREFIX}${String(this.sent)}`);
        this.sent += 1;
      } finally {
        finished();
      }
      await sleep(GAP_MS);
    }
  }
}

// ---- the disturbances ----------------------------------------------------------------------------------

class Soak {
  server!: MessengerServer;
  port = 0;
  readonly counts = { serverStops: 0, serverKills: 0, freezes: 0, callsJoined: 0, callsFailed: 0 };

  constructor(
    readonly stateDir: string,
    readonly windows: Record<'alice' | 'bob' | 'carol' | 'dave', Window>,
    readonly sender: Sender,
  ) {}

  async startServer(): Promise<void> {
    this.server = await startMessengerServer(outDir(), this.port ? { stateDir: this.stateDir, port: this.port } : { stateDir: this.stateDir });
    this.port = this.server.port;
  }

  /** The server stopped (SIGTERM) or killed (SIGKILL), down for `downMs`, then started again. */
  async serverOutage(how: 'stop' | 'kill', downMs: number): Promise<void> {
    if (how === 'kill') {
      // The test server acknowledges a line before it has saved it: a kill right after an
      // acknowledgement loses that line (a fault of its own). The sender pauses before the kill.
      await this.sender.pause();
      await sleep(1_500);
      await this.server.kill();
      this.sender.resume();
      this.counts.serverKills += 1;
    } else {
      await this.server.stop();
      this.counts.serverStops += 1;
    }
    await sleep(downMs);
    await this.startServer();
  }

  /** Bob's program and its web processes stopped for `ms`; `during` runs meanwhile. */
  async freezeBob(ms: number, during?: () => Promise<void>): Promise<void> {
    const pid = this.windows.bob.pid;
    signalTree(pid, 'SIGSTOP');
    this.counts.freezes += 1;
    const started = performance.now();
    try {
      await during?.();
    } finally {
      await sleep(Math.max(0, ms - (performance.now() - started)));
      signalTree(pid, 'SIGCONT');
    }
  }

  /** Carol starts a call in the group; Alice, Bob and Dave accept; after `holdMs` all hang up. */
  async groupCall(holdMs: number): Promise<void> {
    const { alice: a, bob: b, carol: c, dave: d } = this.windows;
    try {
      await c.app.page.click('button', 'Group call');
      // the clicks of Alice's window wait until her line is out of the composer
      await this.sender.pause();
      try {
        await Promise.all(
          [a, b, d].map(async (w) => {
            await waitForPanel(w.app.page, /^Incoming group call/, 60_000);
            await w.app.page.click('button', 'Accept');
          }),
        );
      } finally {
        this.sender.resume();
      }
      await Promise.all([a, b, c, d].map((w) => waitForPanel(w.app.page, /^Group voice/, 60_000)));
      const inRoom = await waitFor(
        'four participants in the room',
        async () => (await roomsNow()).some((r) => r.participants.length === 4),
        90_000,
      );
      if (!inRoom) throw new Error('the room never held all four');
      this.counts.callsJoined += 1;
      await sleep(holdMs);
    } catch (error) {
      this.counts.callsFailed += 1;
      console.log(`  group call failed: ${String(error)}`);
    } finally {
      await this.sender.pause();
      try {
        for (const w of [b, d, a, c]) await closePanel(w.app).catch((error: unknown) => console.log(`  ${w.app.name}: ${String(error)}`));
      } finally {
        this.sender.resume();
      }
    }
  }
}

const closePanel = (app: Messenger) => closeCallPanel(app.page, ['End', 'Leave', 'Dismiss', 'Reject', 'Cancel']);

// ---- what went wrong -------------------------------------------------------------------------------------

function logFindings(): { threadChecks: number; webCrashes: number } {
  let threadChecks = 0;
  let webCrashes = 0;
  for (const name of readdirSync(outDir())) {
    if (!name.startsWith('soak-') || !name.endsWith('.log')) continue;
    const text = readFileSync(join(outDir(), name), 'utf8');
    threadChecks += text.split('[tessarin] thread check:').length - 1;
    webCrashes += text.split('web view: the web process crashed').length - 1;
  }
  return { threadChecks, webCrashes };
}

function coreFiles(folder: string): string[] {
  return existsSync(folder) ? readdirSync(folder).filter((name) => /^core(\.|$)/.test(name)) : [];
}

/**
 * Every line of the open conversation in order, read by scrolling the list from its top to its
 * bottom: a long list draws only the lines near the visible area.
 */
async function everyLine(app: Messenger): Promise<string[]> {
  const seen = new Map<string, string>();
  await app.page.session.execute('document.querySelector(\'[role=log][aria-label=Messages]\').scrollTop = 0;');
  // drawn from the top: a long list's spacer above the first drawn line is empty
  await waitFor(
    'the list to draw its first lines',
    () =>
      app.page.session.execute<boolean>(
        `const first = document.querySelector('[role=log][aria-label=Messages]').firstElementChild;
         return !first || first.hasAttribute('data-row-id') || first.getBoundingClientRect().height === 0;`,
      ),
    10_000,
  );
  for (let step = 0; step < 20_000; step++) {
    await sleep(80);
    const view = await app.page.session.execute<{ rows: [string, string][]; atEnd: boolean }>(
      `const log = document.querySelector('[role=log][aria-label=Messages]');
       const rows = Array.from(log.querySelectorAll('[data-row-id]')).map((row) => {
         const body = row.querySelector('[dir=auto]');
         return [row.dataset.rowId, body ? body.textContent : ''];
       });
       const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 2;
       if (!atEnd) log.scrollTop += Math.floor(log.clientHeight * 0.8);
       return { rows, atEnd };`,
    );
    for (const [id, body] of view.rows) if (!seen.has(id)) seen.set(id, body);
    if (view.atEnd) break;
  }
  return [...seen.values()];
}

/** Bob's list: every line of Alice once and in order; answers what is wrong, or null. */
function checkLines(bodies: string[], sent: number): string | null {
  const numbers = bodies.filter((b) => b.startsWith(PREFIX)).map((b) => Number(b.slice(PREFIX.length)));
  const seen = new Set<number>();
  const duplicates: number[] = [];
  for (const n of numbers) {
    if (seen.has(n)) duplicates.push(n);
    seen.add(n);
  }
  const missing: number[] = [];
  for (let n = 0; n < sent; n++) if (!seen.has(n)) missing.push(n);
  const outOfOrder = numbers.filter((n, i) => i > 0 && n < (numbers[i - 1] ?? 0)).length;
  if (missing.length === 0 && duplicates.length === 0 && outOfOrder === 0) return null;
  return `missing ${String(missing.length)} (${missing.slice(0, 10).join(', ')}), duplicated ${String(duplicates.length)} (${duplicates.slice(0, 10).join(', ')}), out of order ${String(outOfOrder)}`;
}

// ---- the run ---------------------------------------------------------------------------------------------

async function main(): Promise<void> {
  callThroughRoomServer();
  const cores = process.cwd();
  mkdirSync(outDir(), { recursive: true });
  const root = mkdtempSync(join(tmpdir(), 'tessarin-bench-soak-'));
  const people = { alice, bob, carol, dave };
  const apps: Messenger[] = [];
  let soak: Soak | null = null;
  try {
    const windows = {} as Record<keyof typeof people, Window>;
    for (const name of Object.keys(people) as (keyof typeof people)[]) {
      process.env.PULSE_SINK = nullSink(`soak_spk_${name}`);
      const app = new Messenger(`soak-${name}`, join(root, name));
      apps.push(app);
      await app.start();
      windows[name] = { app, pid: app.desktopPid() ?? 0 };
    }
    delete process.env.PULSE_SINK;
    const sender = new Sender(windows.alice.app);
    soak = new Soak(join(root, 'server-state'), windows, sender);
    await soak.startServer();
    const url = soak.server.baseUrl;
    await Promise.all((Object.keys(people) as (keyof typeof people)[]).map((name) => register(windows[name].app.page, url, people[name])));
    await befriend(windows.alice.app.page, windows.bob.app.page, bob);
    for (const other of ['alice', 'bob', 'dave'] as const) await befriend(windows.carol.app.page, windows[other].app.page, people[other]);
    await createGroup(windows.carol.app.page, GROUP, [alice, bob, dave]);
    for (const name of ['carol', 'dave'] as const) await openGroup(windows[name].app.page, GROUP);
    await openChat(windows.alice.app.page, bob);
    await openChat(windows.bob.app.page, alice);

    const started = performance.now();
    const end = started + MINUTES * 60_000;
    sender.start();
    // The disturbances, spread over the run, in turn; then quiet until the end.
    const steps: [string, () => Promise<void>][] = [
      ['server stopped for 15 s', () => soak!.serverOutage('stop', 15_000)],
      ['Bob frozen for 60 s', () => soak!.freezeBob(60_000)],
      ['group call of four for 30 s', () => soak!.groupCall(30_000)],
      ['server killed for 10 s', () => soak!.serverOutage('kill', 10_000)],
      ['Bob frozen for 90 s, the server killed and started meanwhile', () => soak!.freezeBob(90_000, () => soak!.serverOutage('kill', 10_000))],
      ['group call of four for 30 s', () => soak!.groupCall(30_000)],
      ['server stopped for 15 s', () => soak!.serverOutage('stop', 15_000)],
    ];
    const spacing = (MINUTES * 60_000 - 60_000) / (steps.length + 1);
    let crashed: string[] = [];
    const watch = setInterval(() => {
      crashed = Object.values(windows).filter((w) => !alive(w.pid)).map((w) => w.app.name);
    }, 1_000);
    try {
      for (const [i, [what, run]] of steps.entries()) {
        while (performance.now() < started + spacing * (i + 1) && crashed.length === 0) await sleep(500);
        if (crashed.length > 0) break;
        console.log(`${stamp(started)}: ${what} (${String(sender.sent)} lines so far)`);
        await run();
      }
      while (performance.now() < end && crashed.length === 0) await sleep(500);
      await sender.stop();
    } finally {
      clearInterval(watch);
    }
    const minutes = (performance.now() - started) / 60_000;
    console.log(`${stamp(started)}: sending stopped after ${String(sender.sent)} lines`);
    if (crashed.length > 0) throw new Error(`gone before the end: ${crashed.join(', ')}`);

    let bodies: string[] = [];
    await waitFor(
      'every line in Bob’s window',
      async () => {
        bodies = await everyLine(windows.bob.app);
        return checkLines(bodies, sender.sent) === null;
      },
      300_000,
    );
    const linesWrong = checkLines(bodies, sender.sent);
    const findings = logFindings();
    const gone = Object.values(windows).filter((w) => !alive(w.pid)).map((w) => w.app.name);
    const coreNames = coreFiles(cores);
    console.log(
      `soak of ${minutes.toFixed(1)} min: ${String(sender.sent)} lines (one every ${String(GAP_MS)} ms after the last was out), ` +
        `server stopped ${String(soak.counts.serverStops)}x and killed ${String(soak.counts.serverKills)}x, Bob frozen ${String(soak.counts.freezes)}x, ` +
        `group calls of four joined ${String(soak.counts.callsJoined)}x (${String(soak.counts.callsFailed)} failed); ` +
        `earlier lines given back to the composer and sent again: ${String(sender.givenBack)}`,
    );
    console.log(
      `  programs gone: ${gone.length === 0 ? 'none' : gone.join(', ')}; core files: ${coreNames.length === 0 ? 'none' : coreNames.join(', ')}; ` +
        `thread-check aborts logged: ${String(findings.threadChecks)}; web process crashes logged: ${String(findings.webCrashes)}`,
    );
    console.log(`  Bob's list: ${linesWrong ?? `every line once and in order (${String(sender.sent)})`}`);
    const failures = [
      gone.length > 0 ? `programs gone: ${gone.join(', ')}` : '',
      coreNames.length > 0 ? `core files: ${coreNames.join(', ')}` : '',
      findings.threadChecks > 0 ? 'thread-check aborts' : '',
      findings.webCrashes > 0 ? 'web process crashes' : '',
      linesWrong ? `lines: ${linesWrong}` : '',
      soak.counts.callsJoined === 0 ? 'no group call joined' : '',
    ].filter(Boolean);
    if (failures.length > 0) throw new Error(`soak failed: ${failures.join('; ')}`);
    console.log('soak passed');
  } finally {
    await Promise.allSettled(apps.map((app) => app.stop()));
    await soak?.server.stop();
    unloadNullSinks();
    removeBenchFolder(root);
  }
}

runBench(main);
