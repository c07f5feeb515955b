// A send handed to the connection and not yet settled by "message.sent" or "error".
export interface PendingSend {
  kind: 'direct' | 'skdm' | 'group';
  clientMsgId: string;
  peerUserId?: string;
  usedPrekey?: boolean;
  peerDeviceId?: string;
  /** A sender key's group and epoch. */
  conversationId?: string;
  groupEpoch?: number;
}
