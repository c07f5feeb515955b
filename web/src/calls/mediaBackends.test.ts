import { describe, expect, it, vi } from 'vitest';

import type { CallMediaCapability } from '../native/calls';
import { chooseCallBackend, probePageE2ee } from './backendChoice';
import { mapConnectionQuality, type PageE2eeProbe } from './mediaBackend';
import { labelNativeParticipants, type NativeCallCommands, openNativeCallMedia, refreshNativeParticipants } from './nativeBackend';

const NO_PAGE: PageE2eeProbe = { hasCryptoSubtle: true, hasInsertableStreams: false, hasWorker: true };
const FULL_PAGE: PageE2eeProbe = { hasCryptoSubtle: true, hasInsertableStreams: true, hasWorker: true, hasE2eeWorkerModule: true };

const choose = (required: boolean, capability: CallMediaCapability | null | Error, page: PageE2eeProbe = NO_PAGE) =>
  chooseCallBackend(required, {
    callMediaCapability: () => (capability instanceof Error ? Promise.reject(capability) : Promise.resolve(capability)),
    probePage: () => page,
    workerUrl: '/assets/e2ee-worker.js',
  });

describe('backend choice', () => {
  it.each<[string, boolean, CallMediaCapability | null | Error, PageE2eeProbe, object]>([
    ['native, required', true, { nativeLivekit: true, nativeE2ee: true, mic: true, backend: 'livekit-ffi' }, NO_PAGE, { allow: true, useE2ee: true, backend: 'native' }],
    ['native, not required', false, { nativeLivekit: true, nativeE2ee: true, mic: true, backend: 'livekit-ffi' }, NO_PAGE, { allow: true, useE2ee: true, backend: 'native' }],
    ['native without E2EE, not required', false, { nativeLivekit: true, nativeE2ee: false, mic: true, backend: 'livekit-ffi' }, NO_PAGE, { allow: true, useE2ee: false, backend: 'native' }],
    [
      'native without E2EE, required',
      true,
      { nativeLivekit: true, nativeE2ee: false, mic: true, backend: 'livekit-ffi' },
      NO_PAGE,
      { allow: false, backend: 'native', reason: 'Call media E2EE is required (ff.calls_e2ee) but native LiveKit E2EE is not available on this build.' },
    ],
    ['a failing capability, a capable page', true, new Error('no shell'), FULL_PAGE, { allow: true, useE2ee: true, backend: 'js' }],
    ['outside the shell, not required', false, null, NO_PAGE, { allow: true, useE2ee: false, backend: 'js' }],
  ])('%s', async (_name, required, capability, page, expected) => {
    expect(await choose(required, capability, page)).toMatchObject(expected);
  });

  it('refuses a required call where the page lacks the worker, naming only what is missing', async () => {
    const decision = await choose(true, null, { hasCryptoSubtle: true, hasInsertableStreams: true, hasWorker: false });
    expect(decision).toMatchObject({ allow: false, backend: 'js' });
    expect(decision.reason).toBe(
      'Call media E2EE is required (ff.calls_e2ee) but this runtime cannot enable insertable-stream encryption. Missing: Web Workers.',
    );
  });

  it('names the worker script when it fails to load, and hints at the set-up when streams are missing', async () => {
    const broken = await choose(true, null, { ...FULL_PAGE, hasE2eeWorkerModule: false });
    expect(broken.reason).toContain('Missing: LiveKit e2ee-worker failed to load (likely cause: the worker URL /assets/e2ee-worker.js).');
    const noStreams = await choose(true, null, NO_PAGE);
    expect(noStreams.reason).toContain('WebRTC insertable streams / RTCRtpScriptTransform');
    expect(noStreams.reason).toContain('Production users should use the Windows or macOS clients.');
  });

  it('tests the worker only when crypto, workers and insertable streams are there', () => {
    const canStart = vi.fn(() => true);
    expect(probePageE2ee({ crypto: globalThis.crypto } as typeof globalThis, canStart)).toEqual({
      hasCryptoSubtle: true,
      hasWorker: false,
      hasInsertableStreams: false,
    });
    expect(canStart).not.toHaveBeenCalled();
    const scope = {
      crypto: globalThis.crypto,
      Worker: function Worker() {},
      RTCRtpScriptTransform: function RTCRtpScriptTransform() {},
    } as unknown as typeof globalThis;
    expect(probePageE2ee(scope, () => {
      throw new Error('blocked');
    }).hasE2eeWorkerModule).toBe(false);
  });

  it.each([
    ['Excellent', 'excellent'],
    [3, 'excellent'],
    [2, 'good'],
    ['lost', 'poor'],
    [0, 'poor'],
    [undefined, 'unknown'],
    ['weird', 'unknown'],
  ])('maps connection quality %j to %s', (value, quality) => {
    expect(mapConnectionQuality(value)).toBe(quality);
  });
});

const ME = 'me000000-0000-4000-8000-000000000000';
const LONG = 'abcdefgh-0000-4000-8000-000000000000';

describe('native backend', () => {
  const entry = (identity: string, name: string, isLocal = false) => ({ identity, name, isLocal, isSpeaking: false, isMuted: false });

  it.each<[string, ReturnType<typeof entry>, Record<string, string>, string]>([
    ['an empty name and a long identity', entry(LONG, ''), {}, 'abcdefgh…'],
    ['a short identity', entry('bob-1', ''), {}, 'bob-1'],
    ['the resolver before the name', entry(LONG, 'bob'), { [LONG]: 'Bob' }, 'Bob'],
    ['the name without a resolver entry', entry(LONG, 'bob'), {}, 'bob'],
    ['the local participant', entry(ME, 'me', true), {}, 'You'],
    ['the local identity even when not flagged', entry(ME, 'me'), {}, 'You'],
    ['the local participant with a known label', entry(ME, 'me', true), { [ME]: 'Me myself' }, 'Me myself'],
  ])('labels %s', (_name, participant, labels, label) => {
    const [labelled] = labelNativeParticipants({ participants: [participant] }, (id) => labels[id] ?? null, ME);
    expect(labelled).toMatchObject({ label, connectionQuality: 'unknown' });
  });

  function commands(): NativeCallCommands & { calls: string[] } {
    const calls: string[] = [];
    const state = (muted: boolean) => ({
      handle: 'sess_1',
      callId: 'c1',
      muted,
      e2eeEnabled: true,
      connectionState: 'Connected',
      participants: [entry(ME, 'me', true), entry(LONG, 'bob')],
    });
    return {
      calls,
      callKeyInstall: (callId, key) => {
        calls.push(`install ${callId} ${String(key.length)}`);
        return Promise.resolve();
      },
      callSessionStart: (request) => {
        calls.push(`start ${JSON.stringify(request)}`);
        return Promise.resolve(state(false));
      },
      callSessionSetMuted: (muted) => {
        calls.push(`mute ${String(muted)}`);
        return Promise.resolve();
      },
      callSessionDisconnect: () => {
        calls.push('disconnect');
        return Promise.resolve();
      },
      callSessionGetState: (handle) => {
        calls.push(`state ${handle}`);
        return Promise.resolve(state(true));
      },
    };
  }

  it('installs the key, starts the session, reports its participants, mutes, refreshes and leaves', async () => {
    const native = commands();
    const reported: number[] = [];
    const session = await openNativeCallMedia(
      {
        backend: 'native',
        callId: 'c1',
        url: 'ws://room',
        token: 'tok',
        roomKeyB64: 'K'.repeat(43) + '=',
        useE2ee: true,
        e2eeRequired: true,
        localIdentity: ME,
        resolveLabel: () => null,
        onParticipantsChanged: (list) => reported.push(list.length),
      },
      native,
    );
    expect(native.calls).toEqual([
      'install c1 44',
      'start {"callId":"c1","livekitUrl":"ws://room","routingToken":"tok","e2eeRequired":true,"useE2ee":true}',
    ]);
    expect(reported).toEqual([2]);
    expect(session).toMatchObject({ backend: 'native', nativeHandle: 'sess_1' });
    expect(session.isE2EEEnabled()).toBe(true);
    await session.setMuted(true);
    expect(session.isMuted()).toBe(true);
    const list = await refreshNativeParticipants(session, native);
    expect(list?.map((p) => [p.label, p.isMuted])).toEqual([['You', false], ['bob', false]]);
    expect(session.isMuted()).toBe(true);
    await session.disconnect();
    expect(native.calls.slice(2)).toEqual(['mute true', 'state sess_1', 'disconnect']);
  });
});
