// The conversation header's connection and sync state in one word.
export interface SyncBadgeProps {
  status: 'idle' | 'syncing' | 'error';
  connection: 'connecting' | 'open' | 'closed';
  authenticated: boolean;
  error?: string | null | undefined;
}

export function syncBadgeLabel({ status, connection, authenticated }: SyncBadgeProps): string {
  if (status === 'syncing') return 'Syncing…';
  if (status === 'error') return 'Sync error';
  if (authenticated) return 'Live';
  if (connection === 'open') return 'Auth…';
  if (connection === 'connecting') return 'Reconnecting…';
  return 'Offline';
}

export function SyncBadge(props: SyncBadgeProps) {
  const label = syncBadgeLabel(props);
  const live = label === 'Live';
  return (
    <span
      title={props.error || label}
      className="rounded-full border border-[var(--tessarin-border)] px-2 py-0.5 text-xs"
      style={{ color: live ? 'var(--tessarin-status-available)' : 'var(--tessarin-fg-muted)' }}
    >
      {label}
    </span>
  );
}
