// Carrying a call's room key to one member inside the pairwise channel, and waiting for the
// server's acknowledgement of that send ("message.sent"), its error frame, or 15 s.
import type { SealedForPeer } from '../e2ee/pairwise';
import type { MessageSentEvent } from '../realtime/realtimeTypes';
import { CALL_TEXTS, sendFailedText } from './callState';

export const CALL_KEY_DELIVERY_TIMEOUT_MS = 15_000;

/** The part of the realtime client a delivery uses. */
export interface KeySendClient {
  sendMessage(input: {
    conversationId: string;
    clientMsgId: string;
    recipients: { deviceId: string; ciphertext: string }[];
  }): string | null;
}

export interface CallKeySealTarget {
  apiBaseUrl: string;
  accessToken: string;
  peerUserId: string;
  callId: string;
  roomKeyB64: string;
  clientMsgId: string;
}

/** The part of the pairwise orchestration a delivery uses, sealing included. */
export interface KeyDeliverySessions {
  isPeerConfirmed(peerUserId: string): boolean;
  forcePeerRekey(peerUserId: string): Promise<void>;
  markPrekeySealed(peerUserId: string, peerDeviceId: string): void;
  markPrekeyAcked(peerUserId: string, peerDeviceId?: string): void;
  dropPeerSession(peerUserId: string, peerDeviceId?: string): Promise<void>;
  sealCallKey(target: CallKeySealTarget): Promise<SealedForPeer>;
}

export interface DeliverRequest {
  apiBaseUrl: string;
  token: string;
  conversationId: string;
  peerUserId: string;
  callId: string;
  roomKeyB64: string;
}

interface PendingKeyDelivery {
  resolve: () => void;
  reject: (reason: Error) => void;
  timer: ReturnType<typeof setTimeout>;
  peerUserId: string;
  peerDeviceId: string;
  usedPrekey: boolean;
  reqId: string;
  clientMsgId: string;
}

/** A random UUID, or "ck-" + milliseconds + "-" + 8 base-36 characters where there is none. */
export function newCallKeyMessageId(scope: { crypto?: { randomUUID?: () => string } } = globalThis): string {
  const uuid = scope.crypto?.randomUUID;
  if (typeof uuid === 'function') return uuid.call(scope.crypto);
  const tail = Math.random().toString(36).slice(2, 10).padEnd(8, '0');
  return `ck-${String(Date.now())}-${tail}`;
}

export class KeyDeliveries {
  private readonly byReqId = new Map<string, PendingKeyDelivery>();
  private readonly byClientMsgId = new Map<string, PendingKeyDelivery>();

  constructor(private readonly newMessageId: () => string = newCallKeyMessageId) {}

  get pendingCount(): number {
    return this.byReqId.size;
  }

  async deliver(client: KeySendClient | null, sessions: KeyDeliverySessions, request: DeliverRequest): Promise<void> {
    if (!client) throw new Error(CALL_TEXTS.wsMissing);
    const { peerUserId } = request;
    if (!sessions.isPeerConfirmed(peerUserId)) await sessions.forcePeerRekey(peerUserId);
    const clientMsgId = this.newMessageId();
    const sealed = await sessions.sealCallKey({
      apiBaseUrl: request.apiBaseUrl,
      accessToken: request.token,
      peerUserId,
      callId: request.callId,
      roomKeyB64: request.roomKeyB64,
      clientMsgId,
    });
    const { peerDeviceId, usedPrekey } = sealed;
    if (usedPrekey) sessions.markPrekeySealed(peerUserId, peerDeviceId);
    const reqId = client.sendMessage({
      conversationId: request.conversationId,
      clientMsgId,
      recipients: [{ deviceId: peerDeviceId, ciphertext: sealed.wireCiphertext }],
    });
    if (reqId === null) {
      if (usedPrekey) await sessions.dropPeerSession(peerUserId, peerDeviceId);
      throw new Error(sendFailedText(peerUserId));
    }
    await new Promise<void>((resolve, reject) => {
      const pending: PendingKeyDelivery = {
        resolve: () => {
          if (usedPrekey) sessions.markPrekeyAcked(peerUserId, peerDeviceId);
          resolve();
        },
        reject: (reason) => {
          if (usedPrekey) void sessions.dropPeerSession(peerUserId, peerDeviceId).catch(() => undefined);
          reject(reason);
        },
        timer: setTimeout(() => {
          if (this.settle(pending)) pending.reject(new Error(CALL_TEXTS.deliveryTimedOut));
        }, CALL_KEY_DELIVERY_TIMEOUT_MS),
        peerUserId,
        peerDeviceId,
        usedPrekey,
        reqId,
        clientMsgId,
      };
      this.byReqId.set(reqId, pending);
      this.byClientMsgId.set(clientMsgId, pending);
    });
  }

  /** The server's "message.sent": settles the delivery of that request or client message id. */
  onMessageSent = (event: Pick<MessageSentEvent, 'reqId' | 'clientMsgId'>): void => {
    const pending = this.byReqId.get(event.reqId) ?? this.byClientMsgId.get(event.clientMsgId);
    if (pending && this.settle(pending)) pending.resolve();
  };

  /** An error frame: fails the delivery of its request id; one without a request id is not ours. */
  onError = (error: Error, _code?: string, reqId?: string): void => {
    if (!reqId) return;
    const pending = this.byReqId.get(reqId);
    if (pending && this.settle(pending)) pending.reject(error);
  };

  /** Forgets every waiting delivery (sign-out); none of them settles afterwards. */
  clearAll(): void {
    for (const pending of this.byReqId.values()) clearTimeout(pending.timer);
    this.byReqId.clear();
    this.byClientMsgId.clear();
  }

  private settle(pending: PendingKeyDelivery): boolean {
    if (this.byReqId.get(pending.reqId) !== pending) return false;
    clearTimeout(pending.timer);
    this.byReqId.delete(pending.reqId);
    this.byClientMsgId.delete(pending.clientMsgId);
    return true;
  }
}
