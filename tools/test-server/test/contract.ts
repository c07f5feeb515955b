// The answer records and server frames as the client reads them: closed records, every key
// listed, value rules applied. The tests read every answer through one of these.
import assert from "node:assert/strict";
import {
  base64Text,
  boolean,
  clientMsgId,
  groupEpoch,
  integer,
  list,
  mime,
  nonEmptyText,
  nonNegative,
  nullable,
  oneOf,
  optional,
  parse,
  record,
  required,
  statusMessage,
  text,
  timestamp,
  username,
  uuid,
  withDefault,
  displayName,
  type Check,
} from "../src/validation.js";

const presence = oneOf(["available", "away", "busy", "invisible"] as const);
const peerPresence = oneOf(["available", "away", "busy", "invisible", "offline"] as const);
const absoluteUrl: Check<string> = (value, path, issues) => {
  if (typeof value === "string" && URL.canParse(value)) return value;
  issues.push({ path, message: "expected absolute URL" });
  return undefined;
};
const any: Check<unknown> = (value) => value;
function literal<const T extends string | number | boolean>(expected: T): Check<T> {
  return (value, path, issues) => {
    if (value === expected) return expected;
    issues.push({ path, message: `expected ${JSON.stringify(expected)}` });
    return undefined;
  };
}

export const AuthResponse = record({
  tokens: required(
    record({
      accessToken: required(nonEmptyText),
      refreshToken: required(nonEmptyText),
      expiresIn: required(integer({ min: 1 })),
      tokenType: withDefault(oneOf(["Bearer"] as const), "Bearer"),
    }),
  ),
  session: required(
    record({
      userId: required(uuid),
      deviceId: required(uuid),
      sessionId: required(uuid),
      username: required(username),
      displayName: required(displayName),
      previousDeviceRevoked: optional(boolean),
    }),
  ),
  recoveryCodes: optional(list(nonEmptyText)),
  successionNotice: optional(nonEmptyText),
});

export const WsTicket = record({ ticket: required(nonEmptyText), expiresIn: required(integer({ min: 1, max: 60 })) });

export const UserProfile = record({
  id: required(uuid),
  username: required(username),
  displayName: required(displayName),
  statusMessage: withDefault(statusMessage, ""),
  avatarBlobId: optional(nullable(uuid)),
  presence: optional(presence),
  createdAt: optional(timestamp),
});

export const Contact = record({
  userId: required(uuid),
  username: required(username),
  displayName: required(displayName),
  statusMessage: optional(statusMessage),
  avatarBlobId: optional(nullable(uuid)),
  presence: optional(presence),
  contactStatus: required(oneOf(["pending_outgoing", "pending_incoming", "accepted"] as const)),
  conversationId: optional(nullable(uuid)),
  requestId: optional(uuid),
});
export const ContactList = record({ contacts: required(list(Contact)) });
export const ContactRequest = record({
  id: required(uuid),
  fromUserId: required(uuid),
  toUserId: required(uuid),
  createdAt: required(timestamp),
});

const signedPreKey = record({
  keyId: required(nonNegative),
  publicKey: required(base64Text),
  signature: required(base64Text),
});
export const PublishedKeyBundle = record({
  identityKey: required(base64Text),
  registrationId: required(nonNegative),
  signedPreKey: required(signedPreKey),
  oneTimePreKey: optional(record({ keyId: required(nonNegative), publicKey: required(base64Text) })),
});
export const PeerBundleResponse = record({
  userId: required(uuid),
  deviceId: required(uuid),
  bundle: required(PublishedKeyBundle),
});
export const KeyBundleUploadResult = record({
  ok: required(literal(true)),
  unusedOneTimePreKeyCount: required(nonNegative),
  maxOneTimePreKeyId: required(nullable(nonNegative)),
});

export const ConversationMember = record({
  userId: required(uuid),
  role: required(oneOf(["owner", "admin", "member"] as const)),
  joinedAt: optional(timestamp),
});
export const Conversation = record({
  id: required(uuid),
  type: required(oneOf(["direct", "group"] as const)),
  title: optional(nullable(text({ max: 128 }))),
  members: optional(list(ConversationMember)),
  createdAt: optional(timestamp),
  updatedAt: optional(timestamp),
});
export const ConversationList = record({ conversations: required(list(Conversation)) });

export const MediaBlob = record({
  id: required(uuid),
  purpose: required(oneOf(["message", "avatar"] as const)),
  conversationId: optional(nullable(uuid)),
  mime: required(mime),
  sizeBytes: required(nonNegative),
  createdAt: optional(timestamp),
});

export const CallRecord = record({
  id: required(uuid),
  conversationId: required(uuid),
  createdBy: required(uuid),
  media: required(oneOf(["audio", "video"] as const)),
  status: required(oneOf(["ringing", "active", "ended", "rejected", "busy", "missed", "failed"] as const)),
  roomName: required(nonEmptyText),
  livekitUrl: optional(absoluteUrl),
  token: optional(nonEmptyText),
  fromUserId: optional(uuid),
  createdAt: optional(timestamp),
  endedAt: optional(nullable(timestamp)),
});
export const CallJoin = record({
  call: required(CallRecord),
  token: required(nonEmptyText),
  livekitUrl: required(absoluteUrl),
});

export const Envelope = record({
  id: required(uuid),
  conversationId: required(uuid),
  senderId: required(uuid),
  senderDeviceId: required(uuid),
  recipientDeviceId: required(uuid),
  ciphertext: required(base64Text),
  contentType: required(oneOf(["signal", "signal_sender_key"] as const)),
  groupEpoch: optional(groupEpoch),
  serverTs: required(timestamp),
  clientMsgId: required(clientMsgId),
});

const positive = integer({ min: 1 });
export const ServerConfig = record({
  protocolVersion: required(literal(1)),
  registrationMode: required(oneOf(["invite", "open", "closed"] as const)),
  featureFlags: required(
    record({
      group_chats: withDefault(boolean, false),
      calls_enabled: withDefault(boolean, false),
      calls_e2ee: withDefault(boolean, true),
      server_unfurl: withDefault(boolean, false),
    }),
  ),
  limits: required(
    record({
      maxImageBytes: withDefault(positive, 10_485_760),
      maxFileBytes: withDefault(positive, 52_428_800),
      maxAvatarBytes: withDefault(positive, 2_097_152),
      syncLimitDefault: withDefault(positive, 100),
      maxGroupMembers: withDefault(positive, 50),
    }),
  ),
});

export const ErrorBody = record({
  code: required(nonEmptyText),
  message: required(nonEmptyText),
  details: optional(any),
});

// ---- server frames ----

const op = <const T extends string>(name: T) => required(literal(name));

export const Frames = {
  "auth.ok": record({ op: op("auth.ok"), userId: required(uuid), deviceId: required(uuid) }),
  "message.incoming": record({ op: op("message.incoming"), message: required(Envelope) }),
  "message.sent": record({
    op: op("message.sent"),
    reqId: required(text({ min: 1, max: 128 })),
    envelopeIds: required(list(uuid, { min: 1 })),
    clientMsgId: required(clientMsgId),
    serverTs: required(timestamp),
  }),
  "sync.batch": record({
    op: op("sync.batch"),
    envelopes: required(list(Envelope)),
    nextCursor: required(nonEmptyText),
    hasMore: required(boolean),
  }),
  presence: record({ op: op("presence"), userId: required(uuid), status: required(peerPresence) }),
  "membership.updated": record({
    op: op("membership.updated"),
    conversationId: required(uuid),
    members: required(list(ConversationMember)),
    addedBy: required(uuid),
    title: optional(nullable(text({ max: 128 }))),
    deleted: optional(boolean),
  }),
  "profile.updated": record({
    op: op("profile.updated"),
    userId: required(uuid),
    displayName: optional(displayName),
    statusMessage: optional(statusMessage),
    avatarBlobId: optional(nullable(uuid)),
  }),
  "call.invite": record({ op: op("call.invite"), call: required(CallRecord) }),
  "call.update": record({ op: op("call.update"), call: required(CallRecord) }),
  error: record({
    op: op("error"),
    reqId: optional(text({ min: 1, max: 128 })),
    code: required(nonEmptyText),
    message: required(nonEmptyText),
  }),
} as const;

/** Reads a value through a record, failing the test with every problem found. */
export function read<T>(check: Check<T>, value: unknown): T {
  try {
    return parse(check, value);
  } catch (e) {
    assert.fail(`${e instanceof Error ? e.message : String(e)}\nvalue: ${JSON.stringify(value)}`);
  }
}

type FrameOf<K extends keyof typeof Frames> = NonNullable<ReturnType<(typeof Frames)[K]>>;

export function readFrame<K extends keyof typeof Frames>(name: K, value: unknown): FrameOf<K> {
  const check = Frames[name] as unknown as Check<FrameOf<K>>;
  return read(check, value);
}

/** An error answer: its status, and a `{code, message}` body with the given code. */
export function assertError(reply: { status: number; body: unknown }, status: number, code: string): string {
  assert.equal(reply.status, status, `status of ${JSON.stringify(reply.body)}`);
  const body = read(ErrorBody, reply.body);
  assert.equal(body.code, code);
  return body.message;
}
