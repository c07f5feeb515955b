// Presence labels and colours shared by the screens.
import type { PresenceStatus } from '../contract/serverContract';

export const PRESENCE_LABELS: Readonly<Record<PresenceStatus, string>> = Object.freeze({
  available: 'Available',
  away: 'Away',
  busy: 'Busy',
  invisible: 'Invisible',
});

export const PRESENCE_COLORS: Readonly<Record<PresenceStatus, string>> = Object.freeze({
  available: 'var(--tessarin-status-available)',
  away: 'var(--tessarin-status-away)',
  busy: 'var(--tessarin-status-busy)',
  invisible: 'var(--tessarin-status-invisible)',
});
