// Memory of a long live conversation in Bob's window:
//   1. what each received line keeps: Bob's window has the conversation open while a sender (the
//      native engine through the headless harness, ScriptedMember) sends MEMORY_LINES lines
//      (default 3,000) in batches of 100; after each 1,000 and a settle the resident and
//      proportional set sizes of the program and of its web process are read. Printed per
//      1,000 lines, against the bytes of the lines' own text (the reference of the same run) and
//      the goal of 3 MiB per 1,000 lines;
//   2. a scroll through the whole history and back (up to the first line, down to the last, as a
//      hand on the wheel would, a step every two frames): the web process's growth at the far
//      end, and what is left of it 30 s after the scroll ended (goal: within 10 % of the size
//      before the scroll).
// Beside the sizes: the web process's resident memory by kind of mapping, the script engine's heap
// after its latest collection and what the page allocated (from the engine's log of its
// collections), elements in the document and lines drawn.
// To take a figure apart (each described where it is read): MEMORY_ENGINE_OPTIONS,
// MEMORY_PAGE_STYLE, MEMORY_POLLS, MEMORY_BRIDGE_CALLS, MEMORY_DOM_ROWS, MEMORY_MALLOC_STATS;
// MEMORY_STEP (readings every N lines) and MEMORY_SETTLE_MS.
// Run by bench/memory/run inside scripts/with-test-env.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { ScriptedMember } from '../../tests/e2e/src/groups/scriptedMember';
import { openChat, register } from '../../tests/e2e/src/messenger/flows';
import { Messenger } from '../../tests/e2e/src/messenger/instance';
import type { Screen } from '../../tests/e2e/src/messenger/screen';
import { removeBenchFolder, runBench, startBench } from '../common/benchRun.mts';
import { descendants } from '../common/processTree.mts';

const LINES = Number(process.env.MEMORY_LINES ?? 3_000);
const BATCH = 100;
// A reading after every this many lines (a multiple of BATCH).
const STEP = Number(process.env.MEMORY_STEP ?? 1_000);
const SETTLE_MS = Number(process.env.MEMORY_SETTLE_MS ?? 10_000);
const AFTER_SCROLL_MS = 30_000;
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
const mib = (kib: number) => kib / 1024;

interface Sizes {
  programRss: number;
  programPss: number;
  webRss: number;
  webPss: number;
}

function field(path: string, name: string): number {
  const line = readFileSync(path, 'latin1')
    .split('\n')
    .find((l) => l.startsWith(`${name}:`));
  return Number(line?.split(/\s+/)[1] ?? 0);
}

/** Sizes in KiB: the program itself, and its web process(es). */
function sizes(pid: number): Sizes {
  const out: Sizes = { programRss: 0, programPss: 0, webRss: 0, webPss: 0 };
  for (const one of descendants(pid)) {
    try {
      const comm = readFileSync(`/proc/${String(one)}/comm`, 'latin1').trim();
      const rss = field(`/proc/${String(one)}/status`, 'VmRSS');
      const pss = field(`/proc/${String(one)}/smaps_rollup`, 'Pss');
      if (one === pid) {
        out.programRss += rss;
        out.programPss += pss;
      } else if (comm.startsWith('WebKitWebProces')) {
        out.webRss += rss;
        out.webPss += pss;
      }
    } catch {
      // gone
    }
  }
  return out;
}

/** The web process's resident memory (KiB) by kind of mapping: malloc's heap, anonymous maps, files. */
interface Mappings {
  heap: number;
  anonymous: number;
  files: number;
}

function webMappings(pid: number): Mappings {
  const out: Mappings = { heap: 0, anonymous: 0, files: 0 };
  for (const one of descendants(pid)) {
    try {
      if (!readFileSync(`/proc/${String(one)}/comm`, 'latin1').startsWith('WebKitWebProces')) continue;
      let kind: keyof Mappings = 'anonymous';
      for (const line of readFileSync(`/proc/${String(one)}/smaps`, 'latin1').split('\n')) {
        const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
        if (head) {
          const name = head[1] ?? '';
          kind = name === '[heap]' ? 'heap' : name.startsWith('/') ? 'files' : 'anonymous';
        } else if (line.startsWith('Rss:')) {
          out[kind] += Number(line.split(/\s+/)[1] ?? 0);
        }
      }
    } catch {
      // gone
    }
  }
  return out;
}

/**
 * From the engine's own log of its collections (JSC_logGC, in the program's log): the page's
 * heap after its latest collection (KiB), the number of collections, and what the page allocated
 * in all (KiB: each collection's heap size at its start less the size the collection before it
 * left). The largest of the heaps in the log is the page's.
 */
function scriptHeap(logPath: string): { after: number; collections: number; allocated: number } {
  let text = '';
  try {
    text = readFileSync(logPath, 'latin1');
  } catch {
    return { after: 0, collections: 0, allocated: 0 };
  }
  const heaps = new Map<string, { after: number; collections: number; allocated: number; start: number }>();
  for (const match of text.matchAll(/^\[GC<(0x[0-9a-f]+)>: (?:START M (\d+)kb)?.*?(?:=> (\d+)kb, p=|$)/gm)) {
    const heap = heaps.get(match[1] ?? '') ?? { after: 0, collections: 0, allocated: 0, start: 0 };
    heaps.set(match[1] ?? '', heap);
    if (match[2] !== undefined) {
      heap.start = Number(match[2]);
      if (heap.collections > 0) heap.allocated += Math.max(0, heap.start - heap.after);
      else heap.allocated += heap.start;
    }
    if (match[3] !== undefined) {
      heap.after = Number(match[3]);
      heap.collections += 1;
    }
  }
  let page = { after: 0, collections: 0, allocated: 0 };
  for (const heap of heaps.values()) if (heap.allocated > page.allocated) page = heap;
  return { after: page.after, collections: page.collections, allocated: page.allocated };
}

interface PageCounts {
  elements: number;
  drawn: number;
}

function pageCounts(page: Screen): Promise<PageCounts> {
  return page.session.execute<PageCounts>(
    `return { elements: document.getElementsByTagName('*').length,
              drawn: document.querySelectorAll('[role=log][aria-label=Messages] [data-row-id]').length };`,
  );
}

let readings: { pid: number; logPath: string } = { pid: 0, logPath: '' };

/**
 * MEMORY_MALLOC_STATS=1 (with MEMORY_ENGINE_OPTIONS=Malloc=1): at each reading the web process's
 * malloc prints its statistics (in use against taken from the system) into the program's log,
 * through the debugger.
 */
function mallocStats(label: string): void {
  if (process.env.MEMORY_MALLOC_STATS !== '1') return;
  for (const one of descendants(readings.pid)) {
    try {
      if (!readFileSync(`/proc/${String(one)}/comm`, 'latin1').startsWith('WebKitWebProces')) continue;
      execFileSync('gdb', ['-p', String(one), '-batch', '-ex', `call (int) puts("malloc statistics: ${label}")`, '-ex', 'call (int) fflush(0)', '-ex', 'call (void) malloc_stats()'], {
        stdio: 'ignore',
        timeout: 60_000,
      });
    } catch {
      // gone, or no debugger
    }
  }
}

function describe(label: string, s: Sizes, counts: PageCounts): string {
  mallocStats(label);
  const maps = webMappings(readings.pid);
  const heap = scriptHeap(readings.logPath);
  return (
    `${label}: web process RSS ${mib(s.webRss).toFixed(1)} MiB (malloc heap ${mib(maps.heap).toFixed(1)}, anonymous ${mib(maps.anonymous).toFixed(1)}, files ${mib(maps.files).toFixed(1)}), ` +
    `PSS ${mib(s.webPss).toFixed(1)} MiB; script heap after its last collection ${mib(heap.after).toFixed(1)} MiB (${String(heap.collections)} collections, ${mib(heap.allocated).toFixed(0)} MiB allocated so far); ` +
    `program RSS ${mib(s.programRss).toFixed(1)} MiB; ${String(counts.elements)} elements, ${String(counts.drawn)} lines drawn`
  );
}

const lineText = (n: number) => `memory line ${String(n).padStart(5, '0')} — a short text line as people write them`;

async function newestShown(page: Screen): Promise<string> {
  return page.session.execute<string>(
    `const rows = document.querySelectorAll('[role=log][aria-label=Messages] [data-row-id]');
     const last = rows[rows.length - 1];
     const body = last ? last.querySelector('[dir=auto]') : null;
     return body ? body.textContent : '';`,
  );
}

/**
 * Scrolls the list by `fraction` of its height every two frames until it reaches the top
 * (fraction < 0) or the bottom; answers the web process's largest RSS on the way.
 */
async function scrollThrough(page: Screen, pid: number, fraction: number): Promise<number> {
  let peak = 0;
  for (let step = 0; step < 100_000; step++) {
    const atEnd = await page.session.executeAsync<boolean>(
      `const [fraction, done] = arguments;
       const log = document.querySelector('[role=log][aria-label=Messages]');
       log.scrollTop += Math.round(log.clientHeight * fraction);
       requestAnimationFrame(() => requestAnimationFrame(() => {
         done(fraction < 0 ? log.scrollTop <= 0 : log.scrollTop + log.clientHeight >= log.scrollHeight - 2);
       }));`,
      [fraction],
    );
    if (step % 10 === 0) peak = Math.max(peak, sizes(pid).webRss);
    if (atEnd) break;
  }
  return Math.max(peak, sizes(pid).webRss);
}

async function main(): Promise<void> {
  const { root, server } = await startBench('memory');
  const bob = { username: 'bob', displayName: 'Bob Builder', password: 'bob-password-12' };
  const app = new Messenger('memory-bob', join(root, 'bob'));
  // The engine logs each collection with the heap's size after it (read by scriptHeap).
  // MEMORY_ENGINE_OPTIONS="JSC_name=value …" sets more of the engine's options, to take a figure
  // apart (JSC_useGenerationalGC=0: every collection is a full one, so the heap read is what lives;
  // Malloc=1: the web engine allocates with the system's malloc instead of its own allocator;
  // AT_SPI_BUS_ADDRESS=unix:path=/nonexistent: no accessibility bus for the window).
  app.environment = { JSC_logGC: '1' };
  for (const option of (process.env.MEMORY_ENGINE_OPTIONS ?? '').split(/\s+/).filter(Boolean)) {
    const [name = '', value = ''] = option.split('=');
    if (/^(JSC_\w+|Malloc|AT_SPI_BUS_ADDRESS)$/.test(name)) app.environment[name] = value;
  }
  const sender = new ScriptedMember('alice', server.baseUrl, join(root, 'alice'));
  try {
    await register(await app.start(), server.baseUrl, bob);
    await sender.register('Alice Sender');
    await sender.requestContact(bob.username);
    await app.page.waitForText('Incoming (1)');
    await app.page.click('button', 'Accept');
    await app.page.waitForText('Friends (1)');
    const bobId = await sender.userIdOf(bob.username);
    const direct = await sender.directConversationWith(bobId);
    await sender.sendText(direct, bobId, lineText(0));
    await openChat(app.page, { username: 'alice', displayName: 'Alice Sender', password: '' });
    await app.page.waitUntil('the first line', async () => (await newestShown(app.page)) === lineText(0), 60_000);
    const pid = app.desktopPid() ?? 0;
    readings = { pid, logPath: app.logPath };
    // MEMORY_PAGE_STYLE="css": a style sheet added to the page first, to take a figure apart (for
    // example ".tessarin-bubble::before { display: none }": the bubbles without their shadows).
    if (process.env.MEMORY_PAGE_STYLE) {
      await app.page.session.execute(
        `const style = document.createElement('style'); style.textContent = arguments[0]; document.head.appendChild(style);`,
        [process.env.MEMORY_PAGE_STYLE],
      );
    }

    // MEMORY_BRIDGE_CALLS=N: first N calls of one small native command through the page's bridge,
    // one after the other, and a reading (what the bridge itself keeps per call).
    // A trial of the page's own work: readings before and after it, each after the settle time.
    const trial = async (what: string, count: number, work: () => Promise<void>) => {
      if (count <= 0) return;
      await sleep(SETTLE_MS);
      console.log(describe(`before the ${what}`, sizes(pid), await pageCounts(app.page)));
      await work();
      await sleep(SETTLE_MS);
      console.log(describe(`after ${String(count)} ${what}`, sizes(pid), await pageCounts(app.page)));
    };
    const bridgeCalls = Number(process.env.MEMORY_BRIDGE_CALLS ?? 0);
    await trial('bridge calls', bridgeCalls, async () => {
      for (let done = 0; done < bridgeCalls; done += 100) {
        await app.page.session.executeAsync(
          `const done = arguments[arguments.length - 1];
           (async () => { for (let i = 0; i < 100; i++) await window.__TESSARIN__.invoke('call_media_capability', {}); })().then(() => done(true), () => done(false));`,
        );
      }
    });
    // MEMORY_POLLS=N: first N readings of the newest line shown, as the harness polls for a line
    // (one WebDriver script each), and a reading (what the harness's own scripts leave).
    const polls = Number(process.env.MEMORY_POLLS ?? 0);
    await trial('polls', polls, async () => {
      for (let done = 0; done < polls; done++) await newestShown(app.page);
    });
    // MEMORY_DOM_ROWS=N: first N rows like the list's (ten elements each) added to a hidden box of
    // the page and the oldest taken out beyond 20, a row per task, and a reading (what adding and
    // removing elements itself leaves, without the chat).
    const domRows = Number(process.env.MEMORY_DOM_ROWS ?? 0);
    await trial('rows', domRows, async () => {
      for (let done = 0; done < domRows; done += 100) {
        await app.page.session.executeAsync(
          `const [from, done] = arguments;
           let box = document.getElementById('bench-rows');
           if (!box) { box = document.createElement('div'); box.id = 'bench-rows'; box.style.display = 'none'; document.body.appendChild(box); }
           (async () => {
             for (let i = from; i < from + 100; i++) {
               const row = document.createElement('div');
               row.innerHTML = '<div role="article"><div class="tessarin-bubble"><div dir="auto">memory row ' + i + ' — a short text</div><footer><span>Sent</span><time datetime="x">Dec 18, 07:00</time></footer></div></div>';
               box.appendChild(row);
               if (box.children.length > 20) box.firstElementChild.remove();
               await new Promise((r) => setTimeout(r, 0));
             }
           })().then(() => done(true));`,
          [done],
        );
      }
    });
    await sleep(SETTLE_MS);
    const start = sizes(pid);
    console.log(describe('1 line', start, await pageCounts(app.page)));
    const steps: { lines: number; at: Sizes; maps: Mappings; heap: ReturnType<typeof scriptHeap> }[] = [
      { lines: 1, at: start, maps: webMappings(pid), heap: scriptHeap(app.logPath) },
    ];
    let textBytes = 0;
    for (let sent = 1; sent < LINES + 1; ) {
      const until = Math.min(LINES + 1, sent + BATCH);
      for (; sent < until; sent++) {
        const text = lineText(sent);
        textBytes += Buffer.byteLength(text);
        await sender.sendText(direct, bobId, text);
      }
      await app.page.waitUntil(`line ${String(sent - 1)}`, async () => (await newestShown(app.page)) === lineText(sent - 1), 120_000);
      if ((sent - 1) % STEP === 0 || sent === LINES + 1) {
        await sleep(SETTLE_MS);
        const at = sizes(pid);
        steps.push({ lines: sent, at, maps: webMappings(pid), heap: scriptHeap(app.logPath) });
        console.log(describe(`${String(sent)} lines`, at, await pageCounts(app.page)));
      }
    }
    const firstStep = steps[0];
    const last = steps[steps.length - 1];
    if (firstStep === undefined || last === undefined) throw new Error('no reading');
    const first = firstStep.at;
    const thousands = (last.lines - 1) / 1_000;
    const webPer = mib(last.at.webRss - first.webRss) / thousands;
    const webPssPer = mib(last.at.webPss - first.webPss) / thousands;
    const programPer = mib(last.at.programRss - first.programRss) / thousands;
    const textPer = textBytes / thousands / (1024 * 1024);
    console.log(
      `per 1,000 lines received, from the first line: web process RSS +${webPer.toFixed(2)} MiB (PSS +${webPssPer.toFixed(2)} MiB), program RSS +${programPer.toFixed(2)} MiB; ` +
        `the lines' own text ${(textPer * 1024).toFixed(1)} KiB, ratio ${(webPer / textPer).toFixed(0)}x; goal at most 3 MiB: ${webPer + programPer <= 3 ? 'met' : 'not met'}`,
    );
    const split = (from: (typeof steps)[number], to: (typeof steps)[number]) => {
      const per = (kib: number) => (mib(kib) / ((to.lines - from.lines) / 1_000)).toFixed(2);
      return `malloc heap +${per(to.maps.heap - from.maps.heap)}, anonymous +${per(to.maps.anonymous - from.maps.anonymous)}, files +${per(to.maps.files - from.maps.files)} MiB; script heap after a collection +${per(to.heap.after - from.heap.after)} MiB; the page allocated ${(((to.heap.allocated - from.heap.allocated) / (to.lines - from.lines))).toFixed(0)} KiB per line`;
    };
    console.log(`  of the web process's growth per 1,000 lines from the first line: ${split(firstStep, last)}`);
    // The first thousand carry what the window builds once (the list turns to drawing only the
    // lines near the view after 200, the code the engine compiles for the path): from there on,
    // what each further line keeps.
    const warm = steps.find((step) => step.lines === 1_001);
    if (warm && last.lines > warm.lines) {
      const more = (last.lines - warm.lines) / 1_000;
      const steadyWeb = mib(last.at.webRss - warm.at.webRss) / more;
      const steadyProgram = mib(last.at.programRss - warm.at.programRss) / more;
      console.log(
        `per 1,000 lines received after the first 1,000: web process RSS +${steadyWeb.toFixed(2)} MiB (PSS +${(mib(last.at.webPss - warm.at.webPss) / more).toFixed(2)} MiB), ` +
          `program RSS +${steadyProgram.toFixed(2)} MiB; ratio to the text ${(steadyWeb / textPer).toFixed(0)}x; goal at most 3 MiB: ${steadyWeb + steadyProgram <= 3 ? 'met' : 'not met'}`,
      );
      console.log(`  of the web process's growth per 1,000 lines after the first 1,000: ${split(warm, last)}`);
    }

    // The whole history up and back down, then a rest.
    const before = sizes(pid);
    console.log(describe('before the scroll', before, await pageCounts(app.page)));
    const upPeak = await scrollThrough(app.page, pid, -0.8);
    console.log(describe('at the first line', sizes(pid), await pageCounts(app.page)));
    const downPeak = await scrollThrough(app.page, pid, 0.8);
    console.log(describe('back at the last line', sizes(pid), await pageCounts(app.page)));
    const peak = Math.max(upPeak, downPeak);
    await sleep(AFTER_SCROLL_MS);
    const after = sizes(pid);
    console.log(describe(`${String(AFTER_SCROLL_MS / 1000)} s after the scroll`, after, await pageCounts(app.page)));
    const grown = after.webRss - before.webRss;
    console.log(
      `scroll through ${String(last.lines)} lines and back: web process RSS ${mib(before.webRss).toFixed(1)} MiB before, peak +${mib(peak - before.webRss).toFixed(1)} MiB, ` +
        `${String(AFTER_SCROLL_MS / 1000)} s after ${grown >= 0 ? '+' : ''}${mib(grown).toFixed(1)} MiB (${((100 * grown) / before.webRss).toFixed(1)} % of before; ` +
        `${peak > before.webRss ? ((100 * grown) / (peak - before.webRss)).toFixed(0) : '0'} % of the peak's growth kept); goal within 10 %: ${grown <= 0.1 * before.webRss ? 'met' : 'not met'}`,
    );
  } finally {
    await sender.stop();
    await app.stop();
    await server.stop();
    removeBenchFolder(root);
  }
}

runBench(main);
