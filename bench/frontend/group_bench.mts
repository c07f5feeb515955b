// Group benchmark of the real messenger window, each figure a ratio against a reference
// measured in the same run:
//   1. in a group of 8, one text sent through the composer, from the submit to the server's
//      "message.sent", against one text to a friend in the same window, interleaved;
//   2. catching up 1,000 waiting group envelopes at sign-in against the same native group
//      decrypt and store commands called back to back from the page.
// The other members are played from the test side (the native engine through the headless
// harness, with published key bundles), so their keys and lines are real wire messages.
// Run by bench/frontend/run-groups inside scripts/with-test-env.
import { join } from 'node:path';

import { createGroup, openGroup } from '../../tests/e2e/src/groups/groupFlows';
import { ScriptedMember } from '../../tests/e2e/src/groups/scriptedMember';
import { includesAll, openChat, register, waitForBodies } from '../../tests/e2e/src/messenger/flows';
import { Messenger } from '../../tests/e2e/src/messenger/instance';
import { pageInvoke, type Screen } from '../../tests/e2e/src/messenger/screen';
import { endBench, runBench, startBench } from '../common/benchRun.mts';
import { median } from '../common/median.mts';
import { groupReferenceMs } from './groupReference.mts';
import { breakdown, catchUpRound, keysLabel, catchUpTimeLine, cpuBreakdown, CpuTally, nativeGroupReferenceMs } from './catch_up.mts';

const ROUNDS = Number(process.env.BENCH_RUNS ?? 5);
// The reported figure is for 1,000; fewer (BENCH_CATCH_UP_COUNT) make quick profiling runs.
const WAITING = Number(process.env.BENCH_CATCH_UP_COUNT ?? 1_000);
// BENCH_CATCH_UP_RUNS catch-ups, each followed by its reference: one without keys typed during it,
// one with keys through the driver and one with real key events (see keysOf).
const CATCH_UP_RUNS = Number(process.env.BENCH_CATCH_UP_RUNS ?? 3);
// BENCH_PARTS picks figures: send,catch-up (both by default).
const PARTS = new Set((process.env.BENCH_PARTS ?? 'send,catch-up').split(','));
const MEMBERS = 8;

// In the page: taps the realtime socket's outgoing sends and the server's "message.sent".
const SEND_TAP = `
const w = window;
if (w.__sendTap) return true;
const tap = { out: [], sent: [] };
w.__sendTap = tap;
const Native = w.WebSocket;
const send = Native.prototype.send;
Native.prototype.send = function (data) {
  if (typeof data === 'string' && data.includes('"message.send')) {
    try {
      const frame = JSON.parse(data);
      tap.out.push({ at: performance.now(), op: frame.op, reqId: frame.reqId, conversationId: frame.conversationId });
    } catch {}
  }
  if (!this.__sendTapped) {
    this.__sendTapped = true;
    this.addEventListener('message', (event) => {
      if (typeof event.data !== 'string' || !event.data.includes('"message.sent"')) return;
      try {
        const frame = JSON.parse(event.data);
        tap.sent.push({ at: performance.now(), reqId: frame.reqId });
      } catch {}
    });
  }
  return send.call(this, data);
};
return true;`;

// In the page: types one line into the open conversation, submits it and answers the
// milliseconds from the submit to the server's "message.sent" of the frame it caused.
const SEND_AND_TIME = `
const [body, op, conversationId, done] = arguments;
const tap = window.__sendTap;
const box = document.querySelector('textarea[aria-label="Message composer"]');
const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
setValue.call(box, body);
box.dispatchEvent(new Event('input', { bubbles: true }));
requestAnimationFrame(() => {
  const start = performance.now();
  box.form.requestSubmit();
  const deadline = start + 30000;
  const check = () => {
    const frame = tap.out.find((f) => f.at >= start && f.op === op && f.conversationId === conversationId);
    const answer = frame && tap.sent.find((s) => s.reqId === frame.reqId);
    if (answer) done(answer.at - start);
    else if (performance.now() > deadline) done('no message.sent for the ' + op + ' within 30 s');
    else setTimeout(check, 1);
  };
  check();
});`;

async function sendTimed(page: Screen, body: string, op: string, conversationId: string): Promise<number> {
  const answer = await page.session.executeAsync<number | string>(SEND_AND_TIME, [body, op, conversationId]);
  if (typeof answer !== 'number') throw new Error(answer);
  await page.waitUntil('the composer to be free', () =>
    page.session.execute<boolean>(
      `const box = document.querySelector('textarea[aria-label="Message composer"]');
       return !!box && !box.disabled && box.value === '';`,
    ),
  );
  return answer;
}

const report = (name: string, value: number, reference: number, limit: number) => {
  const ratio = value / reference;
  console.log(
    `${name}: ${value.toFixed(1)} ms vs ${reference.toFixed(1)} ms = ${ratio.toFixed(2)}x (at most ${String(limit)}x: ${ratio <= limit ? 'ok' : 'OVER'})`,
  );
};

async function main(): Promise<void> {
  const { root, server } = await startBench('groups');
  const members: ScriptedMember[] = [];
  const app = new Messenger('bencher', join(root, 'bencher'));
  try {
    const me = { username: 'bencher', displayName: 'Bencher', password: 'bench-password-1' };
    await register(await app.start(), server.baseUrl, me);
    for (let i = 1; i < MEMBERS; i++) {
      const member = new ScriptedMember(`member${String(i)}`, server.baseUrl, join(root, `member${String(i)}`));
      members.push(member);
      await member.register(`Member ${String(i)}`);
      await member.requestContact(me.username);
      await app.page.waitForText('Incoming (1)');
      await app.page.click('button', 'Accept');
      await app.page.waitForText(`Friends (${String(i)})`);
    }
    const [friend] = members;
    if (!friend) throw new Error('no members');
    const bencherId = await friend.userIdOf(me.username);
    const direct = await friend.directConversationWith(bencherId);
    await createGroup(
      app.page,
      'Eight',
      members.map((m, i) => ({ username: m.username, displayName: `Member ${String(i + 1)}`, password: '' })),
    ).catch((error: unknown) => {
      // the dialog can go away between finding and reading it; the line below tells
      if (!String(error).includes('stale element')) throw error;
    });
    await app.page.waitForText('Group “Eight” created', 60_000);
    const groupId = (await pageInvoke<string[]>(app.page, 'crypto_group_list_local_ids', {}))[0] ?? '';
    if (groupId === '') throw new Error('the group has no local state');

    // 1. One group text against one pairwise text, interleaved after one warm-up of each.
    await app.page.session.execute(SEND_TAP);
    const friendAccount = { username: friend.username, displayName: 'Member 1', password: '' };
    const group: number[] = [];
    const pairwise: number[] = [];
    for (let round = -1; round < (PARTS.has('send') ? ROUNDS : -1); round++) {
      await openGroup(app.page, 'Eight');
      const g = await sendTimed(app.page, `group line ${String(round)}`, 'message.sendGroup', groupId);
      await openChat(app.page, friendAccount);
      const p = await sendTimed(app.page, `direct line ${String(round)}`, 'message.send', direct);
      if (round >= 0) {
        group.push(g);
        pairwise.push(p);
      }
    }
    if (PARTS.has('send')) {
      console.error(`bench: group sends ${group.map((v) => v.toFixed(1)).join(', ')} ms; pairwise ${pairwise.map((v) => v.toFixed(1)).join(', ')} ms`);
      console.log(`group of ${String(MEMBERS)}; medians of ${String(ROUNDS)} interleaved rounds`);
      report('one group text (8 members) / one pairwise text, submit to message.sent', median(group), median(pairwise), 1.5);
    }
    if (!PARTS.has('catch-up')) return;

    // 2. The catch-up: Member 1's key reaches the window, then the lines wait while it is signed out.
    const epoch = (await pageInvoke<{ groupEpoch: number }>(app.page, 'crypto_group_get_state', { conversationId: groupId })).groupEpoch;
    await friend.sendDistribution(groupId, bencherId, { epoch: String(epoch) });
    await friend.sendGroupText(groupId, 'warm-up line from Member 1');
    await openGroup(app.page, 'Eight');
    await waitForBodies(app.page, includesAll(['warm-up line from Member 1']), "the window to read Member 1's group line", 60_000);
    for (let run = 0; run < CATCH_UP_RUNS; run++) {
      const { caught, catchUpCpu, cpuOf } = await catchUpRound(app, { baseUrl: server.baseUrl, me, waiting: WAITING, run }, async () => {
        for (let i = 0; i < WAITING; i++) await friend.sendGroupText(groupId, `waiting ${String(run)} group line ${String(i).padStart(4, '0')}`);
      });
      const referenceCpu = new CpuTally(cpuOf);
      const referenceMs = await groupReferenceMs(app.page, friend, groupId, WAITING, referenceCpu);
      report(
        `catch-up of ${String(caught.envelopes)} waiting group envelopes / the same native decrypt and store commands back to back (run ${String(run + 1)}, ${keysLabel(caught.keys)})`,
        caught.catchUpMs,
        referenceMs,
        1.3,
      );
      const nativeMs = await nativeGroupReferenceMs(join(root, `native-group-reference-${String(run)}`), WAITING);
      report('  catch-up / the same group work natively, back to back through the headless harness', caught.catchUpMs, nativeMs, 1.3);
      console.log(catchUpTimeLine(caught.catchUpMs));
      for (const line of breakdown(caught)) console.log(line);
      for (const line of cpuBreakdown(catchUpCpu, referenceCpu, caught.envelopes)) console.log(line);
    }
  } finally {
    await endBench({ root, server }, [...members, app]);
  }
}

runBench(main);
