// The group branch of the inbound decisions against the fake engines: what one group line costs
// natively, and a line for a group without a local state.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Envelope } from '../../contract/serverContract';
import { GroupCrypto } from '../../e2ee/groupCrypto';
import { PairwiseSessions } from '../../e2ee/pairwise';
import { type FakeEngine, installFakeEngine } from '../../testing/fakeEngine';
import { type FakeGroups, groupCiphertext, installFakeGroups } from '../../testing/fakeGroupEngine';
import { rejectWith } from '../../testing/fakeShell';
import { installMemoryStorage } from '../../testing/memoryStorage';
import { nativeText } from '../../testing/nativeRejections';
import { openGroupEnvelope } from './groupOpening';
import { type InboundOutcome, settleLastTry, undecryptableMessage } from './inboundOutcome';

const ME = 'a0000000-0000-4000-8000-000000000001';
const BOB = 'b0000000-0000-4000-8000-000000000001';
const CONV = 'f0000000-0000-4000-8000-000000000001';

let engine: FakeEngine;
let groups: FakeGroups;

const line = (n: number, body: string): Envelope => ({
  id: `e0000000-0000-4000-8000-00000000000${String(n)}`,
  conversationId: CONV,
  senderId: BOB,
  senderDeviceId: 'bob-dev',
  recipientDeviceId: 'me-dev',
  ciphertext: groupCiphertext(BOB, 1, n, JSON.stringify({ v: 1, type: 'text', body, tsClient: 1_700_000_000_000 })),
  contentType: 'signal_sender_key',
  groupEpoch: 1,
  serverTs: '2026-01-01T00:00:00.000Z',
  clientMsgId: `c${String(n)}`,
});

function context(crypto: GroupCrypto) {
  return { sessions: new PairwiseSessions(), localUserId: ME, groupCrypto: crypto, groups: null };
}

beforeEach(() => {
  installMemoryStorage();
  engine = installFakeEngine();
  groups = installFakeGroups(engine);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('openGroupEnvelope', () => {
  it('opens a line of a known group with the decryption alone', async () => {
    const crypto = new GroupCrypto(new PairwiseSessions());
    await crypto.ensureGroupCrypto({ conversationId: CONV, localUserId: ME, initialMemberIds: [BOB] });
    groups.states.get(CONV)?.remote.set(BOB, { epoch: 1, n: 0 });
    const before = ['crypto_group_get_state', 'crypto_group_list_local_ids', 'local_store_init'].map((cmd) => engine.count(cmd));
    const outcome = await openGroupEnvelope(line(0, 'hello crew'), context(crypto));
    expect(outcome.message?.body).toBe('hello crew');
    expect(engine.count('crypto_group_decrypt')).toBe(1);
    expect(['crypto_group_get_state', 'crypto_group_list_local_ids', 'local_store_init'].map((cmd) => engine.count(cmd))).toEqual(before);
  });

  it('makes a missing state seeded with the local user only, and the line waits for the key', async () => {
    const crypto = new GroupCrypto(new PairwiseSessions());
    const outcome = await openGroupEnvelope(line(0, 'too early'), context(crypto));
    expect(groups.states.get(CONV)?.accepted).toEqual(new Set([ME]));
    expect(outcome).toMatchObject({ advanceCursor: false, groupWaiting: true });
    expect(engine.count('crypto_group_decrypt')).toBe(2);
  });

  it.each([
    [nativeText({ kind: 'group_not_initialized', detail: CONV }), true],
    [nativeText({ kind: 'group_blob_unloadable', detail: `${CONV}:aead` }), false],
    [nativeText({ kind: 'local_store_not_initialized' }), false],
    // the message form of a kind that answers with its code line is no native answer
    [`group crypto not initialized: ${CONV}`, false],
  ])('a decryption answering %j makes a state: %s', async (failure, made) => {
    // the first decryption answers the failure, the later ones as before
    let first = true;
    engine.shell.wrap('crypto_group_decrypt', (args, decrypt) => {
      if (!first) return decrypt(args);
      first = false;
      return rejectWith(failure);
    });
    const outcome = await openGroupEnvelope(line(0, 'x'), context(new GroupCrypto(new PairwiseSessions())));
    expect(groups.states.has(CONV)).toBe(made);
    expect(engine.count('crypto_group_decrypt')).toBe(made ? 2 : 1);
    expect(outcome.advanceCursor).toBe(false);
  });
});

describe('the last try of a held envelope', () => {
  const blocked = undecryptableMessage(line(0, 'x'), 'missing sender key');
  it.each<[string, InboundOutcome, InboundOutcome]>([
    [
      'a group line still waiting for its key passes with its line shown',
      { message: blocked, error: 'missing', advanceCursor: false, groupWaiting: true },
      { message: blocked, error: 'missing', advanceCursor: true, groupWaiting: false, showBlocked: true },
    ],
    ['a pairwise hold without a line stays as it is', { message: null, error: 'no session', advanceCursor: false }, { message: null, error: 'no session', advanceCursor: false }],
    ['an outcome that passes already stays as it is', { message: blocked, error: 'bad' }, { message: blocked, error: 'bad' }],
  ])('%s', (_name, outcome, settled) => {
    expect(settleLastTry(outcome)).toEqual(settled);
  });
});
