// What the call overlay shows, as pure functions of the call state: title, name line, info line,
// the participant tiles with their "Joining…" placeholders, and the call clock.
import type { CallUiState } from './callState';
import { type CallParticipant, shortIdLabel } from './mediaBackend';

export const PLACEHOLDER_WINDOW_MS = 45_000;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

type View = Pick<CallUiState, 'phase' | 'kind' | 'participants' | 'memberUserIds'>;

export const isGroupView = (state: View) =>
  state.kind === 'group' || state.participants.length > 2 || state.memberUserIds.length > 1;

export function overlayTitle(state: View): string {
  const group = isGroupView(state);
  switch (state.phase) {
    case 'incoming':
      return group ? 'Incoming group call' : 'Incoming call';
    case 'outgoing':
      return group ? 'Calling group…' : 'Calling…';
    case 'connecting':
      return 'Connecting…';
    case 'active':
      return group ? 'Group voice' : 'Voice call';
    default:
      return '';
  }
}

export function overlayName(state: View & Pick<CallUiState, 'peerLabel' | 'peerUserId'>): string {
  const label = state.peerLabel?.trim() ?? '';
  const isId = UUID.test(label) || (state.peerUserId !== null && label === state.peerUserId);
  if (label && !isId) return state.peerLabel ?? label;
  return isGroupView(state) ? 'Group' : 'Contact';
}

/** Whole minutes, ":", and the seconds as two digits; minutes are not capped. */
export function formatCallDuration(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  return `${String(Math.floor(total / 60))}:${String(total % 60).padStart(2, '0')}`;
}

export function overlayInfo(state: View & Pick<CallUiState, 'connectedAt' | 'e2eeActive'>, now: number): string | null {
  const group = isGroupView(state);
  if (state.phase === 'active' && state.connectedAt !== null) {
    let text = formatCallDuration(now - state.connectedAt);
    if (state.e2eeActive) text += ' · E2EE';
    if (group) text += ` · ${String(Math.max(state.participants.length, 1))} in call`;
    return text;
  }
  if (state.phase === 'incoming' || state.phase === 'outgoing' || state.phase === 'connecting')
    return `Encrypted voice · Signal room key${group ? ' · multi-party' : ''}`;
  return null;
}

export interface OverlayTile {
  key: string;
  label: string;
  isLocal: boolean;
  isSpeaking: boolean;
  isMuted: boolean;
  status?: string;
}

const tileOf = (participant: CallParticipant): OverlayTile => ({
  key: participant.identity,
  label: participant.label,
  isLocal: participant.isLocal,
  isSpeaking: participant.isSpeaking,
  isMuted: participant.isMuted,
});

/**
 * The tiles of phases "connecting" and "active". `seen` holds every remote identity of this
 * call in lower case; it is extended here.
 */
export function overlayTiles(
  state: Pick<CallUiState, 'phase' | 'participants' | 'memberUserIds' | 'peerUserId' | 'memberLabels' | 'muted' | 'connectedAt'>,
  seen: Set<string>,
  now: number,
): OverlayTile[] {
  const you = { key: 'local', label: 'You', isLocal: true, isSpeaking: false, isMuted: state.muted };
  if (state.phase === 'connecting') return [{ ...you, status: 'Connecting…' }];
  if (state.phase !== 'active') return [];
  const remote = new Set<string>();
  for (const participant of state.participants) {
    if (participant.isLocal) continue;
    const id = participant.identity.toLowerCase();
    remote.add(id);
    seen.add(id);
  }
  const expected = state.memberUserIds.length > 0 ? state.memberUserIds : state.peerUserId ? [state.peerUserId] : [];
  const inWindow = state.connectedAt === null || now - state.connectedAt < PLACEHOLDER_WINDOW_MS;
  const showPlaceholders = inWindow || state.participants.length === 0;
  const placeholders: OverlayTile[] = showPlaceholders
    ? expected
        .filter((id) => !remote.has(id.toLowerCase()) && !seen.has(id.toLowerCase()))
        .map((id) => ({
          key: `joining-${id}`,
          label: state.memberLabels[id] ?? shortIdLabel(id),
          isLocal: false,
          isSpeaking: false,
          isMuted: false,
          status: 'Joining…',
        }))
    : [];
  if (state.participants.length === 0) return [you, ...placeholders];
  return [...state.participants.map(tileOf), ...placeholders];
}

/** The tile's status line. */
export const tileStatus = (tile: OverlayTile) =>
  tile.status ?? (tile.isMuted ? 'Muted' : tile.isSpeaking ? 'Speaking' : 'In call');
