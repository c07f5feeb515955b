// The confirmation before leaving a group.
import { useId } from 'react';

export interface LeaveGroupConfirmProps {
  title: string;
  leaving: boolean;
  authenticated: boolean;
  onCancel: () => void;
  onLeave: () => void;
}

export function LeaveGroupConfirm({ title, leaving, authenticated, onCancel, onLeave }: LeaveGroupConfirmProps) {
  const titleId = useId();
  return (
    <div
      role="alertdialog"
      aria-labelledby={titleId}
      className="rounded-panel shadow-panel mx-4 mb-2 border border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] p-3"
    >
      <h3 id={titleId} className="text-sm font-semibold">{`Leave “${title}”?`}</h3>
      <p className="mt-1 text-xs text-[var(--tessarin-fg-muted)]">
        If you are the last member, the group will be deleted for everyone.
      </p>
      <div className="mt-2 flex justify-end gap-2">
        <button
          type="button"
          disabled={leaving}
          onClick={onCancel}
          className="rounded border border-[var(--tessarin-border)] px-3 py-1 text-xs disabled:opacity-50"
        >
          Cancel
        </button>
        <button
          type="button"
          disabled={leaving || !authenticated}
          onClick={onLeave}
          className="rounded px-3 py-1 text-xs text-white disabled:opacity-50"
          style={{ background: 'var(--tessarin-status-busy)' }}
        >
          {leaving ? 'Leaving…' : 'Leave group'}
        </button>
      </div>
    </div>
  );
}
