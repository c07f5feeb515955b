// Handing a built image payload to a group conversation: sealed with the group's sender key and
// sent as one group message. Group sending is not in this build yet, so it fails with its text.
import type { ChatSession } from './chatSession';

export interface GroupImagePayload {
  conversationId: string;
  clientMsgId: string;
  /** The sealed message's plaintext (the image payload with its descriptor and caption). */
  payload: string;
}

export const GROUP_IMAGES_UNAVAILABLE = 'Images in group conversations are not available yet';

/** Resolves to the realtime request id, or null when the connection did not take the message. */
export function sendGroupImagePayload(chat: ChatSession, image: GroupImagePayload): Promise<string | null> {
  console.warn('[tessarin] group image not sent', image.conversationId.slice(0, 8), chat.localUserId()?.slice(0, 8));
  return Promise.reject(new Error(GROUP_IMAGES_UNAVAILABLE));
}
