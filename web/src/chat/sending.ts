// Sending one-to-one text: a pending line, sealed for the peer, handed to the realtime
// connection, and settled by the server's "message.sent" or "error" — or failed when the socket
// closes first. A sealed payload that the server did not take costs its pairwise session: the
// send chain has already advanced, so the peer could not open the messages after it.
import { createFileDigester } from '../attachments';
import { sealTextForPeer } from '../e2ee/sealing';
import { describeError, parseIdentityChangeError } from '../native/errorTexts';
import type { MessageSentEvent } from '../realtime/realtimeTypes';
import type { ChatCore } from './chatPorts';
import type { ConversationMessage, SendImageInput, SendTextInput } from './chatTypes';
import { sendImageMessage } from './imageSending';
import { markFailed, markSentByAck } from './mergeMessages';
import type { PendingSend } from './pendingSend';

export type { PendingSend } from './pendingSend';

export const NOT_SIGNED_IN = 'Not signed in';
export const NO_ACCESS_TOKEN = 'No access token';
export const NOT_AUTHENTICATED = 'Not authenticated — wait for WebSocket auth';
export const HANDOVER_FAILED = 'Failed to send — not authenticated';
export const REKEY_HINT = ' — if this contact stays broken, both of you should send again (session re-key).';
export const REVOKED_HINT = ' — peer may have re-logged in. Retry send (session will re-key).';

function randomId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${String(Date.now())}-${Math.random().toString(36).slice(2, 10).padEnd(8, '0')}`;
}

export const newClientMsgId = () => {
  const id = randomId();
  return id.includes('-') && id.length === 36 ? id : `cmid-${id}`;
};

export class ChatSender {
  readonly pendingSends = new Map<string, PendingSend>();
  readonly prekeyByClientMsgId = new Map<string, { peerUserId: string; peerDeviceId: string }>();
  private readonly digester = createFileDigester();

  constructor(private readonly chat: ChatCore) {}

  reset(): void {
    this.pendingSends.clear();
    this.prekeyByClientMsgId.clear();
  }

  private fail(text: string): false {
    this.chat.update({ sendError: text });
    return false;
  }

  /** Applies a change to every conversation's lines, storing each line that changed. */
  private settle(change: (lines: readonly ConversationMessage[]) => ConversationMessage[]): void {
    const changed: Record<string, ConversationMessage[]> = {};
    const toStore: ConversationMessage[] = [];
    for (const [conversationId, lines] of Object.entries(this.chat.getSnapshot().messagesByConversation)) {
      const next = change(lines);
      const differing = next.filter((line, index) => line !== lines[index]);
      if (differing.length === 0) continue;
      changed[conversationId] = next;
      toStore.push(...differing);
    }
    if (Object.keys(changed).length === 0) return;
    this.chat.history.replaceLines(changed);
    for (const line of toStore) void this.chat.history.persistMessage(line);
  }

  private markLineFailed(clientMsgId: string): void {
    this.settle((lines) => markFailed(lines, clientMsgId));
  }

  private async dropUnsent(peerUserId: string, peerDeviceId: string | undefined, clientMsgId: string): Promise<void> {
    this.prekeyByClientMsgId.delete(clientMsgId);
    await this.chat.sessions.dropPeerSession(peerUserId, peerDeviceId);
  }

  async sendText({ conversationId, peerUserId, body: typed }: SendTextInput): Promise<boolean> {
    const body = typed.trim();
    if (body === '') return false;
    const session = this.chat.auth.getSnapshot().session;
    if (!session) return this.fail(NOT_SIGNED_IN);
    const accessToken = await this.chat.auth.getAccessToken();
    if (accessToken === null) return this.fail(NO_ACCESS_TOKEN);
    const client = this.chat.client();
    if (!client?.isAuthenticated()) return this.fail(NOT_AUTHENTICATED);

    const id = newClientMsgId();
    this.chat.directPeers.set(conversationId, peerUserId);
    // The pending line is in the state at once, and drawn once the line is sealed and handed to
    // the connection (or after a moment): the answers of the native side wait for the page's
    // thread, which a render and paint would keep busy. Its storing and the sealing do not wait
    // for each other (the store takes the line's later states after this one, in order).
    const showLines = this.chat.holdViews();
    const pendingStored = this.chat.history.addMessages([
      { id, clientMsgId: id, conversationId, direction: 'out', body, ts: Date.now(), status: 'pending', peerUserId },
    ]);
    if (this.chat.getSnapshot().sendError !== null) this.chat.update({ sendError: null });
    try {
      return await this.sealAndHandOver(id, conversationId, peerUserId, body, accessToken);
    } finally {
      showLines();
      await pendingStored;
    }
  }

  private async sealAndHandOver(id: string, conversationId: string, peerUserId: string, body: string, accessToken: string): Promise<boolean> {
    let sealed;
    try {
      sealed = await sealTextForPeer(this.chat.sessions, {
        apiBaseUrl: this.chat.auth.getSnapshot().apiBaseUrl,
        accessToken,
        peerUserId,
        body,
        clientMsgId: id,
      });
    } catch (reason) {
      await this.chat.sessions.dropPeerSession(peerUserId);
      return this.sendFailed(id, peerUserId, describeError(reason));
    }
    if (sealed.usedPrekey) {
      this.prekeyByClientMsgId.set(id, { peerUserId, peerDeviceId: sealed.peerDeviceId });
    }
    const current = this.chat.client();
    const reqId = current?.isAuthenticated()
      ? current.sendMessage({
          conversationId,
          clientMsgId: id,
          recipients: [{ deviceId: sealed.peerDeviceId, ciphertext: sealed.wireCiphertext }],
        })
      : null;
    if (reqId === null) {
      await this.dropUnsent(peerUserId, sealed.peerDeviceId, id);
      this.markLineFailed(id);
      return this.fail(HANDOVER_FAILED);
    }
    this.pendingSends.set(reqId, {
      kind: 'direct',
      clientMsgId: id,
      peerUserId,
      usedPrekey: sealed.usedPrekey,
      peerDeviceId: sealed.peerDeviceId,
    });
    return true;
  }

  private sendFailed(clientMsgId: string, peerUserId: string, text: string): false {
    this.markLineFailed(clientMsgId);
    const change = parseIdentityChangeError(text);
    if (change.kind === 'identity_key_changed') {
      this.chat.update({
        identityChange: {
          peerUserId: change.peerUserId || peerUserId,
          storedIdentityPublicB64: change.storedIdentityPublicB64,
          newIdentityPublicB64: change.newIdentityPublicB64,
        },
      });
    }
    return this.fail(text + REKEY_HINT);
  }

  onMessageSent(event: MessageSentEvent): void {
    const record = this.pendingSends.get(event.reqId);
    this.pendingSends.delete(event.reqId);
    const target =
      record && (record.kind === 'direct' || record.kind === 'skdm') && record.usedPrekey && record.peerUserId
        ? { peerUserId: record.peerUserId, peerDeviceId: record.peerDeviceId }
        : this.prekeyByClientMsgId.get(event.clientMsgId);
    if (target) {
      this.chat.sessions.markPrekeyAcked(target.peerUserId, target.peerDeviceId);
      this.prekeyByClientMsgId.delete(event.clientMsgId);
    }
    if (record?.kind === 'skdm') return;
    this.settle((lines) => markSentByAck(lines, event));
  }

  /** An "error" frame for one of our requests; false when the request is not ours. */
  onError(error: Error, reqId: string): boolean {
    const record = this.pendingSends.get(reqId);
    if (!record) return false;
    this.pendingSends.delete(reqId);
    const text = error.message;
    const revoked = /recipient device revoked|unknown recipient device/i.test(text);
    if ((record.kind === 'direct' || record.kind === 'skdm') && record.peerUserId !== undefined) {
      void this.dropUnsent(record.peerUserId, record.peerDeviceId, record.clientMsgId);
    }
    if (record.kind === 'skdm') {
      console.warn('[tessarin] SKDM send failed', text);
      this.keyNotDelivered(record);
      return true;
    }
    this.markLineFailed(record.clientMsgId);
    this.chat.update({ sendError: revoked ? text + REVOKED_HINT : text });
    return true;
  }

  /** The socket closed: no send still waiting will be confirmed. */
  onDisconnected(): void {
    const waiting = [...this.pendingSends.values()];
    this.pendingSends.clear();
    for (const record of waiting) {
      if ((record.kind === 'direct' || record.kind === 'skdm') && record.peerUserId !== undefined) {
        void this.dropUnsent(record.peerUserId, record.peerDeviceId, record.clientMsgId);
      }
      if (record.kind !== 'skdm') this.markLineFailed(record.clientMsgId);
      else this.keyNotDelivered(record);
    }
  }

  /** A sender key the server did not confirm: its target waits for it again. */
  private keyNotDelivered(record: PendingSend): void {
    if (record.conversationId === undefined || record.groupEpoch === undefined || record.peerUserId === undefined) return;
    this.chat.groupPort()?.keySendFailed(record.conversationId, record.peerUserId, record.groupEpoch);
  }
  /** The three sign-in checks of every send; the access token, or null with `sendError` set. */
  private async signedInToken(): Promise<string | null> {
    let refusal: string | null = null;
    const accessToken = this.chat.auth.getSnapshot().session ? await this.chat.auth.getAccessToken() : null;
    if (!this.chat.auth.getSnapshot().session) refusal = NOT_SIGNED_IN;
    else if (accessToken === null) refusal = NO_ACCESS_TOKEN;
    else if (!this.chat.client()?.isAuthenticated()) refusal = NOT_AUTHENTICATED;
    if (refusal === null) return accessToken;
    this.fail(refusal);
    return null;
  }

  sendImage(input: SendImageInput): Promise<boolean> {
    return sendImageMessage(
      {
        chat: this.chat,
        digester: this.digester,
        pendingSends: this.pendingSends,
        prekeyByClientMsgId: this.prekeyByClientMsgId,
        newClientMsgId,
        fail: (text) => this.fail(text),
        markLineFailed: (clientMsgId) => {
          this.markLineFailed(clientMsgId);
        },
        checkSignedIn: () => this.signedInToken(),
      },
      input,
    );
  }
}
