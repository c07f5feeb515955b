// One participant of the call: a round avatar with the label's first character, the label, and
// a status line; a speaking participant's tile is ringed in the available colour.
import { type OverlayTile, tileStatus } from './overlayText';

export function CallTile({ tile }: { tile: OverlayTile }) {
  const initial = tile.label.charAt(0).toUpperCase() || '?';
  const speaking = tile.isSpeaking && tile.status === undefined;
  return (
    <li
      className="flex items-center gap-2 rounded-lg border p-2"
      data-speaking={speaking ? 'true' : undefined}
      data-muted={tile.isMuted ? 'true' : undefined}
      style={
        speaking
          ? { borderColor: 'var(--tessarin-status-available)', boxShadow: '0 0 0 1px var(--tessarin-status-available)' }
          : { borderColor: 'var(--tessarin-border)' }
      }
    >
      <span
        aria-hidden="true"
        className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full text-sm font-semibold text-white"
        style={{ background: 'var(--tessarin-brand)' }}
      >
        {initial}
      </span>
      <span className="min-w-0">
        <span className="block truncate text-sm font-medium">
          {tile.label}
          {tile.isLocal ? ' (you)' : ''}
        </span>
        <span className="block text-xs text-[var(--tessarin-fg-muted)]">{tileStatus(tile)}</span>
      </span>
    </li>
  );
}
