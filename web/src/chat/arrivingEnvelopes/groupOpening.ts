// The group branch of an arriving envelope: a sender-key ciphertext, opened only from a member of
// a known group, with the group's state made when there is none.
import type { Envelope } from '../../contract/serverContract';
import type { ParsedPlaintext } from '../../e2ee/plaintextPayload';
import { readNativeError } from '../../native/errorTexts';
import { type InboundContext, type InboundOutcome, receivedMessage, undecryptable } from './inboundOutcome';

export const GROUP_REASONS: Readonly<Record<string, string>> = {
  epoch_mismatch:
    'group epoch mismatch — local group state is behind/ahead of peer (do not remint; need peer SKDM or recovery)',
  sender_key_missing: 'missing sender key — wait for that member\'s SKDM (or open 1:1 / rejoin while online)',
  decrypt_failed: 'group decrypt failed — peer may need to re-send SKDM after restart',
};
/** Statuses a later sender key cures: the envelope waits for it. */
const WAITING_STATUSES = new Set(['epoch_mismatch', 'sender_key_missing', 'decrypt_failed']);
/** A group line whose sender the server's member list does not hold either. */
export const OUTSIDER_REASON = 'group line from someone outside the group';

export async function openGroupEnvelope(envelope: Envelope, context: InboundContext): Promise<InboundOutcome> {
  const now = (context.now ?? Date.now)();
  const s = envelope.senderId;
  const crypto = context.groupCrypto;
  if (!crypto) {
    const reason = 'group crypto unavailable';
    return { ...undecryptable(envelope, reason, reason, now), advanceCursor: false, groupWaiting: true };
  }
  if (context.groups && !context.groups.isMember(envelope.conversationId, s)) {
    // the roster may lag behind the server (or a member list pushed to this device alone may
    // have left the sender out): the server's list decides, and a line is never dropped unseen
    const standing = await context.groups.senderStanding(envelope.conversationId, s);
    if (standing === 'outsider') {
      return { ...undecryptable(envelope, OUTSIDER_REASON, OUTSIDER_REASON, now), advanceCursor: true, showBlocked: true };
    }
    if (standing === 'unsettled') {
      return { ...undecryptable(envelope, OUTSIDER_REASON, OUTSIDER_REASON, now), advanceCursor: false, groupWaiting: true };
    }
  }
  const open = () =>
    crypto.openGroupCiphertext({
      conversationId: envelope.conversationId,
      senderUserId: s,
      ciphertextB64: envelope.ciphertext,
      groupEpoch: envelope.groupEpoch ?? 0,
      localUserId: context.localUserId,
    });
  // The common case, a group whose state exists, costs the decryption alone; a state is made
  // (seeded with the local user, and the known members only when created) when there is none.
  let opened = await (context.inTurn ? context.inTurn(open) : open());
  if (opened.status === 'error' && readNativeError(opened.error).kind === 'group_not_initialized') {
    try {
      const known = context.groups?.memberIds(envelope.conversationId);
      await crypto.ensureGroupCrypto({
        conversationId: envelope.conversationId,
        localUserId: context.localUserId,
        initialMemberIds: [context.localUserId],
        ...(known ? { membersOnCreate: known } : {}),
      });
      opened = await open();
    } catch {
      // the decryption's answer says what is missing
    }
  }
  if (opened.status === 'ok' && 'body' in opened && opened.body !== '') {
    const payload: ParsedPlaintext = { body: opened.body };
    if (opened.tsClient !== undefined) payload.tsClient = opened.tsClient;
    if (opened.type !== undefined) payload.type = opened.type;
    if (opened.media) payload.media = opened.media;
    if (opened.link) payload.link = opened.link;
    return { message: receivedMessage(envelope, payload, now) };
  }
  const error = 'error' in opened ? opened.error : '';
  const reason = GROUP_REASONS[opened.status] ?? (error !== '' ? error : opened.status);
  const outcome: InboundOutcome = {
    ...undecryptable(envelope, reason, reason, now),
    advanceCursor: false,
    groupWaiting: WAITING_STATUSES.has(opened.status),
  };
  if ('stateRecreated' in opened && opened.stateRecreated) outcome.groupStateRecreated = envelope.conversationId;
  return outcome;
}
