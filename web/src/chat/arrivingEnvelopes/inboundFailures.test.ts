// What the inbound decisions make of each native failure an opening can answer: the texts are
// the native command texts, and only those name a failure; any other text is an unknown error.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Envelope } from '../../contract/serverContract';
import { PairwiseSessions } from '../../e2ee/pairwise';
import { encodeSignalPayload } from '../../e2ee/signalPayload';
import { type FakeEngine, installFakeEngine, nativeHandle, sealedFor } from '../../testing/fakeEngine';
import { installMemoryStorage } from '../../testing/memoryStorage';
import { nativeText } from '../../testing/nativeRejections';
import { SAFETY_NUMBER_LINE } from './inboundOutcome';
import { processInboundEnvelope } from './pairwiseOpening';

const ME = 'a0000000-0000-4000-8000-000000000001';
const BOB = 'b0000000-0000-4000-8000-000000000001';
const BOB_DEVICE = 'b0000000-0000-4000-8000-00000000000d';
const HANDLE = nativeHandle(BOB, BOB_DEVICE);

let engine: FakeEngine;

const envelope = (): Envelope => ({
  id: 'e0000000-0000-4000-8000-000000000001',
  conversationId: 'c0000000-0000-4000-8000-000000000001',
  senderId: BOB,
  senderDeviceId: BOB_DEVICE,
  recipientDeviceId: 'me-dev',
  ciphertext: encodeSignalPayload({ v: 1, kind: 'message', sealedB64: sealedFor(HANDLE, '{"v":1,"type":"text","body":"hi"}') }),
  contentType: 'signal',
  serverTs: '2026-01-01T00:00:00.000Z',
  clientMsgId: 'c1',
});

beforeEach(() => {
  installMemoryStorage();
  engine = installFakeEngine();
  engine.sessions.set(HANDLE, { peerUserId: BOB, peerDeviceId: BOB_DEVICE });
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

type Decision = 'held, peer re-keyed' | 'safety-number line' | 'undecryptable, passed';

async function decide(failure: string): Promise<{ decision: Decision; rekeyed: boolean }> {
  engine.fail.open = failure;
  const sessions = new PairwiseSessions();
  const outcome = await processInboundEnvelope(envelope(), { sessions, localUserId: ME });
  const rekeyed = sessions.isRekeyMarked(BOB);
  if (outcome.message === null && outcome.advanceCursor === false && rekeyed) return { decision: 'held, peer re-keyed', rekeyed };
  if (outcome.message?.body === SAFETY_NUMBER_LINE) return { decision: 'safety-number line', rekeyed };
  expect(outcome).toMatchObject({ advanceCursor: true, message: { body: `[undecryptable — ${failure}]`, status: 'blocked' } });
  return { decision: 'undecryptable, passed', rekeyed };
}

describe('a native failure of an opening', () => {
  it.each<[string, Decision]>([
    [nativeText({ kind: 'decrypt_failed' }), 'held, peer re-keyed'],
    [nativeText({ kind: 'session_not_found', handle: HANDLE }), 'held, peer re-keyed'],
    [nativeText({ kind: 'no_bound_peer_identity' }), 'held, peer re-keyed'],
    [
      nativeText({ kind: 'identity_key_changed', peerUserId: BOB, storedIdentityPublicB64: 'b2xk', newIdentityPublicB64: 'bmV3' }),
      'safety-number line',
    ],
    [nativeText({ kind: 'claimed_identity_mismatch' }), 'undecryptable, passed'],
    [nativeText({ kind: 'local_store_error', detail: 'disk full' }), 'undecryptable, passed'],
    // not native texts: a word of one inside another text names no failure
    ['no session', 'undecryptable, passed'],
    ['Decrypt failed', 'undecryptable, passed'],
    ['session not found', 'undecryptable, passed'],
  ])('%j: %s', async (failure, decision) => {
    const decided = await decide(failure);
    expect(decided.decision).toBe(decision);
    if (decision !== 'held, peer re-keyed') expect(decided.rekeyed).toBe(false);
  });

  it('an identity change raises the record with the keys of its code line', async () => {
    engine.fail.open = nativeText({ kind: 'identity_key_changed', peerUserId: BOB, storedIdentityPublicB64: 'b2xk', newIdentityPublicB64: 'bmV3' });
    const outcome = await processInboundEnvelope(envelope(), { sessions: new PairwiseSessions(), localUserId: ME });
    expect(outcome.identityChange).toEqual({ peerUserId: BOB, storedIdentityPublicB64: 'b2xk', newIdentityPublicB64: 'bmV3' });
  });
});
