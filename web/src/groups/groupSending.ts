// Sending into a group: a pending line (a text, or an image payload built by the chat's image
// sending), sealed once with the own sender key and handed to the realtime connection as one
// "signal_sender_key" envelope; settled like every other send by the server's "message.sent" or
// "error". A line is sealed only under a key that has been handed to the members: a new own key
// (a new epoch after a member came or went, or a newer one adopted) first goes out, and the
// epoch cannot change between that check and the line's hand-over. A line the server takes only
// after a change of the group's members reaches the others after it: those that started a new
// epoch for the change cannot open it, so it is sealed again under the new epoch and sent again.
import { debugLog } from '../debug/debugLog';
import { textPayload } from '../e2ee/plaintextPayload';
import { describeError } from '../native/errorTexts';
import { groupGetState } from '../native/groups';
import { ensureLocalStore } from '../native/store';
import type { ChatSession } from '../chat/chatSession';
import type { SendGroupTextInput } from '../chat/chatTypes';
import type { GroupImagePayload, GroupSendPort } from '../chat/groupPort';
import { markFailed } from '../chat/mergeMessages';
import { NO_ACCESS_TOKEN, NOT_AUTHENTICATED, NOT_SIGNED_IN, newClientMsgId } from '../chat/sending';

export const GROUP_HANDOVER_FAILED = 'Failed to send group message — not authenticated';
/** How many times a line waits for a new epoch's key to go out before it fails. */
const KEY_ATTEMPTS = 3;
/** How many handed-over lines are kept for their acknowledgement (the oldest go first). */
const UNACKNOWLEDGED_KEPT = 256;

/** An already built plaintext payload (text, image, …) for a group. */
export interface GroupPayloadInput {
  conversationId: string;
  clientMsgId: string;
  plaintext: string;
  tsClient: number;
  plaintextBody: string;
}

export type GroupSendResult = { ok: true; reqId: string; groupEpoch: number } | { ok: false; error: string; handedOver: false };

interface HandedOverLine {
  line: GroupPayloadInput;
  groupEpoch: number;
  /** The group's members changed after the line was handed over and before the server took it. */
  afterMembershipChange: boolean;
}

export class GroupSender implements GroupSendPort {
  /** Group lines handed to the connection and not yet acknowledged, by request id. */
  private readonly unacknowledged = new Map<string, HandedOverLine>();

  /**
   * `rosterChanging`: whether a change of the group's members is being applied (a line sealed
   * meanwhile may be under the epoch the change ends).
   */
  constructor(
    private readonly chat: ChatSession,
    private readonly rosterChanging: (conversationId: string) => boolean = () => false,
  ) {}

  /**
   * The server changed the group's members. It tells each sender of its lines in the order it
   * takes them, so a line acknowledged from now on was taken after the change.
   */
  membershipChanged(conversationId: string): void {
    for (const held of this.unacknowledged.values()) {
      if (held.line.conversationId === conversationId) held.afterMembershipChange = true;
    }
  }

  /**
   * "message.sent" for a request. A line taken after a change of the members is sealed again and
   * sent again (same client message id: the members show one line for both copies) when, once
   * this page's own roster build for the change has run (`rosterSettled`, false when this user
   * is no longer a member), the group is at a newer epoch than the line was sealed under.
   */
  acknowledged(reqId: string, rosterSettled: (conversationId: string) => Promise<boolean>): void {
    const held = this.unacknowledged.get(reqId);
    if (held === undefined) return;
    this.unacknowledged.delete(reqId);
    if (held.afterMembershipChange) void this.sendAgainIfReplaced(held, rosterSettled);
  }

  private async sendAgainIfReplaced({ line, groupEpoch }: HandedOverLine, rosterSettled: (conversationId: string) => Promise<boolean>) {
    if (!(await rosterSettled(line.conversationId))) return;
    let epoch: number;
    try {
      epoch = (await groupGetState(line.conversationId)).groupEpoch;
    } catch {
      return;
    }
    if (epoch <= groupEpoch) return;
    debugLog('group', `${line.conversationId.slice(0, 8)} line taken after a member change, sealed at epoch ${String(groupEpoch)}: sent again at ${String(epoch)}`);
    const again = await this.sendGroupPayload(line);
    if (!again.ok) console.warn('[tessarin] a group line sent again after a member change failed', again.error);
  }

  private remember(reqId: string, held: HandedOverLine): void {
    this.unacknowledged.set(reqId, held);
    for (const oldest of this.unacknowledged.keys()) {
      if (this.unacknowledged.size <= UNACKNOWLEDGED_KEPT) break;
      this.unacknowledged.delete(oldest);
    }
  }

  /** A built image payload, the same road as a group text; null when the connection did not take it. */
  sendGroupImagePayload = async (image: GroupImagePayload): Promise<string | null> => {
    const result = await this.sendGroupPayload({
      conversationId: image.conversationId,
      clientMsgId: image.clientMsgId,
      plaintext: image.payload,
      tsClient: image.tsClient,
      plaintextBody: image.body,
    });
    if (result.ok) return result.reqId;
    if (result.error === GROUP_HANDOVER_FAILED) return null;
    throw new Error(result.error);
  };

  /**
   * Seals a built payload with the group's sender key and sends it; records the request as a
   * pending group send. The failure texts begin with the stage that failed.
   */
  async sendGroupPayload({ conversationId, clientMsgId, plaintext, tsClient, plaintextBody }: GroupPayloadInput): Promise<GroupSendResult> {
    const localUserId = this.chat.localUserId();
    if (localUserId === null) return { ok: false, error: NOT_SIGNED_IN, handedOver: false };
    try {
      await ensureLocalStore();
    } catch (reason) {
      return { ok: false, error: `GROUP_STORE: ${describeError(reason)}`, handedOver: false };
    }
    const groups = this.chat.groupPort();
    await groups?.beforeGroupSend(conversationId).catch(() => undefined);
    let state;
    try {
      state = await this.chat.groupCrypto.ensureGroupCrypto({
        conversationId,
        localUserId,
        initialMemberIds: groups?.memberIds(conversationId) ?? [],
      });
    } catch (reason) {
      return { ok: false, error: `GROUP_INIT: ${describeError(reason)}`, handedOver: false };
    }
    if (state.ownKeyJustMinted && groups) {
      const outcome = await groups.distributeForced(conversationId);
      if (outcome.errors.length > 0) console.warn('[tessarin] distribution before a group send had errors', outcome.errors);
    }
    const line = { conversationId, clientMsgId, plaintext, tsClient, plaintextBody };
    let errors: string[] = [];
    for (let attempt = 1; ; attempt++) {
      const sent = await this.sealAndHandOver(line, Boolean(groups));
      if (sent !== 'key not handed out') return sent;
      // The epoch changed (a member came or went, a newer epoch was adopted) and its key has not
      // reached the members yet: it goes first, then the line is sealed under it.
      if (attempt === KEY_ATTEMPTS || !groups) break;
      errors = (await groups.distributeForced(conversationId)).errors;
      await groups.beforeGroupSend(conversationId).catch(() => undefined);
    }
    const why = errors.length > 0 ? errors.join('; ') : 'not handed out';
    return { ok: false, error: `GROUP_ENCRYPT: the group key did not reach the members (${why})`, handedOver: false };
  }

  /**
   * In the group's key turn: seals the line under the current epoch and hands it to the
   * connection, unless that epoch's key has not been handed to the members yet (`checked`).
   */
  private sealAndHandOver(
    { conversationId, clientMsgId, plaintext, tsClient, plaintextBody }: GroupPayloadInput,
    checked: boolean,
  ): Promise<GroupSendResult | 'key not handed out'> {
    const crypto = this.chat.groupCrypto;
    return crypto.gate.run(conversationId, async () => {
      if (checked) {
        let epoch: number;
        try {
          epoch = (await groupGetState(conversationId)).groupEpoch;
        } catch (reason) {
          return { ok: false, error: `GROUP_INIT: ${describeError(reason)}`, handedOver: false };
        }
        if (!crypto.keyHandedOut(conversationId, epoch)) return 'key not handed out';
      }
      let sealed;
      try {
        sealed = await crypto.sealGroupPayload(conversationId, plaintext, clientMsgId, tsClient, plaintextBody);
      } catch (reason) {
        return { ok: false, error: `GROUP_ENCRYPT: ${describeError(reason)}`, handedOver: false };
      }
      const client = this.chat.client();
      const reqId = client?.isAuthenticated()
        ? client.sendGroupMessage({ conversationId, clientMsgId, groupEpoch: sealed.groupEpoch, ciphertext: sealed.ciphertextB64 })
        : null;
      if (reqId === null) return { ok: false, error: GROUP_HANDOVER_FAILED, handedOver: false };
      this.chat.sender.pendingSends.set(reqId, { kind: 'group', clientMsgId });
      this.remember(reqId, {
        line: { conversationId, clientMsgId, plaintext, tsClient, plaintextBody },
        groupEpoch: sealed.groupEpoch,
        afterMembershipChange: this.rosterChanging(conversationId),
      });
      return { ok: true, reqId, groupEpoch: sealed.groupEpoch };
    });
  }

  sendGroupText = async ({ conversationId, body: typed }: SendGroupTextInput): Promise<boolean> => {
    const body = typed.trim();
    if (body === '') return false;
    const localUserId = this.chat.localUserId();
    if (localUserId === null) return this.fail(NOT_SIGNED_IN);
    if (!this.chat.isAuthenticated()) return this.fail(NOT_AUTHENTICATED);
    const id = newClientMsgId();
    const tsClient = Date.now();
    await this.chat.history.addMessages([
      { id, clientMsgId: id, conversationId, direction: 'out', body, ts: tsClient, status: 'pending', peerUserId: localUserId },
    ]);
    this.chat.update({ sendError: null });
    if ((await this.chat.auth.getAccessToken()) === null) return this.failLine(conversationId, id, NO_ACCESS_TOKEN);
    const result = await this.sendGroupPayload({
      conversationId,
      clientMsgId: id,
      plaintext: textPayload(body, tsClient),
      tsClient,
      plaintextBody: body,
    });
    if (!result.ok) return this.failLine(conversationId, id, result.error);
    return true;
  };

  private fail(text: string): false {
    this.chat.update({ sendError: text });
    return false;
  }

  private failLine(conversationId: string, clientMsgId: string, text: string): false {
    const lines = this.chat.history.messagesFor(conversationId);
    const next = markFailed(lines, clientMsgId);
    const changed = next.filter((line, index) => line !== lines[index]);
    if (changed.length > 0) {
      this.chat.history.replaceLines({ [conversationId]: next });
      for (const line of changed) void this.chat.history.persistMessage(line);
    }
    return this.fail(text);
  }
}
