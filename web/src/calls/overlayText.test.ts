import { describe, expect, it } from 'vitest';

import { type CallUiState, INITIAL_CALL_STATE } from './callState';
import type { CallParticipant } from './mediaBackend';
import { formatCallDuration, overlayInfo, overlayName, overlayTiles, overlayTitle } from './overlayText';

const A = 'aaaaaaaa-0000-4000-8000-000000000000';
const B = 'bbbbbbbb-0000-4000-8000-000000000000';
const me: CallParticipant = { identity: 'me', label: 'You', isLocal: true, isSpeaking: false, isMuted: false, connectionQuality: 'unknown' };
const remote = (identity: string): CallParticipant => ({ ...me, identity, label: identity.slice(0, 3), isLocal: false });
const state = (patch: Partial<CallUiState>): CallUiState => ({ ...INITIAL_CALL_STATE, ...patch });

describe('overlay texts', () => {
  it.each<[Partial<CallUiState>, string]>([
    [{ phase: 'incoming' }, 'Incoming call'],
    [{ phase: 'incoming', kind: 'group' }, 'Incoming group call'],
    [{ phase: 'outgoing' }, 'Calling…'],
    [{ phase: 'outgoing', memberUserIds: [A, B] }, 'Calling group…'],
    [{ phase: 'connecting', kind: 'group' }, 'Connecting…'],
    [{ phase: 'active' }, 'Voice call'],
    [{ phase: 'active', participants: [me, remote(A), remote(B)] }, 'Group voice'],
  ])('title of %j', (patch, title) => {
    expect(overlayTitle(state(patch))).toBe(title);
  });

  it.each<[Partial<CallUiState>, string]>([
    [{ peerLabel: 'Bob' }, 'Bob'],
    [{ peerLabel: A }, 'Contact'],
    [{ peerLabel: 'bob-id', peerUserId: 'bob-id' }, 'Contact'],
    [{ peerLabel: '  ', kind: 'group' }, 'Group'],
    [{ peerLabel: null }, 'Contact'],
  ])('name line of %j', (patch, name) => {
    expect(overlayName(state(patch))).toBe(name);
  });

  it.each([
    [0, '0:00'],
    [7_000, '0:07'],
    [65_000, '1:05'],
    [3_725_000, '62:05'],
  ])('formats %i ms as %s', (ms, text) => {
    expect(formatCallDuration(ms)).toBe(text);
  });

  it.each<[Partial<CallUiState>, string | null]>([
    [{ phase: 'active', connectedAt: 1_000, e2eeActive: true }, '1:05 · E2EE'],
    [{ phase: 'active', connectedAt: 1_000, kind: 'group' }, '1:05 · 1 in call'],
    [{ phase: 'active', connectedAt: 1_000, kind: 'group', participants: [me, remote(A), remote(B)] }, '1:05 · 3 in call'],
    [{ phase: 'outgoing' }, 'Encrypted voice · Signal room key'],
    [{ phase: 'incoming', kind: 'group' }, 'Encrypted voice · Signal room key · multi-party'],
    [{ phase: 'active', connectedAt: null }, null],
  ])('info line of %j', (patch, info) => {
    expect(overlayInfo(state(patch), 66_000)).toBe(info);
  });
});

describe('participant tiles', () => {
  const group = { phase: 'active' as const, kind: 'group' as const, memberUserIds: [A, B], memberLabels: { [B]: 'Bea' }, connectedAt: 0 };

  it('shows "You" connecting, then the list with a placeholder for a member not yet there', () => {
    expect(overlayTiles(state({ phase: 'connecting', muted: true }), new Set(), 0)).toEqual([
      { key: 'local', label: 'You', isLocal: true, isSpeaking: false, isMuted: true, status: 'Connecting…' },
    ]);
    const tiles = overlayTiles(state({ ...group, participants: [me, remote(A.toUpperCase())] }), new Set(), 1_000);
    expect(tiles.map((tile) => [tile.label, tile.status])).toEqual([
      ['You', undefined],
      ['AAA', undefined],
      ['Bea', 'Joining…'],
    ]);
  });

  it('drops the placeholders 45 s after connect, and never shows one for a member seen before', () => {
    const seen = new Set<string>();
    const joined = state({ ...group, participants: [me, remote(A)] });
    expect(overlayTiles(joined, seen, 44_999)).toHaveLength(3);
    expect(overlayTiles(joined, seen, 45_000)).toHaveLength(2);
    overlayTiles(state({ ...group, participants: [me, remote(B)] }), seen, 1_000);
    const left = overlayTiles(state({ ...group, participants: [me, remote(A)] }), seen, 1_000);
    expect(left.map((tile) => tile.label)).toEqual(['You', 'aaa']);
  });

  it('puts "You" first when the list is empty and keeps placeholders after the window', () => {
    const tiles = overlayTiles(state({ phase: 'active', peerUserId: A, connectedAt: 0 }), new Set(), 60_000);
    expect(tiles.map((tile) => [tile.label, tile.status])).toEqual([
      ['You', undefined],
      ['aaaaaaaa…', 'Joining…'],
    ]);
  });
});
