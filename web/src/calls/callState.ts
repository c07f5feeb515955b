// The call context's state, its initial value, and the small pure decisions of call control.
import type { CallParticipant } from './mediaBackend';

export type CallPhase = 'idle' | 'outgoing' | 'incoming' | 'connecting' | 'active' | 'error';
export type CallRole = 'caller' | 'callee';
export type CallKind = 'direct' | 'group';

export interface CallUiState {
  phase: CallPhase;
  callId: string | null;
  conversationId: string | null;
  peerUserId: string | null;
  peerLabel: string | null;
  role: CallRole | null;
  muted: boolean;
  e2eeActive: boolean;
  error: string | null;
  warning: string | null;
  connectedAt: number | null;
  kind: CallKind;
  memberUserIds: string[];
  memberLabels: Record<string, string>;
  participants: CallParticipant[];
}

export const INITIAL_CALL_STATE: CallUiState = Object.freeze({
  phase: 'idle',
  callId: null,
  conversationId: null,
  peerUserId: null,
  peerLabel: null,
  role: null,
  muted: false,
  e2eeActive: false,
  error: null,
  warning: null,
  connectedAt: null,
  kind: 'direct',
  memberUserIds: [],
  memberLabels: {},
  participants: [],
});

/** A phase in which a call is on (shown and not failed). */
export const isCallOn = (phase: CallPhase) => phase !== 'idle' && phase !== 'error';

/** The unique non-empty member ids other than the own one. */
export function otherMembers(memberUserIds: readonly string[], ownUserId: string | null): string[] {
  const seen = new Set<string>();
  for (const id of memberUserIds) if (id && id !== ownUserId) seen.add(id);
  return [...seen];
}

export type KeyDeliveryOutcome = 'no_peers' | 'ok' | 'all_failed' | 'partial';

export function classifyKeyDelivery({ peerCount, failureCount }: { peerCount: number; failureCount: number }): KeyDeliveryOutcome {
  if (peerCount < 1) return 'no_peers';
  if (failureCount <= 0) return 'ok';
  if (failureCount >= peerCount) return 'all_failed';
  return 'partial';
}

export type CallerConnectDecision = 'connect' | 'wait' | 'fatal';

export function decideCallerConnect(input: {
  hasRoomKey: boolean;
  hasLivekitUrl: boolean;
  hasRoutingToken: boolean;
  phase: CallPhase;
}): CallerConnectDecision {
  if (input.hasRoomKey && input.hasLivekitUrl && input.hasRoutingToken) return 'connect';
  if (input.phase === 'outgoing' || input.phase === 'connecting') return 'wait';
  return 'fatal';
}

/** Ids in logs: their first 8 characters only. */
export const shortId = (id: string | null | undefined) => (id ?? '').slice(0, 8);

export const partialDeliveryWarning = (failed: readonly string[], memberCount: number) =>
  `Some members did not get the call key (${String(failed.length)}/${String(memberCount)}): ${failed
    .map((id) => id.slice(0, 8))
    .join(', ')}`;

export const CALL_TEXTS = Object.freeze({
  alreadyInCall: 'Already in a call',
  notConnected: 'Not connected — wait for WebSocket auth',
  groupNeedsMember: 'Group call needs at least one other member',
  noAccessToken: 'No access token',
  configFailed: 'Could not load server call configuration',
  callsDisabled: 'Voice calls are disabled on this server',
  createdWithoutRouting: 'Call created without LiveKit routing credentials',
  acceptWithoutRouting: 'Accept response missing LiveKit routing credentials',
  activeWithoutRouting: 'Missing LiveKit routing credentials for active call',
  keyNotInstalled: 'connect refused: roomKey not installed (E2EE required)',
  mediaConnectFailed: 'media connect failed: ',
  wsMissing: 'WebSocket client missing',
  deliveryTimedOut: 'call_key delivery timed out (no message.sent)',
  deliveryFailedAll: 'call_key delivery failed for all members: ',
  keyWaitTimedOut:
    'encryption setup timed out — call key never arrived over Signal. Send a chat message both ways, then try the call again.',
  mediaDisconnected: 'media connect failed: the media room disconnected',
} as const);

export const sendFailedText = (peerUserId: string) => `Failed to send call_key to ${peerUserId.slice(0, 8)}…`;
