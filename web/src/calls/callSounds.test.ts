import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { CLOSE_WHEN_QUIET_MS, CONNECTED_CHIME, createWebAudioSounds, INCOMING_RING } from './callSounds';

// A stand-in for the Web Audio context: its clock follows the fake timers while it runs.
class FakeNode {
  connect() {
    return this;
  }
  disconnect() {}
}
class FakeOscillator extends FakeNode {
  type = 'sine';
  frequency = { value: 0 };
  start() {}
  stop() {}
}
const param = () => ({ value: 0, setValueAtTime() {}, linearRampToValueAtTime() {} });
class FakeGain extends FakeNode {
  gain = param();
}

class FakeContext {
  static made: FakeContext[] = [];
  state: AudioContextState = 'running';
  readonly destination = new FakeNode();
  private readonly bornAt = Date.now();
  constructor() {
    FakeContext.made.push(this);
  }
  get currentTime() {
    return this.state === 'suspended' ? 0 : (Date.now() - this.bornAt) / 1000;
  }
  createGain() {
    return new FakeGain();
  }
  createOscillator() {
    return new FakeOscillator();
  }
  resume() {
    return Promise.resolve();
  }
  close() {
    this.state = 'closed';
    return Promise.resolve();
  }
}

describe('the sounds keep an audio context open only while something sounds', () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
    vi.stubGlobal('OscillatorNode', FakeOscillator);
    FakeContext.made = [];
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  const make = () => createWebAudioSounds(() => FakeContext as unknown as new () => AudioContext);
  const chimeMs = Math.max(...CONNECTED_CHIME.notes.map((n) => n.startMs + n.durMs)) + 20;

  it('stays open through a ringing loop and closes once the loop stops', () => {
    const sounds = make();
    sounds.playToneLoop(INCOMING_RING);
    vi.advanceTimersByTime(60_000);
    expect(FakeContext.made.map((c) => c.state)).toEqual(['running']);
    sounds.stopToneLoop();
    vi.advanceTimersByTime(CLOSE_WHEN_QUIET_MS - 1);
    expect(FakeContext.made[0]?.state).toBe('running');
    vi.advanceTimersByTime(1);
    expect(FakeContext.made[0]?.state).toBe('closed');
  });

  it('lets the chime after the ring play out before closing', () => {
    const sounds = make();
    sounds.playToneLoop(INCOMING_RING);
    vi.advanceTimersByTime(500);
    sounds.stopToneLoop();
    sounds.playChime(CONNECTED_CHIME);
    vi.advanceTimersByTime(chimeMs + CLOSE_WHEN_QUIET_MS - 10);
    expect(FakeContext.made[0]?.state).toBe('running');
    vi.advanceTimersByTime(20);
    expect(FakeContext.made.map((c) => c.state)).toEqual(['closed']);
  });

  it('makes a new context for the next call after closing, and keeps one that a new sound reaches in time', () => {
    const sounds = make();
    sounds.playChime(CONNECTED_CHIME);
    vi.advanceTimersByTime(chimeMs + CLOSE_WHEN_QUIET_MS + 10);
    sounds.playToneLoop(INCOMING_RING);
    expect(FakeContext.made.map((c) => c.state)).toEqual(['closed', 'running']);
    sounds.stopToneLoop();
    vi.advanceTimersByTime(CLOSE_WHEN_QUIET_MS / 2);
    sounds.playToneLoop(INCOMING_RING);
    vi.advanceTimersByTime(10 * CLOSE_WHEN_QUIET_MS);
    expect(FakeContext.made.map((c) => c.state)).toEqual(['closed', 'running']);
  });

  it('closes a context that never started running (its clock stands still)', () => {
    const sounds = make();
    sounds.playChime(CONNECTED_CHIME);
    const context = FakeContext.made[0];
    if (!context) throw new Error('no context');
    context.state = 'suspended';
    vi.advanceTimersByTime(chimeMs + CLOSE_WHEN_QUIET_MS + 10);
    expect(context.state).toBe('closed');
  });
});
