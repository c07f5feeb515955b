// What becomes of one arriving envelope, without a chat session: each kind of decision once,
// through a small host over the fake engines, and the one reading of a decision.
import { describe, expect, it } from 'vitest';

import type { Envelope } from '../../contract/serverContract';
import { GroupCrypto } from '../../e2ee/groupCrypto';
import type { IdentityChangeRecord } from '../../e2ee/identityChange';
import { PairwiseSessions } from '../../e2ee/pairwise';
import { callKeyPayload } from '../../e2ee/plaintextPayload';
import { encodeSignalPayload } from '../../e2ee/signalPayload';
import { testEnvelope } from '../../testing/envelopes';
import { type FakeEngine, installFakeEngine, nativeHandle, sealedFor } from '../../testing/fakeEngine';
import { groupCiphertext, installFakeGroups } from '../../testing/fakeGroupEngine';
import { setUpChatTests } from '../../testing/chatTestSetup';
import { ChatHistory } from '../chatHistory';
import type { ChatSnapshot, ConversationMessage } from '../chatTypes';
import { ArrivingEnvelopes } from './arrivingEnvelopes';
import { applyDecision, type Decision, type DecisionPolicy } from './decision';
import { GROUP_REASONS } from './groupOpening';
import { SAFETY_NUMBER_LINE } from './inboundOutcome';

const uuid = (prefix: string, n: number) => `${prefix}0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const [ME, ME_DEVICE] = [uuid('a', 1), uuid('a', 2)];
const [PEER, PEER_DEVICE] = [uuid('b', 1), uuid('b', 2)];
const [CONV, GROUP] = [uuid('c', 1), uuid('c', 2)];
const PEER_HANDLE = nativeHandle(PEER, PEER_DEVICE);
const id = (n: number) => uuid('e', n);

const envelope = (n: number, ciphertext: string, fields: Partial<Envelope> = {}): Envelope =>
  testEnvelope(n, { id: id(n), conversationId: CONV, senderId: PEER, senderDeviceId: PEER_DEVICE, recipientDeviceId: ME_DEVICE, ciphertext, ...fields });

const sealed = (n: number, plaintext: string, fields: Partial<Envelope> = {}) =>
  envelope(n, encodeSignalPayload({ v: 1, kind: 'message', sealedB64: sealedFor(PEER_HANDLE, plaintext) }), fields);
const text = (n: number, body: string, fields: Partial<Envelope> = {}) =>
  sealed(n, JSON.stringify({ v: 1, type: 'text', body, tsClient: n * 1000 }), fields);
const groupLine = (n: number) =>
  envelope(n, groupCiphertext(PEER, 1, n, JSON.stringify({ v: 1, type: 'text', body: 'crew', tsClient: 1 })), {
    conversationId: GROUP,
    contentType: 'signal_sender_key',
    groupEpoch: 1,
  });

interface Host {
  engine: FakeEngine;
  arriving: ArrivingEnvelopes;
  history: ChatHistory;
  groupCrypto: GroupCrypto;
  signedIn: { value: boolean };
  arrived: ConversationMessage[];
  identityChanges: IdentityChangeRecord[];
  callKeys: [string, string, string][];
}

function host(): Host {
  const engine = installFakeEngine();
  installFakeGroups(engine);
  engine.sessions.set(PEER_HANDLE, { peerUserId: PEER, peerDeviceId: PEER_DEVICE });
  let snapshot = { messagesByConversation: {} } as ChatSnapshot;
  const account = { userId: ME, deviceId: ME_DEVICE };
  const history = new ChatHistory({
    getSnapshot: () => snapshot,
    update: (change) => {
      snapshot = { ...snapshot, ...change };
    },
    account: () => account,
  });
  const sessions = new PairwiseSessions();
  const groupCrypto = new GroupCrypto(sessions);
  const signedIn = { value: true };
  const made: Omit<Host, 'arriving'> = { engine, history, groupCrypto, signedIn, arrived: [], identityChanges: [], callKeys: [] };
  const arriving = new ArrivingEnvelopes({
    history,
    sessions,
    groupCrypto,
    directPeers: new Map([[CONV, PEER]]),
    localUserId: () => (signedIn.value ? ME : null),
    groupPort: () => null,
    now: () => 0,
    identityChanged: (record) => made.identityChanges.push(record),
    installCallKey: (callId, roomKey, sender) => made.callKeys.push([callId, roomKey, sender]),
    arrived: (line) => made.arrived.push(line),
    senderKeyInstalled: () => undefined,
  });
  arriving.useAccount(account);
  return { ...made, arriving };
}

const bodies = (h: Host, conversationId = CONV) => h.history.messagesFor(conversationId).map((line) => line.body);

setUpChatTests({ fakeTimers: false });

describe('the decision of one arriving envelope', () => {
  it('stored: a line that opens is stored, merged and announced', async () => {
    const h = host();
    expect(await h.arriving.decide(text(1, 'hello'))).toEqual({ kind: 'stored' });
    expect(bodies(h)).toEqual(['hello']);
    expect(h.engine.records.get(CONV)?.size).toBe(1);
    expect(h.arrived.map((line) => line.body)).toEqual(['hello']);
  });

  it('passed over: a copy of a stored envelope, and a call key, keep nothing more', async () => {
    const h = host();
    const hello = text(1, 'hello');
    await h.arriving.decide(hello);
    expect(await h.arriving.decide(hello)).toEqual({ kind: 'passedOver' });
    expect(await h.arriving.decide(sealed(2, callKeyPayload('call-1', 'a2V5', 2)))).toEqual({ kind: 'passedOver' });
    expect(h.callKeys).toEqual([['call-1', 'a2V5', PEER]]);
    expect([bodies(h), h.engine.records.get(CONV)?.size, h.arrived.length]).toEqual([['hello'], 1, 1]);
  });

  it('undecryptable: an envelope that does not decode passes with its reason, its line left out', async () => {
    const h = host();
    const decision = await h.arriving.decide(envelope(1, 'not a payload'));
    expect(decision.kind).toBe('undecryptable');
    expect(decision.kind === 'undecryptable' && decision.reason.length > 0).toBe(true);
    expect(bodies(h)).toEqual([]);
  });

  it('undecryptable: a new identity key shows the safety-number line and holds the envelope for trust', async () => {
    const h = host();
    h.engine.pendingIdentity.set(PEER, { trusted: 'b2xk', pending: 'bmV3' });
    const changed = text(1, 'after the change');
    expect(await h.arriving.decide(changed)).toEqual({ kind: 'undecryptable', reason: SAFETY_NUMBER_LINE });
    expect(bodies(h)).toEqual([SAFETY_NUMBER_LINE]);
    expect(h.identityChanges).toEqual([{ peerUserId: PEER, storedIdentityPublicB64: 'b2xk', newIdentityPublicB64: 'bmV3' }]);
    expect(h.arriving.takeHeldForTrust(PEER)).toEqual([changed]);
    expect(h.arriving.takeHeldForTrust(PEER)).toEqual([]);
  });

  it.each<[string, (h: Host) => Envelope]>([
    ['a message from a device without a session', () => text(1, 'lost', { senderDeviceId: 'another-device' })],
    [
      'a store that does not open',
      (h) => {
        h.engine.fail.init = 'local store error: keyring: locked';
        return text(1, 'kept for later');
      },
    ],
    [
      'a line whose store fails',
      (h) => {
        h.engine.fail.put = 'local store error: disk full';
        return text(1, 'kept for later');
      },
    ],
  ])('held: %s', async (_case, make) => {
    const h = host();
    expect(await h.arriving.decide(make(h))).toEqual({ kind: 'held' });
    expect(bodies(h)).toEqual([]);
  });

  it('parked: a group line whose sender key has not come waits; on its last try it shows as undecryptable', async () => {
    const h = host();
    await h.groupCrypto.ensureGroupCrypto({ conversationId: GROUP, localUserId: ME, initialMemberIds: [PEER] });
    expect(await h.arriving.decide(groupLine(1))).toEqual({ kind: 'parked' });
    expect(bodies(h, GROUP)).toEqual([]);
    const reason = GROUP_REASONS.sender_key_missing ?? '';
    expect(await h.arriving.decide(groupLine(1), true)).toEqual({ kind: 'undecryptable', reason });
    expect(bodies(h, GROUP)).toEqual([`[undecryptable — ${reason}]`]);
  });

  it('untried: with nobody signed in nothing is opened', async () => {
    const h = host();
    h.signedIn.value = false;
    expect(await h.arriving.decide(text(1, 'later'))).toEqual({ kind: 'untried' });
    expect(h.engine.count('crypto_open_message')).toBe(0);
  });
});

describe('the one reading of a decision', () => {
  it.each<[Decision, keyof DecisionPolicy]>([
    [{ kind: 'stored' }, 'passed'],
    [{ kind: 'passedOver' }, 'passed'],
    [{ kind: 'undecryptable', reason: 'r' }, 'passed'],
    [{ kind: 'held' }, 'held'],
    [{ kind: 'parked' }, 'parked'],
    [{ kind: 'untried' }, 'untried'],
  ])('%j goes to the policy as %s, whose answer goes on or stops the run', (decision, expected) => {
    for (const goOn of [true, false]) {
      const called: string[] = [];
      const answer = (name: keyof DecisionPolicy) => (one: Envelope) => {
        called.push(`${name} ${one.id}`);
        return goOn;
      };
      const policy: DecisionPolicy = { passed: answer('passed'), held: answer('held'), parked: answer('parked'), untried: answer('untried') };
      expect(applyDecision(text(1, 'x'), decision, policy)).toBe(goOn);
      expect(called).toEqual([`${expected} ${id(1)}`]);
    }
  });
});
