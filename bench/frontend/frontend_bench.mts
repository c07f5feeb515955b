// Front-end benchmark of the real messenger window, each figure a ratio against a reference
// measured in the same run:
//   1. start to the painted buddy list (signed in, 200 conversations, 10,000 stored lines)
//      against start to the painted sign-in screen of a fresh installation;
//   2. opening a conversation of 5,000 lines against one of 50;
//   3. proportional set size of the signed-in window holding those lines against the bare
//      WebKitGTK floor program (../shared/bench/webkit_floor.cpp), each summed over the same
//      process set: the program and its descendants (its web and network processes);
//   4. catching up 1,000 waiting pairwise envelopes at sign-in against the same native open and
//      store commands called back to back from the page, with the longest time the window did
//      not answer input meanwhile (see catch_up.mts); a round of the reference follows each
//      catch-up, and each later catch-up is compared with the mean of the rounds around it, since
//      the disk's speed drifts on a shared machine;
//   5. the first open of a 5,000-line conversation in a fresh window against the first open of a
//      50-line one, each in its own installation, with the bridge's cost per line and the native
//      listing's floor (see first_open.mts).
// Run by bench/frontend/run inside scripts/with-test-env. BENCH_PARTS picks figures
// (start,open,memory,catch-up,first-open; all by default; BENCH_PARTS=catch-up measures the
// catch-up alone); BENCH_CATCH_UP_RUNS sets the catch-up rounds (3: without keys typed
// meanwhile, with keys through the driver, with real key events; see keysOf); BENCH_CATCH_UP_COUNT sets the waiting envelopes;
// BENCH_FIRST_OPEN_RUNS the first-open rounds (7), BENCH_FIRST_OPEN_SETTLE_MS a wait between the
// buddy list and the click (0).
import { execFileSync, spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { openChat, register, waitForBuddyList, waitForSignInScreen } from '../../tests/e2e/src/messenger/flows';
import { Messenger } from '../../tests/e2e/src/messenger/instance';
import { ScriptedMember } from '../../tests/e2e/src/groups/scriptedMember';
import { removeBenchFolder, runBench, startBench } from '../common/benchRun.mts';
import { median } from '../common/median.mts';
import { api } from '../common/serverApi.mts';
import { descendants } from '../common/processTree.mts';
import {
  breakdown,
  type CatchUpFigures,
  catchUpRound,
  keysLabel,
  catchUpTimeLine,
  cpuBreakdown,
  CpuTally,
  nativeReferenceMs,
  referenceMs,
  referenceSteps,
} from './catch_up.mts';
import { firstOpenFigures, OPEN_AND_TIME, READ_AND_TIME, seededBody, seedStoredLines } from './first_open.mts';

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
// one round without keys typed during it and one with (see keysOf)
const CATCH_UP_RUNS = Number(process.env.BENCH_CATCH_UP_RUNS ?? 3);
// The reported figure is for 1,000; fewer (BENCH_CATCH_UP_COUNT) make quick profiling runs.
const WAITING = Number(process.env.BENCH_CATCH_UP_COUNT ?? 1_000);
const PARTS = new Set((process.env.BENCH_PARTS ?? 'start,open,memory,catch-up,first-open').split(','));
// fresh windows of each installation in the first-open figure
const FIRST_OPEN_RUNS = Number(process.env.BENCH_FIRST_OPEN_RUNS ?? 7);
const mib = (kib: number) => `${(kib / 1024).toFixed(0)} MiB`;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

interface Registered {
  tokens: { accessToken: string };
  session: { userId: string };
}

/**
 * PSS of the process and its descendants, in total and by process name. With BENCH_SMAPS_OUT set,
 * each process's mappings are also copied there as `<label>-<process name>.smaps`.
 */
function pssKiB(pid: number, label: string): { total: number; parts: string } {
  let total = 0;
  const parts: string[] = [];
  const dumps = process.env.BENCH_SMAPS_OUT;
  for (const one of descendants(pid)) {
    try {
      const line = readFileSync(`/proc/${String(one)}/smaps_rollup`, 'latin1')
        .split('\n')
        .find((l) => l.startsWith('Pss:'));
      const kib = Number(line?.split(/\s+/)[1] ?? 0);
      const name = readFileSync(`/proc/${String(one)}/comm`, 'latin1').trim();
      total += kib;
      parts.push(`${name} ${String(Math.round(kib / 1024))} MiB`);
    } catch {
      // gone
    }
  }
  // Only after every total was read: the floor program ends 5 s after its first frame, and
  // copying a WebKit process's mappings takes long on a loaded machine.
  for (const one of dumps ? descendants(pid) : []) {
    try {
      const name = readFileSync(`/proc/${String(one)}/comm`, 'latin1').trim();
      mkdirSync(dumps ?? '', { recursive: true });
      writeFileSync(join(dumps ?? '', `${label}-${name}.smaps`), readFileSync(`/proc/${String(one)}/smaps`, 'latin1'));
    } catch {
      // gone
    }
  }
  // A shared page counts in PSS as its size over the processes mapping it: other web views on
  // the machine (a test or benchmark beside this one) make every figure here look smaller.
  const ours = new Set(descendants(pid));
  const others = readdirSync('/proc').filter((entry) => {
    if (!/^\d+$/.test(entry) || ours.has(Number(entry))) return false;
    try {
      return readFileSync(`/proc/${entry}/comm`, 'latin1').trim() === 'WebKitWebProces';
    } catch {
      return false;
    }
  }).length;
  if (others > 0) parts.push(`(${String(others)} other web processes on the machine)`);
  return { total, parts: parts.join(', ') };
}

async function floorPss(source: string, work: string): Promise<{ total: number; parts: string }> {
  const binary = join(work, 'webkit_floor');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim().split(/\s+/);
  execFileSync('g++', ['-O2', '-std=c++20', source, '-o', binary, ...flags]);
  // The window runs without the accessibility bus (NO_AT_BRIDGE, see the e2e instance); so
  // does the floor, or it would carry the accessibility objects the window does not.
  const child = spawn(binary, [], { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, NO_AT_BRIDGE: '1' } });
  await new Promise<void>((resolve) => child.stdout.once('data', () => {
    resolve();
  }));
  await sleep(4_000);
  const pss = pssKiB(child.pid ?? 0, 'floor');
  child.kill('SIGTERM');
  return pss;
}

async function main(): Promise<void> {
  const { root, server } = await startBench('frontend');
  const running: Messenger[] = [];
  try {
    const base = server.baseUrl;
    // Each figure is printed as soon as it is measured.
    const report = (name: string, value: number, reference: number, limit: number, unit: string) => {
      const ratio = value / reference;
      console.log(
        `${name}: ${value.toFixed(0)} ${unit} vs ${reference.toFixed(0)} ${unit} = ${ratio.toFixed(2)}x (at most ${String(limit)}x: ${ratio <= limit ? 'ok' : 'OVER'})`,
      );
    };
    if (PARTS.has('first-open')) {
      await firstOpenFigures(<T,>(path: string, body: unknown, token?: string) => api<T>(base, path, body, token), base, root, FIRST_OPEN_RUNS, running);
      if ([...PARTS].every((part) => part === 'first-open')) return;
    }
    const me = { username: 'bencher', displayName: 'Bencher', password: 'bench-password-1' };

    // Reference: a fresh installation up to its painted sign-in screen.
    const signIn: number[] = [];
    let signInPss = { total: 0, parts: '' };
    // the other figures need one start of each kind
    const startRuns = PARTS.has('start') ? RUNS : 1;
    const openRuns = PARTS.has('open') ? RUNS : 0;
    for (let i = 0; i < startRuns; i++) {
      const fresh = new Messenger(`fresh-${String(i)}`, join(root, `fresh-${String(i)}`));
      running.push(fresh);
      const t0 = Date.now();
      await waitForSignInScreen(await fresh.start());
      signIn.push(Date.now() - t0);
      if (i === 0 && PARTS.has('memory')) {
        await sleep(2_000);
        signInPss = pssKiB(fresh.desktopPid() ?? 0, 'sign-in');
      }
      await fresh.stop();
    }

    const app = new Messenger('bencher', join(root, 'bencher'));
    running.push(app);
    await register(await app.start(), base, me);
    const friends = [
      { username: 'long', displayName: 'Long Talk', lines: 5_000 },
      { username: 'short', displayName: 'Short Talk', lines: 50 },
    ];
    const conversationOf = new Map<string, string>();
    for (const friend of friends) {
      const made = await api<Registered>(base, '/v1/auth/register', {
        username: friend.username,
        password: 'friend-password-1',
        displayName: friend.displayName,
        deviceName: 'Bench',
      });
      await api(base, '/v1/contacts/request', { username: me.username }, made.tokens.accessToken);
      await app.page.waitForText('Incoming (1)');
      await app.page.click('button', 'Accept');
      await app.page.waitForText(`Friends (${String(conversationOf.size + 1)})`);
      const listed = await api<{ contacts: { username: string; conversationId?: string | null }[] }>(
        base,
        '/v1/contacts',
        undefined,
        made.tokens.accessToken,
      );
      conversationOf.set(friend.username, listed.contacts.find((c) => c.username === me.username)?.conversationId ?? '');
    }

    await sleep(2_000);
    const emptyPss = PARTS.has('memory') ? pssKiB(app.desktopPid() ?? 0, 'empty') : { total: 0, parts: '' };

    // 10,000 stored lines in 200 conversations: the two friends' and 198 others.
    const conversations: { id: string; lines: number }[] = [
      { id: conversationOf.get('long') ?? '', lines: 5_000 },
      { id: conversationOf.get('short') ?? '', lines: 50 },
      ...Array.from({ length: 198 }, () => ({ id: randomUUID(), lines: 25 })),
    ];
    const peer = randomUUID();
    // the catch-up alone needs no stored lines
    const withLines = ['start', 'open', 'memory'].some((part) => PARTS.has(part));
    for (const conversation of withLines ? conversations : []) await seedStoredLines(app.page, conversation.id, conversation.lines, peer);
    const stored = withLines ? conversations.reduce((n, c) => n + c.lines, 0) : 0;

    const buddyList: number[] = [];
    for (let i = 0; i < startRuns; i++) {
      await app.stop();
      const t0 = Date.now();
      const page = await app.start();
      await waitForBuddyList(page);
      await page.waitForText('Friends (2)');
      buddyList.push(Date.now() - t0);
    }

    const open50: number[] = [];
    const open5000: number[] = [];
    const lastLine = (lines: number, id: string) => seededBody(lines - 1, id);
    for (let i = 0; i < openRuns; i++) {
      open5000.push(
        await app.page.session.executeAsync<number>(OPEN_AND_TIME, ['Long Talk', lastLine(5_000, conversationOf.get('long') ?? '')]),
      );
      open50.push(
        await app.page.session.executeAsync<number>(OPEN_AND_TIME, ['Short Talk', lastLine(50, conversationOf.get('short') ?? '')]),
      );
    }
    await openChat(app.page, { username: 'long', displayName: 'Long Talk', password: '' });
    await sleep(2_000);
    const windowPss = pssKiB(app.desktopPid() ?? 0, 'lines');

    // Where the opening time goes: the native read of the stored lines alone.
    const read5000: number[] = [];
    const read50: number[] = [];
    for (let i = 0; i < openRuns; i++) {
      read5000.push(await app.page.session.executeAsync<number>(READ_AND_TIME, [conversationOf.get('long') ?? '']));
      read50.push(await app.page.session.executeAsync<number>(READ_AND_TIME, [conversationOf.get('short') ?? '']));
    }
    // The floor runs alone, as the window did: a shared page counts in PSS as its size over the
    // processes mapping it, so a window left running would make the floor look smaller.
    let floor = { total: 0, parts: '' };
    if (PARTS.has('memory')) {
      await app.stop();
      floor = await floorPss(join(import.meta.dirname, '../../../shared/bench/webkit_floor.cpp'), root);
      await waitForBuddyList(await app.start());
    }
    console.log(`stored lines: ${String(stored)} in ${String(conversations.length)} conversations; medians of ${String(RUNS)} runs`);
    if (PARTS.has('start')) report('start to painted buddy list / sign-in screen', median(buddyList), median(signIn), 1.5, 'ms');
    if (PARTS.has('open')) {
      report('open 5,000 lines / 50 lines', median(open5000), median(open50), 2, 'ms');
      console.log(`  runs: ${open5000.map((v) => v.toFixed(0)).join(', ')} / ${open50.map((v) => v.toFixed(0)).join(', ')} ms`);
      console.log(`  the native read of the stored lines alone: ${median(read5000).toFixed(0)} ms / ${median(read50).toFixed(0)} ms`);
    }
    if (PARTS.has('memory')) {
      report('PSS signed-in window / WebKitGTK floor', windowPss.total, floor.total, 1.3, 'KiB');
      console.log(`  window: ${windowPss.parts}`);
      console.log(`  floor: ${floor.parts}`);
      console.log(
        `  by state: sign-in screen ${mib(signInPss.total)} (${(signInPss.total / floor.total).toFixed(2)}x), signed in without lines ${mib(emptyPss.total)} (${(emptyPss.total / floor.total).toFixed(2)}x), with ${String(stored)} lines ${mib(windowPss.total)}, floor ${mib(floor.total)}`,
      );
    }

    // Catch-up: a sender played through the headless harness (the native engine sealing real
    // envelopes, as a window would) sends the lines through the server while the benchmarked
    // account is signed out; the benchmarked window then signs in again.
    const sender = new ScriptedMember('sender', base, join(root, 'sender'));
    const catchUps: (CatchUpFigures & { nativeMs: number; cpu: string[]; referenceSteps: Record<string, number> })[] = [];
    const references: number[] = [];
    const nativeReferences: number[] = [];
    try {
      await sender.register('Sender Side');
      await sender.requestContact(me.username);
      await app.page.waitForText('Incoming (1)');
      await app.page.click('button', 'Accept');
      await app.page.waitForText('Friends (3)');
      const bencherId = await sender.userIdOf(me.username);
      const direct = await sender.directConversationWith(bencherId);
      const catchUpRuns = PARTS.has('catch-up') ? CATCH_UP_RUNS : 0;
      for (let run = 0; run < catchUpRuns; run++) {
        const { caught, catchUpCpu, cpuOf } = await catchUpRound(app, { baseUrl: base, me, waiting: WAITING, run }, async () => {
          for (let i = 0; i < WAITING; i++) await sender.sendText(direct, bencherId, `waiting ${String(run)} line ${String(i).padStart(4, '0')}`);
        });
        // The reference's own identity replaces the page's one-time prekeys, so no round of it
        // may run before the first catch-up (its handshake uses one of them); a later catch-up
        // lies between two rounds.
        const referenceCpu = new CpuTally(cpuOf);
        references.push(await referenceMs(app.page, WAITING, randomUUID(), referenceCpu));
        nativeReferences.push(await nativeReferenceMs(join(root, `native-reference-${String(run)}`), WAITING));
        const around = references.slice(-2);
        catchUps.push({
          ...caught,
          referenceMs: around.reduce((a, b) => a + b, 0) / around.length,
          nativeMs: nativeReferences.slice(-2).reduce((a, b) => a + b, 0) / Math.min(2, nativeReferences.length),
          cpu: cpuBreakdown(catchUpCpu, referenceCpu, caught.envelopes),
          referenceSteps: await referenceSteps(app.page),
        });
        console.error(`bench: reference rounds so far ${references.map((r) => r.toFixed(0)).join(', ')} ms`);
      }
    } finally {
      await sender.stop();
    }
    await app.stop();

    for (const [run, c] of catchUps.entries()) {
      report(
        `catch-up of ${String(c.envelopes)} waiting envelopes / the same native commands back to back, against the reference rounds around it (run ${String(run + 1)}, ${keysLabel(c.keys)})`,
        c.catchUpMs,
        c.referenceMs,
        1.3,
        'ms',
      );
      report('  catch-up / the same work natively, back to back through the headless harness', c.catchUpMs, c.nativeMs, 1.3, 'ms');
      console.log(catchUpTimeLine(c.catchUpMs));
      for (const line of [...breakdown(c), ...c.cpu]) console.log(line);
      console.log(
        `  the reference's steps (time in all, the round just after): ${Object.entries(c.referenceSteps)
          .map(([step, ms]) => `${step} ${ms.toFixed(0)} ms`)
          .join('; ')}`,
      );
    }
  } finally {
    for (const app of running) await app.stop().catch(() => undefined);
    await server.stop();
    removeBenchFolder(root);
  }
}

runBench(main);
