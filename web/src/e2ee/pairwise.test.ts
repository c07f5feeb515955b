import { afterEach, describe, expect, it, vi } from 'vitest';

import { installFakeEngine, nativeHandle } from '../testing/fakeEngine';
import { rejectNative } from '../testing/nativeRejections';
import { NO_ONE_TIME_PREKEYS, PairwiseSessions, sessionHandleFor } from './pairwise';
import { parsePlaintextPayload, textPayload } from './plaintextPayload';
import { decodeSignalPayload, encodeSignalPayload } from './signalPayload';

const PEER = '20000000-0000-4000-8000-000000000001';
const OLD_DEVICE = '20000000-0000-4000-8000-00000000000a';
const NEW_DEVICE = '20000000-0000-4000-8000-00000000000b';
const request = { apiBaseUrl: 'http://s', accessToken: 't', peerUserId: PEER };

function sessions(activeDevice = NEW_DEVICE, opk: string | null = 'b3Br') {
  const api = {
    fetchActiveDevice: vi.fn(() => Promise.resolve({ userId: PEER, deviceId: activeDevice, registrationId: 1 })),
    fetchPeerBundle: vi.fn(() =>
      Promise.resolve({
        userId: PEER,
        deviceId: activeDevice,
        bundle: {
          identityKey: 'cGVlcg==',
          registrationId: 1,
          signedPreKey: { keyId: 1, publicKey: 'c3Br', signature: 'c2ln' },
          ...(opk === null ? {} : { oneTimePreKey: { keyId: 1, publicKey: opk } }),
        },
      }),
    ),
  };
  return { api, pairwise: new PairwiseSessions(api) };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('outbound set-up', () => {
  it('two sends at once share one set-up: one bundle fetch, one establishment', async () => {
    const engine = installFakeEngine();
    const { api, pairwise } = sessions();
    const [a, b] = await Promise.all([pairwise.getOutboundSession(request), pairwise.getOutboundSession(request)]);
    expect(a).toEqual(b);
    expect(a.isNewInitiator).toBe(true);
    expect(api.fetchPeerBundle).toHaveBeenCalledTimes(1);
    expect(engine.count('crypto_establish_session')).toBe(1);
  });

  it('a forced and a plain set-up of one peer run one after the other, never side by side', async () => {
    const engine = installFakeEngine();
    let running = 0;
    let overlapped = false;
    engine.shell.wrap('crypto_establish_session', async (args, establish) => {
      running++;
      if (running > 1) overlapped = true;
      await new Promise((resolve) => setTimeout(resolve, 5));
      running--;
      return establish(args);
    });
    const { pairwise } = sessions();
    await Promise.all([pairwise.getOutboundSession(request), pairwise.getOutboundSession({ ...request, forcePrekey: true })]);
    expect(overlapped).toBe(false);
    expect(engine.sessions.size).toBe(1);
  });

  it('drops a held session bound to another device than the active one and builds one for the new device', async () => {
    const engine = installFakeEngine();
    engine.sessions.set(nativeHandle(PEER, OLD_DEVICE), { peerUserId: PEER, peerDeviceId: OLD_DEVICE });
    const { pairwise } = sessions(NEW_DEVICE);
    pairwise.markPeerConfirmed(PEER);
    const session = await pairwise.getOutboundSession(request);
    expect(session.peerDeviceId).toBe(NEW_DEVICE);
    expect([...engine.sessions.keys()]).toEqual([nativeHandle(PEER, NEW_DEVICE)]);
  });

  it.each([
    ['the held session is on the active device: its sealed text is sent', OLD_DEVICE, 1, 'message'],
    ['the server names another device: that text goes with its session, a new session seals for the new device', NEW_DEVICE, 2, 'prekey'],
  ])('a held session seals while the server is asked for the active device; %s', async (_case, active, seals, kind) => {
    const engine = installFakeEngine();
    engine.sessions.set(nativeHandle(PEER, OLD_DEVICE), { peerUserId: PEER, peerDeviceId: OLD_DEVICE });
    const { api, pairwise } = sessions(active);
    let answer: () => void = () => undefined;
    api.fetchActiveDevice.mockImplementationOnce(
      () =>
        new Promise((resolve) => {
          answer = () => {
            resolve({ userId: PEER, deviceId: active, registrationId: 1 });
          };
        }),
    );
    pairwise.markPeerConfirmed(PEER);
    const sealing = pairwise.sealForPeer(request, textPayload('a'), 'c1', 1, 'a');
    await vi.waitFor(() => {
      expect(engine.count('crypto_seal_message')).toBe(1);
    });
    answer();
    const sealed = await sealing;
    expect(engine.count('crypto_seal_message')).toBe(seals);
    expect(sealed.peerDeviceId).toBe(active);
    expect(decodeSignalPayload(sealed.wireCiphertext).kind).toBe(kind);
    expect([...engine.sessions.keys()]).toEqual([nativeHandle(PEER, active)]);
  });

  it('reuses a session restored from the native store without a handshake', async () => {
    const engine = installFakeEngine();
    engine.sessions.set(nativeHandle(PEER, NEW_DEVICE), { peerUserId: PEER, peerDeviceId: NEW_DEVICE });
    const { pairwise } = sessions();
    pairwise.markPeerConfirmed(PEER);
    const session = await pairwise.getOutboundSession(request);
    expect(session.isNewInitiator).toBe(false);
    expect(engine.count('crypto_establish_session')).toBe(0);
  });

  it('without a one-time prekey on the server creates no session', async () => {
    const engine = installFakeEngine();
    const { pairwise } = sessions(NEW_DEVICE, null);
    await expect(pairwise.getOutboundSession(request)).rejects.toThrow(NO_ONE_TIME_PREKEYS);
    expect(engine.sessions.size).toBe(0);
  });

  it.each([
    [
      'a keyring that cannot give the key says so and what to do',
      'local store error: keyring: the collection holding the entry is locked',
      'The desktop keyring could not give the key of your encrypted messages: the collection holding the entry is locked. Start or unlock your desktop keyring, or install a Secret Service provider such as gnome-keyring, then try again.',
    ],
    ['any other store failure keeps its own text', 'local store error: disk full', 'Local crypto store unavailable (local store error: disk full).'],
  ])('a store that does not open: %s', async (_case, failure, shown) => {
    const engine = installFakeEngine();
    engine.fail.init = failure;
    const { pairwise } = sessions();
    await expect(pairwise.getOutboundSession(request)).rejects.toThrow(shown);
  });

  it('after the handshake-bearing message is sealed, the next is a plain message', async () => {
    installFakeEngine();
    const { pairwise } = sessions();
    const first = await pairwise.sealForPeer(request, textPayload('a'), 'c1', 1, 'a');
    const second = await pairwise.sealForPeer(request, textPayload('b'), 'c2', 2, 'b');
    expect([decodeSignalPayload(first.wireCiphertext).kind, decodeSignalPayload(second.wireCiphertext).kind]).toEqual([
      'prekey',
      'message',
    ]);
  });

  it('a seal the native store answers "session not found" for is sealed once more with a new session', async () => {
    const engine = installFakeEngine();
    const { pairwise } = sessions();
    await pairwise.sealForPeer(request, textPayload('a'), 'c1', 1, 'a');
    engine.sessions.clear();
    const again = await pairwise.sealForPeer(request, textPayload('b'), 'c2', 2, 'b');
    expect(decodeSignalPayload(again.wireCiphertext).kind).toBe('prekey');
    expect(engine.count('crypto_establish_session')).toBe(2);
  });

  it('any other seal failure passes unchanged and builds no new session', async () => {
    const engine = installFakeEngine();
    const { pairwise } = sessions();
    await pairwise.sealForPeer(request, textPayload('a'), 'c1', 1, 'a');
    engine.shell.answer('crypto_seal_message', rejectNative({ kind: 'local_store_not_initialized' }));
    await expect(pairwise.sealForPeer(request, textPayload('b'), 'c2', 2, 'b')).rejects.toThrow(/^local store not initialized$/);
    expect(engine.count('crypto_establish_session')).toBe(1);
    expect(pairwise.isRekeyMarked(PEER)).toBe(false);
  });
});

describe('payload codecs', () => {
  it('names a session like the native store', () => {
    expect(sessionHandleFor('a.b', undefined)).toBe('sess_a_b__default');
    expect(sessionHandleFor('u', 'd/1')).toBe('sess_u__d_1');
  });

  it('writes the handshake keys before the sealed text', () => {
    const wire = encodeSignalPayload({ v: 1, kind: 'prekey', senderIdentityPublicB64: 'i', senderEkPublicB64: 'e', receiverOpkPublicB64: 'o', sealedB64: 's' });
    expect(atob(wire)).toBe('{"v":1,"kind":"prekey","senderIdentityPublicB64":"i","senderEkPublicB64":"e","receiverOpkPublicB64":"o","sealedB64":"s"}');
  });

  it.each([
    [btoa('{"v":2,"kind":"message","sealedB64":"s"}'), 'invalid client signal payload'],
    [btoa('{"v":1,"kind":"message","sealedB64":""}'), 'invalid client signal payload'],
    [btoa('{"v":1,"kind":"other","sealedB64":"s"}'), 'invalid client signal kind'],
    [btoa('{"v":1,"kind":"skdm","sealedB64":"s"}'), 'skdm payload missing conversationId'],
  ])('refuses %s with "%s"', (text, error) => {
    expect(() => decodeSignalPayload(text)).toThrow(error);
  });

  it.each([
    ['hello', { body: 'hello' }],
    ['{"v":1,"type":"call_key","callKey":{"callId":"c","roomKey":"k"},"tsClient":1}', { type: 'call_key', body: '', callKey: { callId: 'c', roomKey: 'k' } }],
    ['{"v":1,"type":"call_key","callKey":{"callId":"c"},"body":"b"}', { type: 'call_key', body: 'b' }],
    ['{"v":1,"type":"link_preview","link":{"url":"https://x"}}', { type: 'link_preview', body: 'https://x' }],
    ['{"v":1,"body":"plain"}', { type: 'text', body: 'plain' }],
    ['{"v":2,"body":"future"}', { body: '{"v":2,"body":"future"}' }],
  ])('reads %s', (text, parsed) => {
    expect(parsePlaintextPayload(text)).toMatchObject(parsed);
  });
});
