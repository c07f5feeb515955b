// What the chat layer asks of the groups feature (which attaches itself to the chat session):
// who is a member, whether a member's sender key may be installed, what follows an installed key
// or a re-made group state, and the sending of a line into a group.
import type { SendGroupTextInput } from './chatTypes';

export interface GroupDistributionOutcome {
  sent: number;
  errors: string[];
}

export type SenderStanding = 'member' | 'outsider' | 'unsettled';

export interface GroupPort {
  /** The group's member ids (roster, else the server's list), or null for an unknown group. */
  memberIds(conversationId: string): readonly string[] | null;
  /** False only for a known group whose roster does not hold the user. */
  isMember(conversationId: string, userId: string): boolean;
  /**
   * For a sender the roster does not hold: whether the server's member list, read again once
   * per roster change, holds them ("member", the roster now too), does not ("outsider"), or
   * could not be read ("unsettled": ask again later).
   */
  senderStanding(conversationId: string, userId: string): Promise<SenderStanding>;
  /**
   * Whether a sender key from the user may be installed: the group is known (after one refresh
   * of the groups list when it is not) and the user is a current member not waiting for the
   * local user's confirmation.
   */
  mayInstallSkdm(conversationId: string, senderUserId: string): Promise<boolean>;
  /** After a member's sender key was installed. */
  afterInboundSkdm(conversationId: string, senderUserId: string, epochAdopted: boolean): Promise<void>;
  /** The own sender key has to reach every member again (a new own key, or a re-made state). */
  distributeForced(conversationId: string): Promise<GroupDistributionOutcome>;
  /** Before a line is sealed: the roster changes known so far are handled (a leaver gets no key). */
  beforeGroupSend(conversationId: string): Promise<void>;
  /** The server refused (or never confirmed) a sender key sent to the user at that epoch. */
  keySendFailed(conversationId: string, userId: string, groupEpoch: number): void;
}

/** A built image payload for a group. */
export interface GroupImagePayload {
  conversationId: string;
  clientMsgId: string;
  /** The sealed message's plaintext (the image payload with its descriptor and caption). */
  payload: string;
  /** The line's own text (the caption or the image placeholder). */
  body: string;
  tsClient: number;
}

export interface GroupSendPort {
  /** A pending line, sealed with the own sender key and handed to the connection; false when refused. */
  sendGroupText(input: SendGroupTextInput): Promise<boolean>;
  /**
   * Seals and sends a built image payload. Resolves to the realtime request id, or null when the
   * connection did not take the message; rejects with the failed stage's text.
   */
  sendGroupImagePayload(image: GroupImagePayload): Promise<string | null>;
}
