// The floating call panel: title, name, clock, participant tiles and the buttons of the phase;
// an alert card after a failure; the ring tones and chimes follow the phase.
import { useEffect, useId, useRef, useState } from 'react';

import { useCall } from './callContext';
import { type CallSoundPhase, type CallSoundPlayer, soundForPhaseChange, webAudioPlayer } from './callSounds';
import { CallTile } from './CallTile';
import { overlayInfo, overlayName, overlayTiles, overlayTitle } from './overlayText';

const FLOAT = 'fixed bottom-16 left-1/2 z-40 -translate-x-1/2 rounded-panel border shadow-panel p-4';
const FLOAT_STYLE = { borderColor: 'var(--tessarin-border)', background: 'var(--tessarin-bg-elevated)' };
const BUTTON = 'rounded px-3 py-1.5 text-sm font-medium';

export interface CallOverlayProps {
  /** The sounds; Web Audio by default (tests give their own). */
  sounds?: CallSoundPlayer;
}

export function CallOverlay({ sounds = webAudioPlayer }: CallOverlayProps = {}) {
  const call = useCall();
  const titleId = useId();
  const [now, setNow] = useState(() => Date.now());
  const seen = useRef(new Set<string>());
  const previous = useRef<CallSoundPhase>(call.phase);

  useEffect(() => {
    soundForPhaseChange(previous.current, call.phase, sounds);
    previous.current = call.phase;
    if (call.phase === 'idle' || call.phase === 'error') seen.current = new Set();
  }, [call.phase, sounds]);

  useEffect(
    () => () => {
      sounds.stopToneLoop();
    },
    [sounds],
  );

  useEffect(() => {
    if (call.phase !== 'active') return undefined;
    setNow(Date.now());
    const timer = setInterval(() => {
      setNow(Date.now());
    }, 1000);
    return () => {
      clearInterval(timer);
    };
  }, [call.phase]);

  if (call.phase === 'idle') return null;

  if (call.phase === 'error') {
    return (
      <div role="alert" className={FLOAT} style={{ ...FLOAT_STYLE, width: 'min(22rem, calc(100vw - 2rem))' }}>
        <h2 className="text-sm font-semibold">Call failed</h2>
        <p className="mt-1 text-sm">{call.error ?? 'Unknown error'}</p>
        <button type="button" className={`${BUTTON} mt-3 border`} onClick={call.clearError}>
          Dismiss
        </button>
      </div>
    );
  }

  const title = overlayTitle(call);
  const info = overlayInfo(call, now);
  const tiles = overlayTiles(call, seen.current, now);
  const muteButton = (
    <button
      type="button"
      className={`${BUTTON} border`}
      aria-pressed={call.muted}
      onClick={() => {
        void call.toggleMute();
      }}
    >
      {call.muted ? 'Unmute' : 'Mute'}
    </button>
  );
  const endButton = (label: string) => (
    <button
      type="button"
      className={`${BUTTON} text-white`}
      style={{ background: 'var(--tessarin-status-busy)' }}
      onClick={call.endActive}
    >
      {label}
    </button>
  );

  return (
    <section
      role="dialog"
      aria-labelledby={titleId}
      className={FLOAT}
      style={{ ...FLOAT_STYLE, width: 'min(28rem, calc(100vw - 2rem))' }}
    >
      <div className="flex items-center gap-2">
        {call.phase === 'incoming' ? (
          <span
            aria-hidden="true"
            className="h-2.5 w-2.5 animate-pulse rounded-full"
            style={{ background: 'var(--tessarin-status-available)' }}
          />
        ) : null}
        <h2 id={titleId} className="text-sm font-semibold">
          {title}
        </h2>
      </div>
      <p className="mt-1 text-base font-medium">{overlayName(call)}</p>
      {info !== null ? <p className="text-xs text-[var(--tessarin-fg-muted)]">{info}</p> : null}
      {call.error ? (
        <p className="mt-1 text-xs" style={{ color: 'var(--tessarin-status-busy)' }}>
          {call.error}
        </p>
      ) : null}
      {call.warning ? <p className="mt-1 text-xs text-[var(--tessarin-fg-muted)]">{call.warning}</p> : null}
      {tiles.length > 0 ? (
        <ul aria-label="Call participants" className="mt-3 grid grid-cols-2 gap-2">
          {tiles.map((tile) => (
            <CallTile key={tile.key} tile={tile} />
          ))}
        </ul>
      ) : null}
      <div className="mt-3 flex justify-end gap-2">
        {call.phase === 'incoming' ? (
          <>
            <button
              type="button"
              className={`${BUTTON} text-white`}
              style={{ background: 'var(--tessarin-status-available, #22c55e)' }}
              onClick={() => {
                void call.acceptIncoming();
              }}
            >
              Accept
            </button>
            <button
              type="button"
              className={`${BUTTON} text-white`}
              style={{ background: 'var(--tessarin-status-busy)' }}
              onClick={call.rejectIncoming}
            >
              Reject
            </button>
          </>
        ) : null}
        {call.phase === 'outgoing' ? endButton('Cancel') : null}
        {call.phase === 'connecting' ? (
          <>
            {muteButton}
            {endButton('Cancel')}
          </>
        ) : null}
        {call.phase === 'active' ? (
          <>
            {muteButton}
            {endButton('End')}
          </>
        ) : null}
      </div>
    </section>
  );
}
