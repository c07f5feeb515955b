import { describe, expect, it } from 'vitest';

import { mapConnectionQuality } from './mediaBackend';
import { buildPageParticipants, type RoomParticipantView } from './pageParticipants';

const UUID = '3f2b9c4e-8d1a-4b7e-9c6f-0a1b2c3d4e5f';

function remote(identity: string, extra: Partial<RoomParticipantView> = {}): RoomParticipantView {
  return {
    identity,
    isSpeaking: false,
    isMicrophoneEnabled: true,
    connectionQuality: 'good',
    audioTrackPublications: new Map([['TR_a', { isMuted: false }]]),
    ...extra,
  };
}

function room(localIdentity: string, remotes: RoomParticipantView[]) {
  return {
    localParticipant: { identity: localIdentity, connectionQuality: 'excellent' },
    remoteParticipants: new Map(remotes.map((entry) => [entry.identity, entry])),
  };
}

const quiet = { localMuted: false, activeSpeakers: new Set<string>() };

describe('mapConnectionQuality', () => {
  it.each([
    ['Excellent', 'excellent'],
    [3, 'excellent'],
    ['good', 'good'],
    [2, 'good'],
    ['POOR', 'poor'],
    ['lost', 'poor'],
    [1, 'poor'],
    [0, 'poor'],
    ['unknown', 'unknown'],
    [4, 'unknown'],
    [undefined, 'unknown'],
  ])('%s gives %s', (value, expected) => {
    expect(mapConnectionQuality(value)).toBe(expected);
  });
});

describe('buildPageParticipants', () => {
  it('puts the local participant first, then labels remotes by resolver or shortened identity', () => {
    const list = buildPageParticipants(room('me', [remote(UUID), remote('short-id10'), remote('bob')]), {
      ...quiet,
      resolveLabel: (identity) => (identity === 'bob' ? 'Bob' : null),
    });
    expect(list.map((entry) => [entry.identity, entry.label, entry.isLocal])).toEqual([
      ['me', 'You', true],
      [UUID, '3f2b9c4e…', false],
      ['short-id10', 'short-id10', false],
      ['bob', 'Bob', false],
    ]);
    expect(list[0]?.connectionQuality).toBe('excellent');
    expect(list[1]?.connectionQuality).toBe('good');
  });

  it.each([
    ['the room identity', 'room-me', 'user-1', 'room-me'],
    ['the own user id before joining', '', 'user-1', 'user-1'],
    ['"local" without either', '', null, 'local'],
  ])('gives the local entry %s', (_what, roomIdentity, localIdentity, expected) => {
    const [local] = buildPageParticipants(room(roomIdentity, []), { ...quiet, localIdentity });
    expect(local?.identity).toBe(expected);
  });

  it('labels the local entry by the resolver when it knows one, and an empty answer falls back', () => {
    expect(buildPageParticipants(room('me', []), { ...quiet, resolveLabel: () => 'Me Myself' })[0]?.label).toBe('Me Myself');
    expect(buildPageParticipants(room('me', []), { ...quiet, resolveLabel: () => '' })[0]?.label).toBe('You');
  });

  it('marks speaking from the active speakers or the participant itself, muted from its microphone', () => {
    const list = buildPageParticipants(
      room('me', [
        remote('listed'),
        remote('self-flagged', { isSpeaking: true }),
        remote('muted-track', { audioTrackPublications: new Map([['TR_b', { isMuted: true }]]) }),
        remote('mic-off', { isMicrophoneEnabled: false }),
      ]),
      { localMuted: true, activeSpeakers: new Set(['me', 'listed']) },
    );
    expect(list.map((entry) => [entry.identity, entry.isSpeaking, entry.isMuted])).toEqual([
      ['me', true, true],
      ['listed', true, false],
      ['self-flagged', true, false],
      ['muted-track', false, true],
      ['mic-off', false, true],
    ]);
  });
});
