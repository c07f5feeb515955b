// One server frame to the callback it is for. Frames are read, not validated: the fields named
// by each operation are passed on; an unknown operation is ignored.
import type { CallRecord, Envelope, PeerPresenceStatus } from '../contract/serverContract';
import type {
  MembershipUpdatedEvent,
  MessageSentEvent,
  ProfileUpdatedEvent,
  RealtimeCallbacks,
  SyncBatchEvent,
} from './realtimeTypes';

export interface DispatchHooks {
  authenticated(userId: string, deviceId: string): void;
}

type Frame = Record<string, unknown>;

const PEER_STATUSES: readonly PeerPresenceStatus[] = ['available', 'away', 'busy', 'invisible', 'offline'];

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

function profileUpdate(frame: Frame): ProfileUpdatedEvent {
  const event: ProfileUpdatedEvent = { userId: text(frame.userId) ?? '' };
  if ('displayName' in frame) event.displayName = frame.displayName as string;
  if ('statusMessage' in frame) event.statusMessage = frame.statusMessage as string;
  if ('avatarBlobId' in frame) event.avatarBlobId = frame.avatarBlobId as string | null;
  return event;
}

function errorFrame(frame: Frame): [Error, string | undefined, string | undefined] {
  const message = text(frame.message) || text(frame.code) || 'ws error';
  return [new Error(message), text(frame.code), text(frame.reqId)];
}

export function dispatchServerFrame(value: unknown, callbacks: RealtimeCallbacks, hooks: DispatchHooks): void {
  if (value === null || typeof value !== 'object') return;
  const frame = value as Frame;
  switch (frame.op) {
    case 'auth.ok':
      hooks.authenticated(text(frame.userId) ?? '', text(frame.deviceId) ?? '');
      return;
    case 'presence': {
      // A status outside the enumeration, or no user, would only mislabel a contact: dropped.
      const status = PEER_STATUSES.find((known) => known === frame.status);
      const userId = text(frame.userId);
      if (status !== undefined && userId) callbacks.onPresence?.(userId, status);
      return;
    }
    case 'message.incoming':
      callbacks.onMessageIncoming?.(frame.message as Envelope);
      return;
    case 'message.sent': {
      const event: MessageSentEvent = {
        reqId: frame.reqId as string,
        envelopeIds: frame.envelopeIds as string[],
        clientMsgId: frame.clientMsgId as string,
        serverTs: frame.serverTs as string,
      };
      callbacks.onMessageSent?.(event);
      return;
    }
    case 'sync.batch': {
      const batch: SyncBatchEvent = {
        envelopes: frame.envelopes as Envelope[],
        nextCursor: frame.nextCursor as string,
        hasMore: frame.hasMore as boolean,
      };
      callbacks.onSyncBatch?.(batch);
      return;
    }
    case 'call.invite':
      callbacks.onCallInvite?.(frame.call as CallRecord);
      return;
    case 'call.update':
      callbacks.onCallUpdate?.(frame.call as CallRecord);
      return;
    case 'membership.updated': {
      const event: MembershipUpdatedEvent = {
        conversationId: frame.conversationId as string,
        members: frame.members as MembershipUpdatedEvent['members'],
        addedBy: frame.addedBy as string,
        title: (frame.title as string | null | undefined) ?? null,
        deleted: frame.deleted === true,
      };
      callbacks.onMembershipUpdated?.(event);
      return;
    }
    case 'profile.updated':
      callbacks.onProfileUpdated?.(profileUpdate(frame));
      return;
    case 'error':
      callbacks.onError?.(...errorFrame(frame));
      return;
    default:
      return;
  }
}
