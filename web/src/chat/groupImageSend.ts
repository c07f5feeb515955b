// Handing a built image payload to a group conversation: sealed with the group's sender key and
// sent as one group message, the same road as a group text.
import type { ChatSession } from './chatSession';
import { GROUP_HANDOVER_FAILED } from './groupSending';

export interface GroupImagePayload {
  conversationId: string;
  clientMsgId: string;
  /** The sealed message's plaintext (the image payload with its descriptor and caption). */
  payload: string;
  /** The line's own text (the caption or the image placeholder). */
  body: string;
  tsClient: number;
}

/** Resolves to the realtime request id, or null when the connection did not take the message. */
export async function sendGroupImagePayload(chat: ChatSession, image: GroupImagePayload): Promise<string | null> {
  const result = await chat.groupSender.sendGroupPayload({
    conversationId: image.conversationId,
    clientMsgId: image.clientMsgId,
    plaintext: image.payload,
    tsClient: image.tsClient,
    plaintextBody: image.body,
  });
  if (result.ok) return result.reqId;
  if (result.error === GROUP_HANDOVER_FAILED) return null;
  throw new Error(result.error);
}
