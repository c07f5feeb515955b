import { afterEach, describe, expect, it, vi } from 'vitest';

import { guessOs, probeMarkdown, runApiProbes, runFullProbes, USER_MEDIA_TIMEOUT_MS, type ProbeHost } from './mediaProbe';

afterEach(() => {
  vi.useRealTimers();
});

interface FakeTrack {
  kind: string;
  readyState: string;
  label: string;
  stop: () => void;
}

function stream(...tracks: FakeTrack[]): MediaStream {
  return { getTracks: () => tracks } as unknown as MediaStream;
}

function track(kind: string, label = ''): FakeTrack {
  const t: FakeTrack = {
    kind,
    label,
    readyState: 'live',
    stop: () => {
      t.readyState = 'ended';
    },
  };
  return t;
}

function host(devices: ProbeHost['mediaDevices'], fields: Partial<ProbeHost> = {}): ProbeHost {
  return {
    userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15',
    platform: 'Linux x86_64',
    isSecureContext: true,
    mediaDevices: devices,
    hasPeerConnection: false,
    now: () => 0,
    ...fields,
  };
}

const named = (name: string, message: string) => Object.assign(new Error(message), { name });

describe('the media probes', () => {
  it.each([
    ['Windows NT 10.0', 'Win32', 'windows'],
    ['Macintosh; Intel Mac OS X', 'MacIntel', 'macos'],
    ['iPad; CPU OS 17', '', 'macos'],
    ['X11; Linux x86_64', 'Linux x86_64', 'linux'],
    ['SomethingElse', '', 'unknown'],
  ])('guesses the OS of %s', (ua, platform, os) => {
    expect(guessOs(ua, platform)).toBe(os);
  });

  it('without media devices every probe says unsupported, WebRTC included', async () => {
    const results = await runFullProbes(host(undefined));
    expect(results.map((r) => [r.id, r.status, r.detail])).toEqual([
      ['secure-context', 'unsupported', 'mediaDevices=false isSecureContext=true inShell=false'],
      ['enumerateDevices', 'unsupported', 'navigator.mediaDevices is missing'],
      ['api-getUserMedia', 'unsupported', 'false'],
      ['api-getDisplayMedia', 'unsupported', 'false'],
      ['api-RTCPeerConnection', 'unsupported', 'false'],
      ['gum-audio', 'unsupported', 'getUserMedia not available'],
      ['gum-video', 'unsupported', 'getUserMedia not available'],
      ['getDisplayMedia', 'unsupported', 'getDisplayMedia not available on this webview/browser'],
    ]);
  });

  it('classifies capture failures by the error name and stops the tracks of a success', async () => {
    const video = track('video', 'cam0');
    const results = await runFullProbes(
      host({
        enumerateDevices: () => Promise.resolve([{ kind: 'audioinput' }, { kind: 'audioinput' }, { kind: 'videoinput' }] as MediaDeviceInfo[]),
        getUserMedia: (constraints) =>
          constraints?.audio ? Promise.reject(named('NotAllowedError', 'Permission denied')) : Promise.resolve(stream(video)),
        getDisplayMedia: () => Promise.reject(named('NotSupportedError', 'no screen capture')),
      }),
    );
    const byId = Object.fromEntries(results.map((r) => [r.id, r]));
    expect(byId.enumerateDevices?.detail).toBe('devices=3 kinds={"audioinput":2,"videoinput":1}');
    expect(byId['gum-audio']).toMatchObject({ status: 'fail', detail: 'Permission denied', errorName: 'NotAllowedError' });
    expect(byId['gum-video']).toMatchObject({ status: 'pass', detail: 'tracks=[video:live:cam0]' });
    expect(byId.getDisplayMedia).toMatchObject({ status: 'unsupported', errorName: 'NotSupportedError' });
    expect(video.readyState).toBe('ended');
  });

  it('a capture that answers after its time limit fails the probe and has its tracks stopped at once', async () => {
    vi.useFakeTimers();
    let answer: (value: MediaStream) => void = () => undefined;
    const late = track('audio', 'mic');
    const run = runFullProbes(
      host({
        enumerateDevices: () => Promise.resolve([]),
        getUserMedia: (constraints) =>
          constraints?.audio ? new Promise<MediaStream>((resolve) => (answer = resolve)) : Promise.reject(named('NotFoundError', 'no camera')),
      }),
    );
    await vi.advanceTimersByTimeAsync(USER_MEDIA_TIMEOUT_MS);
    const results = await run;
    expect(results.find((r) => r.id === 'gum-audio')).toMatchObject({
      status: 'fail',
      detail: `getUserMedia(audio) timed out after ${String(USER_MEDIA_TIMEOUT_MS)}ms`,
    });
    answer(stream(late));
    await vi.advanceTimersByTimeAsync(0);
    expect(late.readyState).toBe('ended');
  });

  it('writes the report with escaped cells', async () => {
    const results = await runApiProbes(host(undefined, { userAgent: 'A|B', hasPeerConnection: true }));
    const listed = results[1];
    if (listed === undefined) throw new Error('no enumerateDevices row');
    results[1] = { ...listed, detail: 'x|y\nz', errorName: 'TypeError' };
    const text = probeMarkdown({ ranAt: '2026-01-01T00:00:00.000Z', environment: {
      userAgent: 'A|B', platform: 'Linux', isSecureContext: true, inShell: true, hasMediaDevices: false,
      hasGetUserMedia: false, hasGetDisplayMedia: false, osGuess: 'linux',
    }, results });
    const lines = text.split('\n');
    expect(lines.slice(0, 4)).toEqual(['## Probe run — 2026-01-01T00:00:00.000Z', '', '| Field | Value |', '|-------|-------|']);
    expect(lines).toContain('| User agent | `A/B` |');
    expect(lines).toContain('| enumerateDevices() | **unsupported** | x\\|y z (TypeError) |');
    expect(lines).toContain('| API: RTCPeerConnection present | **pass** | true |');
    expect(lines.at(-1)).toBe('');
  });
});
