// The call's ring tones and chimes, synthesised with Web Audio: one shared audio context, one
// tone loop for the whole page. Sounds never fail visibly.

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

let context: AudioContext | null = null;

function audioContext(): AudioContext | null {
  try {
    if (context && context.state !== 'closed') return context;
    const scope = globalThis as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
    const Ctor = scope.AudioContext ?? scope.webkitAudioContext;
    if (!Ctor) return null;
    context = new Ctor();
    return context;
  } catch {
    return null;
  }
}

function ready(): AudioContext | null {
  const ctx = audioContext();
  if (ctx?.state === 'suspended') void ctx.resume().catch(() => undefined);
  return ctx;
}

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

let loop: RunningLoop | null = null;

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

export function stopToneLoop(): void {
  if (!loop) return;
  loop.stopped = true;
  if (loop.timer) clearTimeout(loop.timer);
  release(loop.nodes);
  loop = null;
}

export function playToneLoop(spec: ToneLoopSpec): void {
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
}

export function playChime(spec: ChimeSpec): void {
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
    }
  } catch {
    // a refused node plays nothing
  }
}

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
