import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { CallContext, type CallContextValue, INERT_CALL } from './callContext';
import { CallOverlay } from './CallOverlay';
import { type CallSoundPhase, type CallSoundPlayer, soundForPhaseChange } from './callSounds';
import type { CallUiState } from './callState';

function player(): CallSoundPlayer & { played: string[] } {
  const played: string[] = [];
  return {
    played,
    playRingback: () => played.push('ringback'),
    playIncomingRing: () => played.push('ring'),
    stopToneLoop: () => played.push('stop'),
    playConnectedChime: () => played.push('connected'),
    playEndedChime: () => played.push('ended'),
  };
}

describe('sounds by phase', () => {
  it.each<[CallSoundPhase, CallSoundPhase, string[]]>([
    ['idle', 'outgoing', ['ringback']],
    ['idle', 'incoming', ['ring']],
    ['outgoing', 'active', ['stop', 'connected']],
    ['incoming', 'connecting', ['stop']],
    ['connecting', 'active', ['stop', 'connected']],
    ['idle', 'active', ['stop']],
    ['active', 'idle', ['stop', 'ended']],
    ['outgoing', 'error', ['stop', 'ended']],
    ['error', 'idle', ['stop']],
    ['active', 'active', []],
  ])('%s → %s', (from, to, sounds) => {
    const sink = player();
    soundForPhaseChange(from, to, sink);
    expect(sink.played).toEqual(sounds);
  });
});

describe('CallOverlay', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 100_000, shouldAdvanceTime: false });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const renderWith = (patch: Partial<CallUiState>, ops: Partial<CallContextValue> = {}, sounds = player()) => {
    const value = { ...INERT_CALL, callsEnabled: true, ...patch, ...ops };
    const view = render(
      <CallContext.Provider value={value}>
        <CallOverlay sounds={sounds} />
      </CallContext.Provider>,
    );
    return {
      sounds,
      rerender: (next: Partial<CallUiState>) => {
        view.rerender(
          <CallContext.Provider value={{ ...value, ...next }}>
            <CallOverlay sounds={sounds} />
          </CallContext.Provider>,
        );
      },
    };
  };

  it('shows nothing while idle', () => {
    renderWith({});
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('rings an incoming call with Accept and Reject', () => {
    const acceptIncoming = vi.fn(() => Promise.resolve());
    const rejectIncoming = vi.fn();
    const { sounds } = renderWith(
      { phase: 'incoming', peerLabel: 'Bob', peerUserId: 'b', memberUserIds: ['b'] },
      { acceptIncoming, rejectIncoming },
    );
    expect(screen.getByRole('dialog', { name: 'Incoming call' })).toBeTruthy();
    expect(screen.getByText('Bob')).toBeTruthy();
    expect(sounds.played).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Accept' }));
    fireEvent.click(screen.getByRole('button', { name: 'Reject' }));
    expect(acceptIncoming).toHaveBeenCalledTimes(1);
    expect(rejectIncoming).toHaveBeenCalledTimes(1);
  });

  it('runs the clock while active, shows speaking and mute marks, and ends', () => {
    const endActive = vi.fn();
    const toggleMute = vi.fn(() => Promise.resolve());
    const view = renderWith({ phase: 'outgoing', peerLabel: 'Bob' }, { endActive, toggleMute });
    expect(view.sounds.played).toEqual([]);
    view.rerender({
      phase: 'active',
      connectedAt: 100_000,
      e2eeActive: true,
      muted: true,
      participants: [
        { identity: 'me', label: 'You', isLocal: true, isSpeaking: false, isMuted: true, connectionQuality: 'unknown' },
        { identity: 'b', label: 'Bob', isLocal: false, isSpeaking: true, isMuted: false, connectionQuality: 'unknown' },
      ],
    });
    expect(view.sounds.played).toEqual(['stop', 'connected']);
    expect(screen.getByRole('dialog', { name: 'Voice call' })).toBeTruthy();
    expect(screen.getByText('0:00 · E2EE')).toBeTruthy();
    act(() => {
      vi.advanceTimersByTime(3_000);
    });
    expect(screen.getByText('0:03 · E2EE')).toBeTruthy();
    const tiles = screen.getByRole('list', { name: 'Call participants' }).querySelectorAll('li');
    expect([...tiles].map((tile) => tile.textContent)).toEqual(['YYou (you)Muted', 'BBobSpeaking']);
    expect(tiles[1]?.getAttribute('data-speaking')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Unmute' }));
    expect(toggleMute).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'End' }));
    expect(endActive).toHaveBeenCalledTimes(1);
  });

  it('shows a failure with Dismiss', () => {
    const clearError = vi.fn();
    renderWith({ phase: 'error', error: null }, { clearError });
    expect(screen.getByRole('alert').textContent).toContain('Call failedUnknown error');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(clearError).toHaveBeenCalledTimes(1);
  });
});
