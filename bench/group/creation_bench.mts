// Creating a group in the real messenger window: from the click on "Create group" to the moment
// every member's socket has the creator's sender key, for groups of 10, 25 and 50, each once with
// members the window has never talked to (each key needs a new pairwise session: the member's
// key bundle, the session set-up) and once more, as a second group of the same members, over the
// sessions the first one made. The members are played from the test side (the native engine
// through the headless harness, with published key bundles) and hear what the server pushes.
// Each figure is printed with its cost per member and that cost as a ratio of the smallest
// group's in the same run and variant (flat: about 1).
// Run by bench/group/run-creation inside scripts/with-test-env.
import { join } from 'node:path';

import { ScriptedMember, type WireEnvelope } from '../../tests/e2e/src/groups/scriptedMember';
import { register, screenshot } from '../../tests/e2e/src/messenger/flows';
import { Messenger } from '../../tests/e2e/src/messenger/instance';
import type { Screen } from '../../tests/e2e/src/messenger/screen';
import { removeBenchFolder, runBench, startBench } from '../common/benchRun.mts';
import { median } from '../common/median.mts';

const SIZES = (process.env.BENCH_GROUP_SIZES ?? '10,25,50').split(',').map(Number);
const GOAL_MS = 500;
/**
 * BENCH_GROUP_KEYS_BACK=1: every member, as its page does, installs the creator's key when it
 * arrives and sends its own key back to the creator; the creation then ends when the creator
 * also holds every member's key.
 */
const KEYS_BACK = process.env.BENCH_GROUP_KEYS_BACK === '1';

// The creator's group states that hold a sender key of every one of `count` members, polled in
// the page (a get_state per new group every 20 ms) until there is one.
const ALL_KEYS_HELD = `
const [before, count, done] = arguments;
const invoke = (cmd, args) => window.__TESSARIN__.invoke(cmd, args);
const started = performance.now();
(async () => {
  for (;;) {
    const ids = (await invoke('crypto_group_list_local_ids', {})).filter((id) => !before.includes(id));
    for (const id of ids) {
      const state = await invoke('crypto_group_get_state', { conversationId: id });
      if (state.remoteSenderIds.length >= count) return performance.now() - started;
    }
    if (performance.now() - started > 60000) throw new Error('the creator holds not every key within 60 s');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
})().then((ms) => done(ms), (e) => done(String(e && e.message ? e.message : e)));`;

// The floor of a key distribution over held sessions, in the page: the same group's key sealed
// for each member through its pairwise session, back to back (every command runs in the host's
// one command queue, so this is what the queue must do for them at the least); the sealed
// messages are not sent. Then as many listings of the sessions, which each member without a held
// session costs before its set-up.
const SEAL_FLOOR = `
const [groupId, userIds, done] = arguments;
const invoke = (cmd, args) => window.__TESSARIN__.invoke(cmd, args);
(async () => {
  const sessions = await invoke('crypto_list_sessions', {});
  const made = await invoke('crypto_group_create_skdm_for_targets', { request: { conversationId: groupId, targetUserIds: userIds } });
  const start = performance.now();
  for (const userId of userIds) {
    const session = sessions.find((s) => s.peerUserId === userId);
    if (!session) throw new Error('no session with ' + userId);
    await invoke('crypto_group_seal_skdm', { request: { skdmHandle: made.skdmHandle, sessionHandle: session.handle, targetUserId: userId } });
  }
  const sealed = performance.now() - start;
  // what a member without a held session adds before its set-up: one listing of the sessions
  const listFrom = performance.now();
  for (const _ of userIds) await invoke('crypto_list_sessions', {});
  return [sealed, performance.now() - listFrom];
})().then((ms) => done(ms), (e) => done(String(e && e.message ? e.message : e)));`;

interface Created {
  size: number;
  variant: 'new sessions' | 'held sessions';
  firstMs: number;
  lastMs: number;
  medianMs: number;
  /** With keys sent back: the click to the creator holding every member's key. */
  keysHeldMs?: number;
  /** The seals of the key for every member back to back, after the held-sessions creation. */
  floorMs?: number;
  /** As many session listings back to back. */
  listingMs?: number;
}

async function localGroupIds(page: Screen): Promise<string[]> {
  const answer = await page.session.executeAsync<string[] | string>(
    `const done = arguments[0];
     window.__TESSARIN__.invoke('crypto_group_list_local_ids', {}).then((ids) => done(ids), (e) => done(String(e)));`,
  );
  if (typeof answer === 'string') throw new Error(`crypto_group_list_local_ids: ${answer}`);
  return answer;
}

/** Ticks the members in the open "New group" dialog. */
async function tickMembers(page: Screen, labels: string[]): Promise<void> {
  const seen = () =>
    page.session.execute<string[]>(
      `return Array.from(document.querySelectorAll('[role=dialog] input[type=checkbox]')).map((box) => box.labels && box.labels[0] ? box.labels[0].innerText.trim() : '?');`,
    );
  await page.waitUntil('the members to be ticked', () =>
    page.session.execute<boolean>(
      `const wanted = new Set(arguments[0]);
       const boxes = Array.from(document.querySelectorAll('[role=dialog] input[type=checkbox]'));
       let ticked = 0;
       for (const box of boxes) {
         const label = box.labels && box.labels[0] ? box.labels[0].innerText.trim() : '';
         // the dialog keeps the last group's choice: members of other groups are unticked
         if (box.checked !== wanted.has(label)) box.click();
         if (wanted.has(label)) ticked += 1;
       }
       return ticked === wanted.size;`,
      [labels],
    ),
    60_000,
  ).catch(async (error: unknown) => {
    throw new Error(`${String(error)}; the dialog lists ${JSON.stringify(await seen())}`);
  });
}

/** Creates the group through the dialog; answers each member's milliseconds from the click to its key. */
async function createTimed(
  page: Screen,
  title: string,
  members: ScriptedMember[],
  creatorId: string,
  keysBack: boolean,
): Promise<{ times: number[]; keysHeldMs?: number }> {
  await page.click('button', 'New group');
  await page.waitFor('dialog', 'New group');
  await page.fill('Title', title);
  await tickMembers(
    page,
    members.map((m) => `Member ${m.username} @${m.username}`),
  );
  const arrived = new Map<string, number>();
  let clickedAt = 0;
  const all = new Promise<void>((resolve) => {
    for (const member of members) {
      member.onIncoming((envelope: WireEnvelope) => {
        if (envelope.senderId !== creatorId || envelope.contentType !== 'signal' || arrived.has(member.userId)) return;
        const payload = JSON.parse(Buffer.from(envelope.ciphertext, 'base64').toString('utf8')) as { kind?: unknown };
        if (payload.kind !== 'skdm') return;
        arrived.set(member.userId, Date.now() - clickedAt);
        if (arrived.size === members.length) {
          lastAt = process.hrtime.bigint();
          resolve();
        }
        if (keysBack) {
          void member
            .installDistribution(envelope, envelope.conversationId)
            .then(() => member.sendDistribution(envelope.conversationId, creatorId))
            .catch((error: unknown) => {
              console.error(`bench: ${member.username} could not send its key back: ${String(error)}`);
            });
        }
      });
    }
  });
  const groupsBefore = keysBack ? await localGroupIds(page) : [];
  clickedAt = Date.now();
  const clickAt = process.hrtime.bigint();
  let lastAt = clickAt;
  await page.click('button', 'Create group');
  const keysHeld = keysBack
    ? page.session.executeAsync<number | string>(ALL_KEYS_HELD, [groupsBefore, members.length]).then((answer) => {
        if (typeof answer === 'string') throw new Error(`${title}: ${answer}`);
        return { ms: Date.now() - clickedAt, at: process.hrtime.bigint() };
      })
    : Promise.resolve(undefined);
  const timeout = new Promise<never>((_, reject) =>
    setTimeout(() => {
      reject(new Error(`${title}: ${String(arrived.size)} of ${String(members.length)} members got the key within 60 s`));
    }, 60_000),
  );
  await Promise.race([all, timeout]).catch(async (error: unknown) => {
    await screenshot(page, `creation-${title.replace(/\W+/g, '-')}`).catch(() => undefined);
    const alerts = await page.session
      .execute<string>(`return Array.from(document.querySelectorAll('[role=alert],[role=dialog]')).map((e) => e.textContent).join(' | ');`)
      .catch(() => '');
    throw new Error(`${String(error)}; on screen: ${alerts.slice(0, 500)}`);
  });
  const held = await keysHeld;
  const endAt = held !== undefined && held.at > lastAt ? held.at : lastAt;
  // for bench/group/trace-creation: the creation's stretch on the system's monotonic clock
  console.error(`bench-window: ${title} ${String(clickAt)} ${String(endAt)}`);
  for (const member of members) member.onIncoming(null);
  await page.waitUntil('the dialog to close', async () => !(await page.has('dialog', 'New group').catch(() => true)), 60_000);
  return { times: [...arrived.values()], ...(held === undefined ? {} : { keysHeldMs: held.ms }) };
}

async function main(): Promise<void> {
  const { root, server } = await startBench('group-creation');
  const everyone: ScriptedMember[] = [];
  const app = new Messenger('creator', join(root, 'creator'));
  const results: Created[] = [];
  try {
    const me = { username: 'creator', displayName: 'Creator', password: 'bench-password-1' };
    const page = await app.start();
    await register(page, server.baseUrl, me);
    let creatorId = '';
    for (const size of SIZES) {
      // members this window has never talked to
      const members: ScriptedMember[] = [];
      for (let i = 1; i < size; i++) {
        const name = `m${String(size)}x${String(i)}`;
        const member = new ScriptedMember(name, server.baseUrl, join(root, name));
        members.push(member);
        everyone.push(member);
      }
      await Promise.all(members.map((m) => m.register(`Member ${m.username}`)));
      for (const member of members) await member.requestContact(me.username);
      // the list is redrawn as requests come and go: a button found may be gone when clicked
      await page.waitUntil(
        'every request to be answered',
        async () => {
          const left = await page.session.execute<number>(
            `const accept = Array.from(document.querySelectorAll('button')).filter((b) => b.textContent === 'Accept');
             if (accept[0]) accept[0].click();
             return accept.length;`,
          );
          return left === 0 && (await page.hasText(`Friends (${String(everyone.length)})`));
        },
        120_000,
      );
      const first = members[0];
      if (!first) throw new Error('a group needs a member');
      creatorId ||= await first.userIdOf(me.username);
      for (const variant of ['new sessions', 'held sessions'] as const) {
        const title = `G${String(size)} ${variant === 'new sessions' ? 'first' : 'second'}`;
        const before = new Set(await localGroupIds(page));
        const { times, keysHeldMs } = await createTimed(page, title, members, creatorId, KEYS_BACK && variant === 'new sessions');
        const result: Created = { size, variant, firstMs: Math.min(...times), lastMs: Math.max(...times), medianMs: median(times) };
        if (keysHeldMs !== undefined) result.keysHeldMs = keysHeldMs;
        if (variant === 'held sessions') {
          const groupId = (await localGroupIds(page)).find((id) => !before.has(id));
          const floor = await page.session.executeAsync<[number, number] | string>(SEAL_FLOOR, [groupId, members.map((m) => m.userId)]);
          if (typeof floor === 'string') throw new Error(`the floor: ${floor}`);
          [result.floorMs, result.listingMs] = floor;
        }
        results.push(result);
        console.error(
          `bench: ${title}: last key ${String(result.lastMs)} ms, median ${String(result.medianMs)} ms${keysHeldMs === undefined ? '' : `, the creator holds every key ${keysHeldMs.toFixed(0)} ms`}`,
        );
      }
    }
    for (const variant of ['new sessions', 'held sessions'] as const) {
      const rows = results.filter((r) => r.variant === variant);
      const smallest = rows[0];
      if (!smallest) continue;
      const perMember = (r: Created) => r.lastMs / (r.size - 1);
      const spread = (r: Created) => (r.lastMs - r.firstMs) / Math.max(1, r.size - 2);
      console.log(`group creation, ${variant}: click to the last member's key`);
      for (const r of rows) {
        const goal = variant === 'new sessions' && r.size === 50 ? ` (goal at most ${String(GOAL_MS)} ms: ${r.lastMs <= GOAL_MS ? 'ok' : 'OVER'})` : '';
        const held = r.keysHeldMs === undefined ? '' : `; the creator holds every member's key ${r.keysHeldMs.toFixed(0)} ms (${(r.keysHeldMs / (r.size - 1)).toFixed(1)} ms per member)`;
        const floor =
          r.floorMs === undefined
            ? ''
            : `; the ${String(r.size - 1)} seals back to back ${r.floorMs.toFixed(0)} ms (${(r.floorMs / (r.size - 1)).toFixed(1)} ms each), the creation = ${(r.lastMs / r.floorMs).toFixed(2)}x that; as many session listings ${(r.listingMs ?? 0).toFixed(0)} ms`;
        console.log(
          `  N = ${String(r.size)}: ${r.lastMs.toFixed(0)} ms, first member ${r.firstMs.toFixed(0)} ms, median ${r.medianMs.toFixed(0)} ms; after the first ${spread(r).toFixed(1)} ms per member; ${perMember(r).toFixed(1)} ms per member = ${(perMember(r) / perMember(smallest)).toFixed(2)}x N = ${String(smallest.size)}'s${goal}${held}${floor}`,
        );
      }
    }
  } finally {
    for (const member of everyone) await member.stop().catch(() => undefined);
    await app.stop().catch(() => undefined);
    await server.stop();
    removeBenchFolder(root);
  }
}

runBench(main);
