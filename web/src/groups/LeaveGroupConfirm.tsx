// The confirmation before leaving a group.
import { useId } from 'react';

import { ConfirmButtons } from '../theme';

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
      <ConfirmButtons
        size="inline"
        busy={leaving}
        cancelLabel="Cancel"
        onCancel={onCancel}
        confirmLabel="Leave group"
        busyLabel="Leaving…"
        confirmDisabled={!authenticated}
        onConfirm={onLeave}
        destructive
      />
    </div>
  );
}
