import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { generateRoomKey } from './roomKey';

// A media room of the client library that does what each test asks of it.
const fake = vi.hoisted(() => {
  // `prepare` shapes each new room before the code under test uses it.
  const hooks: { prepare: ((room: FakeRoom) => void) | null } = { prepare: null };
  class FakeTrack {
    mediaStreamTrack = { enabled: true, readyState: 'live', stop() { this.readyState = 'ended'; } };
    muted = false;
    mute = vi.fn(() => {
      this.muted = true;
      return Promise.resolve();
    });
    unmute = vi.fn(() => {
      this.muted = false;
      return Promise.resolve();
    });
    pauseUpstream = vi.fn(() => Promise.resolve());
    resumeUpstream = vi.fn(() => Promise.resolve());
  }
  class FakeRoom {
    static last: FakeRoom | null = null;
    handlers = new Map<string, (...args: unknown[]) => void>();
    isE2EEEnabled = false;
    remoteParticipants = new Map<string, unknown>();
    connect = vi.fn(() => Promise.resolve());
    disconnect = vi.fn(() => Promise.resolve());
    /** What turning encryption on does: by default the flag comes on. */
    setE2EEEnabled = vi.fn(() => {
      this.localParticipant.isE2EEEnabled = true;
      return Promise.resolve();
    });
    localParticipant = {
      identity: 'me',
      connectionQuality: 'excellent',
      isE2EEEnabled: false,
      audioTrackPublications: new Map<string, { track?: FakeTrack; mute(): Promise<unknown>; unmute(): Promise<unknown> }>(),
      setMicrophoneEnabled: vi.fn((enabled: boolean): Promise<unknown> => {
        if (enabled && this.localParticipant.audioTrackPublications.size === 0) {
          this.localParticipant.audioTrackPublications.set('TR_mic', { track: new FakeTrack(), mute: vi.fn(), unmute: vi.fn() });
        }
        return Promise.resolve();
      }),
    };
    constructor(readonly options: Record<string, unknown>) {
      FakeRoom.last = this;
      hooks.prepare?.(this);
    }
    on(event: string, handler: (...args: unknown[]) => void) {
      this.handlers.set(event, handler);
      return this;
    }
    emit(event: string, ...args: unknown[]) {
      this.handlers.get(event)?.(...args);
    }
  }
  const keyProviders: { options: unknown; keys: unknown[] }[] = [];
  class ExternalE2EEKeyProvider {
    keys: unknown[] = [];
    constructor(options: unknown) {
      keyProviders.push({ options, keys: this.keys });
    }
    setKey(key: unknown) {
      this.keys.push(key);
      return Promise.resolve();
    }
  }
  const worker = { terminate: vi.fn() };
  return { hooks, FakeRoom, FakeTrack, ExternalE2EEKeyProvider, keyProviders, worker, browserSupported: { value: true } };
});

vi.mock('livekit-client', () => ({
  Room: fake.FakeRoom,
  ExternalE2EEKeyProvider: fake.ExternalE2EEKeyProvider,
  RoomEvent: {
    TrackSubscribed: 'trackSubscribed',
    TrackUnsubscribed: 'trackUnsubscribed',
    ParticipantConnected: 'participantConnected',
    ParticipantDisconnected: 'participantDisconnected',
    TrackMuted: 'trackMuted',
    TrackUnmuted: 'trackUnmuted',
    ConnectionQualityChanged: 'connectionQualityChanged',
    ActiveSpeakersChanged: 'activeSpeakersChanged',
  },
  Track: { Kind: { Audio: 'audio', Video: 'video' } },
  isBrowserSupported: () => fake.browserSupported.value,
}));
vi.mock('./e2eeWorker', () => ({ createE2eeWorker: () => fake.worker, canStartE2eeWorker: () => true, e2eeWorkerUrl: '/assets/worker.js' }));

const { connectLiveKitRoom, wrapPageRoom, LINUX_WEBVIEW_UNSUPPORTED, WEBVIEW_INCOMPLETE } = await import('./livekitBackend');

const room = () => {
  if (!fake.FakeRoom.last) throw new Error('no room was made');
  return fake.FakeRoom.last;
};

function params(overrides: Record<string, unknown> = {}) {
  return {
    backend: 'js' as const,
    callId: 'call-1',
    url: 'ws://media.test',
    token: 'room-token',
    roomKeyB64: generateRoomKey().roomKeyB64,
    useE2ee: true,
    e2eeRequired: true,
    localIdentity: 'me',
    resolveLabel: () => null,
    onParticipantsChanged: vi.fn(),
    ...overrides,
  };
}

beforeEach(() => {
  fake.FakeRoom.last = null;
  fake.hooks.prepare = null;
  fake.keyProviders.length = 0;
  fake.worker.terminate.mockClear();
  fake.browserSupported.value = true;
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('connectLiveKitRoom refusals, in the order they can occur', () => {
  it.each([
    ['no key while encryption is required', { roomKeyB64: null, useE2ee: false }, 'connect refused: roomKey not installed (E2EE required)'],
    ['no key for encryption', { roomKeyB64: '', e2eeRequired: false }, 'connect refused: roomKey not installed (E2EE required)'],
    ['a key of 16 bytes', { roomKeyB64: btoa('x'.repeat(16)) }, 'roomKey must be 32 bytes'],
  ])('%s', async (_what, overrides, text) => {
    await expect(connectLiveKitRoom(params(overrides))).rejects.toThrow(text);
    expect(fake.FakeRoom.last).toBeNull();
  });

  it.each([
    ['the Linux web view', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', true, LINUX_WEBVIEW_UNSUPPORTED],
    ['a browser without the peer connection', 'Mozilla/5.0 (Windows NT 10.0) Chrome/130.0', false, LINUX_WEBVIEW_UNSUPPORTED],
    ['an incomplete peer connection', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/130.0', true, WEBVIEW_INCOMPLETE],
  ])('refuses %s as unsupported, before the key is decoded', async (_what, userAgent, hasPeerConnection, text) => {
    fake.browserSupported.value = false;
    vi.stubGlobal('navigator', { userAgent });
    if (hasPeerConnection) vi.stubGlobal('RTCPeerConnection', function RTCPeerConnection() {});
    else vi.stubGlobal('RTCPeerConnection', undefined);
    await expect(connectLiveKitRoom(params({ roomKeyB64: 'not base64 at all' }))).rejects.toThrow(text);
  });
});

describe('connectLiveKitRoom with frame encryption', () => {
  it('gives the key provider the 44-character base64 text itself, shared-key style', async () => {
    const p = params();
    const session = await connectLiveKitRoom(p);
    expect(p.roomKeyB64).toHaveLength(44);
    expect(fake.keyProviders).toEqual([{ options: { ratchetWindowSize: 0, failureTolerance: -1 }, keys: [p.roomKeyB64] }]);
    expect(room().options).toMatchObject({
      dynacast: true,
      audioCaptureDefaults: { autoGainControl: true, echoCancellation: true, noiseSuppression: true },
      encryption: { worker: fake.worker },
    });
    expect(room().connect).toHaveBeenCalledWith('ws://media.test', 'room-token');
    expect(room().localParticipant.setMicrophoneEnabled).toHaveBeenCalledWith(true);
    expect(session.isE2EEEnabled()).toBe(true);
    expect(p.onParticipantsChanged).toHaveBeenLastCalledWith([expect.objectContaining({ identity: 'me', label: 'You', isLocal: true })]);
  });

  it('fails closed after two tries of 3 s when encryption never comes on, leaving the room', async () => {
    vi.useFakeTimers();
    fake.hooks.prepare = (made) => {
      made.setE2EEEnabled.mockImplementation(() => Promise.resolve());
    };
    const opening = connectLiveKitRoom(params());
    const failed = expect(opening).rejects.toThrow('Call media E2EE could not be enabled (fail closed)');
    await vi.advanceTimersByTimeAsync(6_200);
    await failed;
    expect(room().setE2EEEnabled).toHaveBeenCalledTimes(2);
    expect(room().disconnect).toHaveBeenCalled();
    expect(fake.worker.terminate).toHaveBeenCalled();
  });

  it('goes on without frame encryption when it is not required and never comes on', async () => {
    vi.useFakeTimers();
    fake.hooks.prepare = (made) => {
      made.setE2EEEnabled.mockImplementation(() => Promise.reject(new Error('no insertable streams')));
    };
    const opening = connectLiveKitRoom(params({ e2eeRequired: false }));
    await vi.advanceTimersByTimeAsync(10);
    const session = await opening;
    expect(session.isE2EEEnabled()).toBe(false);
    expect(room().disconnect).not.toHaveBeenCalled();
  });

  it.each([
    [new Error('worker died'), 'worker died'],
    ['not an error', 'Failed to enable call E2EE'],
  ])('passes on a refused enable request when required (%s)', async (thrown, text) => {
    fake.hooks.prepare = (made) => {
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- the library may reject with anything
      made.setE2EEEnabled.mockImplementation(() => Promise.reject(thrown));
    };
    const opening = connectLiveKitRoom(params());
    await expect(opening).rejects.toThrow(text);
    expect(room().disconnect).toHaveBeenCalled();
  });
});

describe('connectLiveKitRoom microphone and room events', () => {
  it.each([
    [new Error('Permission denied'), 'Microphone error: Permission denied'],
    [42, 'Microphone error'],
  ])('leaves the room when the microphone fails (%s)', async (thrown, text) => {
    fake.hooks.prepare = (made) => {
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- the library may reject with anything
      made.localParticipant.setMicrophoneEnabled.mockImplementation(() => Promise.reject(thrown));
    };
    const opening = connectLiveKitRoom(params({ useE2ee: false, e2eeRequired: false }));
    await expect(opening).rejects.toThrow(text);
    expect(room().disconnect).toHaveBeenCalled();
    expect(fake.keyProviders).toEqual([]);
  });

  it('plays subscribed audio into the given element and reports active speakers', async () => {
    const remoteAudioEl = { play: vi.fn() } as unknown as HTMLMediaElement;
    const p = params({ remoteAudioEl });
    await connectLiveKitRoom(p);
    room().remoteParticipants.set('bob', {
      identity: 'bob',
      isSpeaking: false,
      isMicrophoneEnabled: true,
      connectionQuality: 2,
      audioTrackPublications: new Map([['TR_b', { isMuted: false }]]),
    });
    const audio = { kind: 'audio', attach: vi.fn() };
    const video = { kind: 'video', attach: vi.fn() };
    room().emit('trackSubscribed', video);
    room().emit('trackSubscribed', audio);
    expect(video.attach).not.toHaveBeenCalled();
    expect(audio.attach).toHaveBeenCalledWith(remoteAudioEl);
    room().emit('activeSpeakersChanged', [{ identity: 'bob' }]);
    expect(p.onParticipantsChanged).toHaveBeenLastCalledWith([
      expect.objectContaining({ identity: 'me', isSpeaking: false }),
      expect.objectContaining({ identity: 'bob', label: 'bob', isSpeaking: true, connectionQuality: 'good' }),
    ]);
  });
});

describe('muting the in-page room', () => {
  async function connected() {
    const p = params({ useE2ee: false, e2eeRequired: false });
    const session = wrapPageRoom(await connectLiveKitRoom(p));
    const publication = room().localParticipant.audioTrackPublications.get('TR_mic');
    if (!publication?.track) throw new Error('no microphone publication');
    return { session, p, track: publication.track };
  }

  it('stops the capture track and pauses sending; unmuting captures anew', async () => {
    const { session, p, track } = await connected();
    expect(session.backend).toBe('js');
    await session.setMuted(true);
    expect(session.isMuted()).toBe(true);
    expect(track.mute).toHaveBeenCalled();
    expect(track.mediaStreamTrack.readyState).toBe('ended');
    expect(track.mediaStreamTrack.enabled).toBe(false);
    expect(track.pauseUpstream).toHaveBeenCalled();
    expect(room().localParticipant.setMicrophoneEnabled).toHaveBeenLastCalledWith(false);
    expect(p.onParticipantsChanged).toHaveBeenLastCalledWith([expect.objectContaining({ isLocal: true, isMuted: true })]);

    await session.setMuted(false);
    expect(session.isMuted()).toBe(false);
    expect(room().localParticipant.setMicrophoneEnabled.mock.calls.slice(-2)).toEqual([[false], [true]]);
    expect(track.unmute).toHaveBeenCalled();
    expect(track.mediaStreamTrack.enabled).toBe(true);
    expect(track.resumeUpstream).toHaveBeenCalled();
  });

  it('returns within 400 ms even when the library never settles the mute', async () => {
    const { session, track } = await connected();
    vi.useFakeTimers();
    track.mute.mockImplementation(() => new Promise(() => undefined));
    room().localParticipant.setMicrophoneEnabled.mockImplementation(() => new Promise(() => undefined));
    let done = false;
    void session.setMuted(true).then(() => { done = true; });
    await vi.advanceTimersByTimeAsync(399);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(2);
    expect(done).toBe(true);
    expect(track.mediaStreamTrack.readyState).toBe('ended');
  });

  it.each([
    [new Error('device busy'), 'device busy'],
    [undefined, 'Failed to unmute microphone'],
  ])('stays muted when capturing again fails (%s)', async (thrown, text) => {
    const { session, p } = await connected();
    await session.setMuted(true);
    room().localParticipant.setMicrophoneEnabled.mockImplementation((enabled: boolean) =>
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- the library may reject with anything
      enabled ? Promise.reject(thrown) : Promise.resolve(),
    );
    await expect(session.setMuted(false)).rejects.toThrow(text);
    expect(session.isMuted()).toBe(true);
    expect(p.onParticipantsChanged).toHaveBeenLastCalledWith([expect.objectContaining({ isLocal: true, isMuted: true })]);
  });

  it('disconnect hard-mutes first and ignores a failing disconnect', async () => {
    const { session, track } = await connected();
    room().disconnect.mockImplementation(() => Promise.reject(new Error('gone')));
    await session.disconnect();
    expect(track.mediaStreamTrack.readyState).toBe('ended');
    expect(room().disconnect).toHaveBeenCalled();
  });
});
