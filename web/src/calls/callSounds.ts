// The call's ring tones and chimes, synthesised with Web Audio: one audio context at a time, open
// only while something sounds, and one tone loop for the whole page. Sounds never fail visibly.

export interface ToneLoopSpec {
  freqs: number[];
  type?: OscillatorType;
  partialGain: number;
  masterGain: number;
  /** On and off lengths in turn: even entries sound, odd entries are silence. */
  patternMs: number[];
}

export interface ChimeNote {
  freq: number;
  startMs: number;
  durMs: number;
}

export interface ChimeSpec {
  notes: ChimeNote[];
  type?: OscillatorType;
  masterGain?: number;
  noteGain?: number;
}

export const RINGBACK: ToneLoopSpec = { freqs: [440, 480], type: 'sine', partialGain: 0.45, masterGain: 0.12, patternMs: [2000, 4000] };
export const INCOMING_RING: ToneLoopSpec = { freqs: [480, 520], type: 'sine', partialGain: 0.48, masterGain: 0.13, patternMs: [2000, 4000] };
export const CONNECTED_CHIME: ChimeSpec = {
  notes: [
    { freq: 523.25, startMs: 0, durMs: 120 },
    { freq: 659.25, startMs: 90, durMs: 140 },
    { freq: 783.99, startMs: 180, durMs: 220 },
  ],
  type: 'sine',
  masterGain: 0.13,
  noteGain: 0.55,
};
export const ENDED_CHIME: ChimeSpec = {
  notes: [
    { freq: 659.25, startMs: 0, durMs: 130 },
    { freq: 523.25, startMs: 100, durMs: 160 },
    { freq: 392, startMs: 200, durMs: 240 },
  ],
  type: 'sine',
  masterGain: 0.12,
  noteGain: 0.5,
};

type AudioContextCtor = new () => AudioContext;

/**
 * A context is closed this long after its last sound has ended: an open context keeps an audio
 * stream to the sound server running, and renders silence into it, for as long as it lives.
 */
export const CLOSE_WHEN_QUIET_MS = 1_000;

/** A linear envelope: 0, a rise to `gain`, a hold, and a fall to 0 at the end. */
function envelope(param: AudioParam, start: number, end: number, gain: number, rise: number, fallBefore: number): void {
  const riseEnd = start + rise;
  const holdEnd = Math.max(riseEnd, end - fallBefore);
  param.setValueAtTime(0, start);
  param.linearRampToValueAtTime(gain, riseEnd);
  param.setValueAtTime(gain, holdEnd);
  param.linearRampToValueAtTime(0, end);
}

interface RunningLoop {
  stopped: boolean;
  timer: ReturnType<typeof setTimeout> | null;
  nodes: AudioNode[];
}

function release(nodes: AudioNode[]): void {
  for (const node of nodes.splice(0)) {
    try {
      if (node instanceof OscillatorNode) node.stop();
    } catch {
      // already stopped
    }
    try {
      node.disconnect();
    } catch {
      // already disconnected
    }
  }
}

export interface WebAudioSounds {
  playToneLoop(spec: ToneLoopSpec): void;
  stopToneLoop(): void;
  playChime(spec: ChimeSpec): void;
}

function defaultContextCtor(): AudioContextCtor | undefined {
  const scope = globalThis as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
  return scope.AudioContext ?? scope.webkitAudioContext;
}

/**
 * The page's sounds over one audio context at a time and one tone loop: the context is made on
 * the first sound and closed once nothing has sounded for CLOSE_WHEN_QUIET_MS.
 */
export function createWebAudioSounds(contextCtor: () => AudioContextCtor | undefined = defaultContextCtor): WebAudioSounds {
  let context: AudioContext | null = null;
  let loop: RunningLoop | null = null;
  let closeTimer: ReturnType<typeof setTimeout> | null = null;
  /** The context time at which the last chime scheduled ends. */
  let soundingUntil = 0;

  const cancelClose = () => {
    if (closeTimer) clearTimeout(closeTimer);
    closeTimer = null;
  };

  const closeWhenQuiet = (ctx: AudioContext) => {
    cancelClose();
    const leftMs = Math.max(0, (soundingUntil - ctx.currentTime) * 1000);
    closeTimer = setTimeout(() => {
      closeTimer = null;
      if (loop || context !== ctx) return;
      // a context that never ran has nothing left to play
      if (ctx.state === 'running' && ctx.currentTime < soundingUntil) {
        closeWhenQuiet(ctx);
        return;
      }
      context = null;
      void ctx.close().catch(() => undefined);
    }, leftMs + CLOSE_WHEN_QUIET_MS);
  };

  const ready = (): AudioContext | null => {
    cancelClose();
    try {
      if (!context || context.state === 'closed') {
        const Ctor = contextCtor();
        if (!Ctor) return null;
        context = new Ctor();
        soundingUntil = 0;
      }
    } catch {
      return null;
    }
    if (context.state === 'suspended') void context.resume().catch(() => undefined);
    return context;
  };

  const stopToneLoop = () => {
    if (!loop) return;
    loop.stopped = true;
    if (loop.timer) clearTimeout(loop.timer);
    release(loop.nodes);
    loop = null;
    if (context) closeWhenQuiet(context);
  };

  const playToneLoop = (spec: ToneLoopSpec) => {
    stopToneLoop();
    const ctx = ready();
    if (!ctx) return;
    const running: RunningLoop = { stopped: false, timer: null, nodes: [] };
    loop = running;
    const cycleMs = spec.patternMs.reduce((sum, ms) => sum + ms, 0);
    const cycle = () => {
      if (running.stopped) return;
      try {
        const base = ctx.currentTime;
        let offset = 0;
        spec.patternMs.forEach((ms, index) => {
          if (index % 2 === 0 && ms > 0) {
            const start = base + offset / 1000;
            const end = start + ms / 1000;
            const master = ctx.createGain();
            master.gain.value = spec.masterGain;
            master.connect(ctx.destination);
            running.nodes.push(master);
            for (const freq of spec.freqs) {
              const osc = ctx.createOscillator();
              osc.type = spec.type ?? 'sine';
              osc.frequency.value = freq;
              const gain = ctx.createGain();
              envelope(gain.gain, start, end, spec.partialGain, 0.02, 0.05);
              osc.connect(gain);
              gain.connect(master);
              osc.start(start);
              osc.stop(end + 0.02);
              running.nodes.push(osc, gain);
            }
          }
          offset += ms;
        });
      } catch {
        // a refused node plays nothing
      }
      running.timer = setTimeout(() => {
        release(running.nodes);
        cycle();
      }, cycleMs);
    };
    cycle();
  };

  const playChime = (spec: ChimeSpec) => {
    const ctx = ready();
    if (!ctx) return;
    try {
      const master = ctx.createGain();
      master.gain.value = spec.masterGain ?? 0.14;
      master.connect(ctx.destination);
      const base = ctx.currentTime;
      for (const note of spec.notes) {
        const start = base + note.startMs / 1000;
        const end = start + note.durMs / 1000;
        const osc = ctx.createOscillator();
        osc.type = spec.type ?? 'sine';
        osc.frequency.value = note.freq;
        const gain = ctx.createGain();
        envelope(gain.gain, start, end, spec.noteGain ?? 0.5, 0.01, 0.04);
        osc.connect(gain);
        gain.connect(master);
        osc.start(start);
        osc.stop(end + 0.02);
        soundingUntil = Math.max(soundingUntil, end + 0.02);
      }
    } catch {
      // a refused node plays nothing
    }
    if (!loop) closeWhenQuiet(ctx);
  };

  return { playToneLoop, stopToneLoop, playChime };
}

const pageSounds = createWebAudioSounds();

export const playToneLoop = (spec: ToneLoopSpec) => {
  pageSounds.playToneLoop(spec);
};
export const stopToneLoop = () => {
  pageSounds.stopToneLoop();
};
export const playChime = (spec: ChimeSpec) => {
  pageSounds.playChime(spec);
};

export const playRingback = () => {
  playToneLoop(RINGBACK);
};
export const playIncomingRing = () => {
  playToneLoop(INCOMING_RING);
};
export const playConnectedChime = () => {
  playChime(CONNECTED_CHIME);
};
export const playEndedChime = () => {
  playChime(ENDED_CHIME);
};

export type CallSoundPhase = 'idle' | 'outgoing' | 'incoming' | 'connecting' | 'active' | 'error';

export interface CallSoundPlayer {
  playRingback(): void;
  playIncomingRing(): void;
  stopToneLoop(): void;
  playConnectedChime(): void;
  playEndedChime(): void;
}

export const webAudioPlayer: CallSoundPlayer = {
  playRingback,
  playIncomingRing,
  stopToneLoop,
  playConnectedChime,
  playEndedChime,
};

/** The sounds of one phase change. */
export function soundForPhaseChange(previous: CallSoundPhase, next: CallSoundPhase, player: CallSoundPlayer): void {
  if (previous === next) return;
  if (next === 'outgoing') {
    player.playRingback();
    return;
  }
  if (next === 'incoming') {
    player.playIncomingRing();
    return;
  }
  player.stopToneLoop();
  if (next === 'active' && previous !== 'idle') player.playConnectedChime();
  else if ((next === 'idle' || next === 'error') && previous !== 'idle' && previous !== 'error') player.playEndedChime();
}
