// The events and callbacks of the realtime connection, shared by the client and its frame dispatch.
import type { CallRecord, ConversationMember, Envelope, PeerPresenceStatus } from '../contract/serverContract';

export type ConnectionState = 'connecting' | 'open' | 'closed';

export interface MessageSentEvent {
  reqId: string;
  envelopeIds: string[];
  clientMsgId: string;
  serverTs: string;
}

export interface SyncBatchEvent {
  envelopes: Envelope[];
  nextCursor: string;
  hasMore: boolean;
}

export interface MembershipUpdatedEvent {
  conversationId: string;
  members: ConversationMember[];
  addedBy: string;
  title: string | null;
  deleted: boolean;
}

export interface ProfileUpdatedEvent {
  userId: string;
  displayName?: string;
  statusMessage?: string;
  avatarBlobId?: string | null;
}

export interface MessageHandlers {
  onMessageIncoming?: (envelope: Envelope) => void;
  onMessageSent?: (event: MessageSentEvent) => void;
  onSyncBatch?: (batch: SyncBatchEvent) => void;
  onMembershipUpdated?: (event: MembershipUpdatedEvent) => void;
  onProfileUpdated?: (event: ProfileUpdatedEvent) => void;
  onError?: (error: Error, code?: string, reqId?: string) => void;
  /** The socket closed: sends still waiting for "message.sent" will not get it. */
  onDisconnected?: () => void;
}

export interface CallHandlers {
  onCallInvite?: (call: CallRecord) => void;
  onCallUpdate?: (call: CallRecord) => void;
}

export interface SessionInvalidEvent {
  code: string;
  message: string;
}

export interface RealtimeCallbacks extends MessageHandlers, CallHandlers {
  onConnectionChange?: (state: ConnectionState) => void;
  onAuthenticatedChange?: (authenticated: boolean) => void;
  onSessionInvalid?: (event: SessionInvalidEvent) => void;
  onPresence?: (userId: string, status: PeerPresenceStatus) => void;
}
