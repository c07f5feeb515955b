// The request records the server accepts, over REST and over the realtime socket.
import {
  base64Text,
  boolean,
  callMedia,
  clientMsgId,
  contentType,
  cursor,
  deviceName,
  displayName,
  groupEpoch,
  integer,
  isRecord,
  list,
  mediaPurpose,
  mime,
  nonEmptyText,
  nonNegative,
  nullable,
  oneOf,
  optional,
  password,
  presenceStatus,
  record,
  reqId,
  required,
  statusMessage,
  text,
  username,
  uuid,
  withDefault,
  type Check,
  type Parsed,
} from "./validation.js";

export const RegisterRequest = record({
  username: required(username),
  password: required(password),
  displayName: required(displayName),
  inviteCode: optional(text({ min: 1, max: 128 })),
  deviceName: withDefault(deviceName, "Desktop"),
});

export const LoginRequest = record({
  username: required(username),
  password: required(password),
  deviceName: withDefault(deviceName, "Desktop"),
  deviceId: optional(uuid),
});

export const RefreshRequest = record({ refreshToken: required(nonEmptyText) });

export const EmptyRequest = record({});

const profileFields = record({
  displayName: optional(displayName),
  statusMessage: optional(statusMessage),
  avatarBlobId: optional(nullable(uuid)),
});
export const ProfileUpdate: Check<Parsed<typeof profileFields>> = (value, path, issues) => {
  const out = profileFields(value, path, issues);
  if (out && Object.keys(out).every((k) => out[k as keyof typeof out] === undefined)) {
    issues.push({ path, message: "at least one field required" });
    return undefined;
  }
  return out;
};

const signedPreKey = record({
  keyId: required(nonNegative),
  publicKey: required(base64Text),
  signature: required(base64Text),
});
const oneTimePreKey = record({ keyId: required(nonNegative), publicKey: required(base64Text) });

export const KeyBundleUpload = record({
  identityKey: required(base64Text),
  registrationId: required(nonNegative),
  signedPreKey: required(signedPreKey),
  oneTimePreKeys: required(list(oneTimePreKey, { min: 1, max: 100 })),
});

export const ContactRequestCreate = record({ username: required(username) });

const directForm = record({ type: required(oneOf(["direct"] as const)), peerUserId: required(uuid) });
const groupForm = record({
  type: required(oneOf(["group"] as const)),
  title: required(text({ min: 1, max: 128 })),
  memberUserIds: required(list(uuid, { min: 1, max: 50 })),
});
export type CreateConversation =
  | { type: "direct"; peerUserId: string }
  | { type: "group"; title: string; memberUserIds: string[] };
export const CreateConversationRequest: Check<CreateConversation> = (value, path, issues) => {
  if (isRecord(value) && value.type === "direct") return directForm(value, path, issues);
  if (isRecord(value) && value.type === "group") return groupForm(value, path, issues);
  issues.push({ path: path ? `${path}.type` : "type", message: 'expected "direct" or "group"' });
  return undefined;
};

const addMemberFields = record({ userId: optional(uuid), username: optional(username) });
export const AddMemberRequest: Check<{ userId?: string; username?: string }> = (value, path, issues) => {
  const out = addMemberFields(value, path, issues);
  if (!out) return undefined;
  const message = "Provide exactly one of userId or username";
  if (out.userId !== undefined && out.username !== undefined) {
    issues.push({ path: path ? `${path}.userId` : "userId", message });
    return undefined;
  }
  if (out.userId === undefined && out.username === undefined) {
    issues.push({ path: path ? `${path}.username` : "username", message });
    return undefined;
  }
  const result: { userId?: string; username?: string } = {};
  if (out.userId !== undefined) result.userId = out.userId;
  if (out.username !== undefined) result.username = out.username;
  return result;
};

const mediaUploadFields = record({
  purpose: required(mediaPurpose),
  conversationId: optional(nullable(uuid)),
  mime: required(mime),
  data: required(base64Text),
});
export const MediaUpload: Check<{
  purpose: "message" | "avatar";
  conversationId: string | null;
  mime: string;
  data: string;
}> = (value, path, issues) => {
  const out = mediaUploadFields(value, path, issues);
  if (!out) return undefined;
  const at = path ? `${path}.conversationId` : "conversationId";
  const conversationId = out.conversationId ?? null;
  if (out.purpose === "message" && conversationId === null) {
    issues.push({ path: at, message: "conversationId is required when purpose=message" });
    return undefined;
  }
  if (out.purpose === "avatar" && conversationId !== null) {
    issues.push({ path: at, message: "conversationId must be null when purpose=avatar" });
    return undefined;
  }
  return { purpose: out.purpose, conversationId, mime: out.mime, data: out.data };
};

export const CallCreateRequest = record({
  conversationId: required(uuid),
  media: withDefault(callMedia, "audio"),
});

// ---- realtime frames sent by clients ----

export const AuthFrame: Check<{ reqId?: string; ticket?: string; accessToken?: string }> = (
  value,
  path,
  issues,
) => {
  const out = record({
    op: required(oneOf(["auth"] as const)),
    reqId: optional(reqId),
    ticket: optional(nonEmptyText),
    accessToken: optional(nonEmptyText),
  })(value, path, issues);
  if (!out) return undefined;
  if ((out.ticket === undefined) === (out.accessToken === undefined)) {
    issues.push({ path: "ticket", message: "Provide exactly one of ticket or accessToken" });
    return undefined;
  }
  return out;
};

export const PresenceSetFrame = record({
  op: required(oneOf(["presence.set"] as const)),
  status: required(presenceStatus),
});

const recipient = record({ deviceId: required(uuid), ciphertext: required(base64Text) });

export const MessageSendFrame = record({
  op: required(oneOf(["message.send"] as const)),
  reqId: required(reqId),
  conversationId: required(uuid),
  clientMsgId: required(clientMsgId),
  contentType: required(oneOf(["signal"] as const)),
  recipients: required(list(recipient, { min: 1 })),
});

export const MessageSendGroupFrame = record({
  op: required(oneOf(["message.sendGroup"] as const)),
  reqId: required(reqId),
  conversationId: required(uuid),
  clientMsgId: required(clientMsgId),
  contentType: required(oneOf(["signal_sender_key"] as const)),
  groupEpoch: required(groupEpoch),
  ciphertext: required(base64Text),
});

export const SyncRequestFrame = record({
  op: required(oneOf(["sync.request"] as const)),
  cursor: required(nullable(cursor)),
  limit: optional(integer({ min: 1, max: 500 })),
});

export const MessageAckFrame = record({
  op: required(oneOf(["message.ack"] as const)),
  envelopeId: required(uuid),
});

export const TypingSetFrame = record({
  op: required(oneOf(["typing.set"] as const)),
  conversationId: required(uuid),
  isTyping: required(boolean),
});

export { contentType };
