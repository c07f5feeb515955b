// The reference of the group benchmarks: the page's group decrypt of each line and the storing
// of it, back to back from the page, over ciphertexts a scripted member made beyond those it
// sent, with one commit of the store per 100 lines (a catch-up commits once per server page of
// 100). Each step of 50 lines is one script, inside the driver's time limit.
import { randomUUID } from 'node:crypto';

import type { ScriptedMember } from '../../tests/e2e/src/groups/scriptedMember';
import type { Screen } from '../../tests/e2e/src/messenger/screen';
import type { CpuTally } from './catch_up.mts';

const STEP = 50;

const REFERENCE_STEP = `
const [groupId, senderUserId, sealed, conversationId, commit, done] = arguments;
const invoke = (cmd, args) => window.__TESSARIN__.invoke(cmd, args);
(async () => {
  const start = performance.now();
  for (const { ciphertextB64, groupEpoch } of sealed) {
    const opened = await invoke('crypto_group_decrypt', { request: { conversationId: groupId, senderUserId, ciphertextB64, groupEpoch } });
    if (opened.status !== 'ok') throw new Error('reference decrypt: ' + opened.status);
    const id = crypto.randomUUID();
    const ts = Date.now();
    const payload = JSON.stringify({ v: 1, body: JSON.parse(opened.plaintext).body, direction: 'in', clientMsgId: id,
      envelopeId: id, peerUserId: senderUserId, ts, serverTs: new Date(ts).toISOString(), status: 'received', kind: 'text' });
    await invoke('local_store_put_message', { request: { id, conversationId, serverTs: ts, sendState: 'received',
      peerUserId: senderUserId, payload } });
  }
  // one commit per 100 lines, as the catch-up makes one per server page before its cursor moves
  if (commit) await invoke('local_store_commit', {});
  return performance.now() - start;
})().then((ms) => done(ms), (e) => done(String(e)));`;

/**
 * The reference's time over `count` lines of `sender` in the group, stored under a conversation
 * of their own; `cpu` tallies the threads over the timed steps (the sealing stays outside).
 */
export async function groupReferenceMs(
  page: Screen,
  sender: ScriptedMember,
  groupId: string,
  count: number,
  cpu: CpuTally,
): Promise<number> {
  let total = 0;
  const store = randomUUID();
  for (let from = 0; from < count; from += STEP) {
    const sealed: { ciphertextB64: string; groupEpoch: number }[] = [];
    for (let i = from; i < Math.min(count, from + STEP); i++) sealed.push(await sender.sealGroupText(groupId, `reference group line ${String(i)}`));
    const answer = await cpu.over(() =>
      page.session.executeAsync<number | string>(REFERENCE_STEP, [
        groupId,
        sender.userId,
        sealed,
        store,
        (from + STEP) % 100 === 0 || from + STEP >= count,
      ]),
    );
    if (typeof answer !== 'number') throw new Error(`reference: ${answer}`);
    total += answer;
  }
  return total;
}
