// Two programs with no session to each other send a first line at the same moment: each holds
// the session it initiated when the other's handshake arrives. Both sides run here against one
// fake engine (their sessions are named after different peers, so they never meet), whose
// sessions remember the ephemeral key of the handshake that made them: a line opens only
// through a session of the same handshake, as natively.
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { Envelope } from '../../contract/serverContract';
import { PairwiseSessions } from '../../e2ee/pairwise';
import { textPayload } from '../../e2ee/plaintextPayload';
import { bytesToBase64, base64ToBytes } from '../../lib/base64';
import { installFakeEngine } from '../../testing/fakeEngine';
import { OffContract, Rejection } from '../../testing/fakeShell';
import { rejectNative } from '../../testing/nativeRejections';
import { processInboundEnvelope } from './pairwiseOpening';

const LOW = { user: '10000000-0000-4000-8000-000000000001', device: '10000000-0000-4000-8000-00000000000d' };
const HIGH = { user: '20000000-0000-4000-8000-000000000001', device: '20000000-0000-4000-8000-00000000000d' };
type Side = typeof LOW;

const encode = (text: string) => bytesToBase64(new TextEncoder().encode(text));
const decode = (b64: string) => new TextDecoder().decode(base64ToBytes(b64));

/** The fake engine, with sessions that belong to one handshake each. */
function handshakeEngine() {
  const engine = installFakeEngine();
  const handshakeOf = new Map<string, string>();
  let ephemerals = 0;
  engine.shell.wrap('crypto_establish_session', async (args, establish) => {
    const answer = await establish(args);
    if (answer instanceof Rejection || answer instanceof OffContract) return answer;
    const ek = args.request.initiator ? `ek${String(++ephemerals)}` : (args.request.remoteEkPublicB64 ?? '');
    handshakeOf.set(answer.sessionHandle, ek);
    return { ...answer, ephemeralPublicB64: ek };
  });
  engine.shell.answer('crypto_seal_message', ({ request }) => {
    const ek = handshakeOf.get(request.sessionHandle);
    if (ek === undefined || !engine.sessions.has(request.sessionHandle)) return rejectNative({ kind: 'session_not_found', handle: request.sessionHandle });
    return { ciphertextB64: encode(`${ek}|${request.plaintext}`) };
  });
  engine.shell.answer('crypto_open_message', ({ request }) => {
    if (!engine.sessions.has(request.sessionHandle)) return rejectNative({ kind: 'no_bound_peer_identity' });
    const [ek, ...rest] = decode(request.ciphertextB64).split('|');
    if (ek !== handshakeOf.get(request.sessionHandle)) return rejectNative({ kind: 'decrypt_failed' });
    return { status: 'ok', plaintext: rest.join('|'), peerUserId: request.peerUserId ?? null, storedIdentityPublicB64: null, newIdentityPublicB64: null };
  });
  return engine;
}

function party(self: Side, peer: Side) {
  let opks = 0;
  const api = {
    fetchActiveDevice: vi.fn(() => Promise.resolve({ userId: peer.user, deviceId: peer.device, registrationId: 1 })),
    fetchPeerBundle: vi.fn(() =>
      Promise.resolve({
        userId: peer.user,
        deviceId: peer.device,
        bundle: {
          identityKey: 'cGVlcg==',
          registrationId: 1,
          signedPreKey: { keyId: 1, publicKey: 'c3Br', signature: 'c2ln' },
          oneTimePreKey: { keyId: ++opks, publicKey: `opk-of-${peer.user}-${String(opks)}` },
        },
      }),
    ),
  };
  const sessions = new PairwiseSessions(api);
  let n = 0;
  return {
    sessions,
    /** Seals a line to the peer and returns it as the envelope the peer receives. */
    async send(body: string, acked = false): Promise<Envelope> {
      const sealed = await sessions.sealForPeer(
        { apiBaseUrl: 'http://s', accessToken: 't', peerUserId: peer.user },
        textPayload(body, 1),
        `${self.user}-${String(++n)}`,
        1,
        body,
      );
      if (acked && sealed.usedPrekey) sessions.markPrekeyAcked(peer.user, peer.device);
      return {
        id: `e-${self.user}-${String(n)}`,
        conversationId: 'c',
        senderId: self.user,
        senderDeviceId: self.device,
        recipientDeviceId: peer.device,
        ciphertext: sealed.wireCiphertext,
        contentType: 'signal',
        serverTs: new Date(Date.UTC(2026, 11, 16, 10, 0, n)).toISOString(),
        clientMsgId: sealed.clientMsgId,
      };
    },
    async read(envelopes: Envelope[]): Promise<string[]> {
      const bodies: string[] = [];
      for (const envelope of envelopes) {
        const outcome = await processInboundEnvelope(envelope, { sessions, localUserId: self.user });
        bodies.push(outcome.message?.body ?? `<${outcome.error ?? 'nothing'}>`);
      }
      return bodies;
    },
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('handshakes that cross', () => {
  it.each([
    ['the lower id reads first', 'low'],
    ['the higher id reads first', 'high'],
  ])('both sides read every line both ways when %s', async (_, first) => {
    handshakeEngine();
    const low = party(LOW, HIGH);
    const high = party(HIGH, LOW);
    const fromLow = [await low.send('low 1')];
    // the higher side's handshake line is acknowledged before its second, plain line
    const fromHigh = [await high.send('high 1', true), await high.send('high 2')];

    let seenByHigh: string[];
    let seenByLow: string[];
    if (first === 'low') {
      seenByLow = await low.read(fromHigh);
      seenByHigh = await high.read(fromLow);
    } else {
      seenByHigh = await high.read(fromLow);
      seenByLow = await low.read(fromHigh);
    }
    expect(seenByHigh).toEqual(['low 1']);
    expect(seenByLow).toEqual(['high 1', 'high 2']);

    // afterwards both send on the same session, in both directions
    expect(await high.read([await low.send('low 2'), await low.send('low 3')])).toEqual(['low 2', 'low 3']);
    expect(await low.read([await high.send('high 3'), await high.send('high 4')])).toEqual(['high 3', 'high 4']);
  });

  it('a later, different handshake of the peer is adopted: the peer did not take ours', async () => {
    handshakeEngine();
    const low = party(LOW, HIGH);
    const high = party(HIGH, LOW);
    await low.send('low 1'); // lost: the higher side never reads it
    expect(await low.read([await high.send('high 1')])).toEqual(['high 1']);
    await high.sessions.forcePeerRekey(LOW.user);
    expect(await low.read([await high.send('high 2')])).toEqual(['high 2']);
    expect(await high.read([await low.send('low 2')])).toEqual(['low 2']);
  });
});
