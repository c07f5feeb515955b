// The update banner above the signed-in and the signed-out screen: the quiet check's offer with
// "Update now" and "Later", or, once the updater has replaced the program, the note that a
// restart finishes the update with a way to quit through the graceful shutdown.
import { useState, useSyncExternalStore } from 'react';

import { quitToFinishUpdate } from './updateCheck';
import { restartText, type UpdateState } from './updateState';

export const DEFAULT_UPDATE_NOTES = 'A newer version of Tessarin is ready. You can update now or continue and do it later.';

const bannerClass =
  'flex w-full items-center gap-3 border-b border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] px-4 py-2 text-sm';
const buttonClass = 'rounded border border-[var(--tessarin-border)] px-3 py-1 disabled:opacity-50';
const BUSY_COLOR = { color: 'var(--tessarin-status-busy)' };

/** A quit that failed leaves its reason on the line under the restart note. */
export function QuitToFinishButton({ className }: { className: string }) {
  const [quitError, setQuitError] = useState<string | null>(null);
  const [quitting, setQuitting] = useState(false);
  return (
    <>
      <button
        type="button"
        disabled={quitting}
        className={className}
        onClick={() => {
          setQuitting(true);
          setQuitError(null);
          void quitToFinishUpdate().then((outcome) => {
            setQuitting(false);
            if (!outcome.ok) setQuitError(outcome.message);
          });
        }}
      >
        Quit now
      </button>
      {quitError !== null && <span style={BUSY_COLOR}>{quitError}</span>}
    </>
  );
}

export function UpdateBanner({ updates }: { updates: UpdateState }) {
  const { offer, bannerNote, busy, restartPending } = useSyncExternalStore(updates.subscribe, updates.getSnapshot);
  if (offer === null) {
    if (restartPending === null) return null;
    return (
      <div role="status" className={bannerClass}>
        <div className="min-w-0 flex-1">
          <div className="font-semibold">{`Update installed — v${restartPending}`}</div>
          <div className="text-[var(--tessarin-fg-muted)]">{restartText(restartPending)}</div>
        </div>
        <QuitToFinishButton className={buttonClass} />
      </div>
    );
  }
  const notes = offer.notes?.trim() ? offer.notes : DEFAULT_UPDATE_NOTES;
  const installing = busy === 'installing';
  return (
    <div role="status" className={bannerClass}>
      <div className="min-w-0 flex-1">
        <div className="font-semibold">{`Update available — v${offer.version}`}</div>
        <div className="text-[var(--tessarin-fg-muted)]">{notes}</div>
        {bannerNote !== null && (
          <div style={bannerNote.kind === 'error' ? BUSY_COLOR : undefined}>{bannerNote.text}</div>
        )}
      </div>
      <button
        type="button"
        disabled={busy !== null}
        onClick={() => void updates.installFromBanner()}
        className="rounded bg-[var(--tessarin-brand)] px-3 py-1 font-medium text-white disabled:opacity-50"
      >
        {installing ? 'Updating…' : 'Update now'}
      </button>
      <button
        type="button"
        disabled={busy !== null}
        onClick={() => {
          updates.later();
        }}
        className={buttonClass}
      >
        Later
      </button>
    </div>
  );
}
