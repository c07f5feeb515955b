// The server state as one JSON document and back. Media contents are not in the document: each
// blob's bytes travel beside it (the caller stores them), and the document names their size.
import {
  callMedia,
  contentType,
  integer,
  isRecord,
  list,
  mediaPurpose,
  nonNegative,
  nullable,
  oneOf,
  parse,
  presenceStatus,
  record,
  required,
  optional,
  text,
  type Check,
} from "../validation.js";
import { CALL_STATUSES, MEMBER_ROLES, pairKey, ServerState, type Envelope, type MediaBlob } from "./state.js";

export const STATE_FORMAT = "tessarin-test-server-state";
export const STATE_VERSION = 1;

const anyText = text();
const time = nonNegative;
const nullableTime = nullable(nonNegative);

function pair<K, V>(key: Check<K>, value: Check<V>): Check<[K, V]> {
  return (v, path, issues) => {
    if (!Array.isArray(v) || v.length !== 2) {
      issues.push({ path, message: "expected a [key, value] pair" });
      return undefined;
    }
    const before = issues.length;
    const k = key(v[0], `${path}[0]`, issues);
    const val = value(v[1], `${path}[1]`, issues);
    return issues.length === before ? [k as K, val as V] : undefined;
  };
}

const base64Bytes: Check<Buffer> = (v, path, issues) => {
  if (typeof v !== "string" || !/^[A-Za-z0-9+/]*={0,2}$/.test(v)) {
    issues.push({ path, message: "expected base64" });
    return undefined;
  }
  return Buffer.from(v, "base64");
};

const UserRecord = record({
  id: required(anyText),
  username: required(anyText),
  displayName: required(anyText),
  statusMessage: required(anyText),
  avatarBlobId: required(nullable(anyText)),
  passwordSalt: required(base64Bytes),
  passwordHash: required(base64Bytes),
  recoveryCodeHashes: required(list(anyText)),
  createdAt: required(time),
  activeDeviceId: required(anyText),
  presence: required(presenceStatus),
});

const BundleRecord = record({
  identityKey: required(anyText),
  registrationId: required(integer()),
  signedPreKey: required(
    record({ keyId: required(integer()), publicKey: required(anyText), signature: required(anyText) }),
  ),
  oneTimePreKeys: required(list(pair(integer(), anyText))),
  seenOneTimePreKeyIds: required(list(integer())),
  maxOneTimePreKeyId: required(nullable(integer())),
});

const DeviceRecord = record({
  id: required(anyText),
  userId: required(anyText),
  name: required(anyText),
  createdAt: required(time),
  revokedAt: required(nullableTime),
  bundle: required(nullable(BundleRecord)),
});

const SessionRecord = record({
  id: required(anyText),
  userId: required(anyText),
  deviceId: required(anyText),
  refreshToken: required(anyText),
  endedAt: required(nullableTime),
});

const Expiring = record({ sessionId: required(anyText), expiresAt: required(time) });

const ContactRequestRecord = record({
  id: required(anyText),
  fromUserId: required(anyText),
  toUserId: required(anyText),
  createdAt: required(time),
});

const FriendshipRecord = record({
  userIds: required(list(anyText, { min: 2, max: 2 })),
  conversationId: required(anyText),
  createdAt: required(time),
});

const MemberRecord = record({
  userId: required(anyText),
  role: required(oneOf(MEMBER_ROLES)),
  joinedAt: required(time),
});

const ConversationRecord = record({
  id: required(anyText),
  type: required(oneOf(["direct", "group"] as const)),
  title: required(nullable(anyText)),
  members: required(list(MemberRecord)),
  createdAt: required(time),
  updatedAt: required(time),
});

const MediaRecord = record({
  id: required(anyText),
  ownerId: required(anyText),
  purpose: required(mediaPurpose),
  conversationId: required(nullable(anyText)),
  mime: required(anyText),
  sizeBytes: required(nonNegative),
  createdAt: required(time),
});

const CallRecord = record({
  id: required(anyText),
  conversationId: required(anyText),
  createdBy: required(anyText),
  media: required(callMedia),
  status: required(oneOf(CALL_STATUSES)),
  roomName: required(anyText),
  createdAt: required(time),
  endedAt: required(nullableTime),
});

const EnvelopeRecord = record({
  id: required(anyText),
  conversationId: required(anyText),
  senderId: required(anyText),
  senderDeviceId: required(anyText),
  recipientDeviceId: required(anyText),
  ciphertext: required(anyText),
  contentType: required(contentType),
  groupEpoch: optional(integer({ min: 1 })),
  serverTsMs: required(time),
  clientMsgId: required(anyText),
});

const StateDocument = record({
  format: required(oneOf([STATE_FORMAT] as const)),
  version: required(integer({ min: STATE_VERSION, max: STATE_VERSION })),
  /** The server clock when the document was written: the clock never goes back past it. */
  clockMs: required(time),
  users: required(list(UserRecord)),
  usersByName: required(list(pair(anyText, anyText))),
  devices: required(list(DeviceRecord)),
  sessions: required(list(SessionRecord)),
  sessionsByRefresh: required(list(pair(anyText, anyText))),
  accessTokens: required(list(pair(anyText, Expiring))),
  tickets: required(list(pair(anyText, Expiring))),
  contactRequests: required(list(ContactRequestRecord)),
  friendships: required(list(FriendshipRecord)),
  conversations: required(list(ConversationRecord)),
  media: required(list(MediaRecord)),
  calls: required(list(CallRecord)),
  /** In the order they were stored; each device's box keeps its own order by id. */
  envelopes: required(list(EnvelopeRecord)),
  envelopesByDevice: required(list(pair(anyText, list(anyText)))),
});

export type MediaData = (blob: { id: string; sizeBytes: number }) => Buffer;

/** The state as a JSON-ready document (media bytes left out). */
export function encodeState(state: ServerState, clockMs: number): object {
  return {
    format: STATE_FORMAT,
    version: STATE_VERSION,
    clockMs,
    users: [...state.users.values()].map((u) => ({
      ...u,
      passwordSalt: u.passwordSalt.toString("base64"),
      passwordHash: u.passwordHash.toString("base64"),
    })),
    usersByName: [...state.usersByName],
    devices: [...state.devices.values()].map((d) => ({
      ...d,
      bundle:
        d.bundle === null
          ? null
          : {
              ...d.bundle,
              oneTimePreKeys: [...d.bundle.oneTimePreKeys],
              seenOneTimePreKeyIds: [...d.bundle.seenOneTimePreKeyIds],
            },
    })),
    sessions: [...state.sessions.values()],
    sessionsByRefresh: [...state.sessionsByRefresh],
    accessTokens: [...state.accessTokens],
    tickets: [...state.tickets],
    contactRequests: [...state.contactRequests.values()],
    friendships: [...state.friendships.values()],
    conversations: [...state.conversations.values()].map((c) => ({ ...c, members: [...c.members.values()] })),
    media: [...state.media.values()].map(({ data, ...rest }) => ({ ...rest, sizeBytes: data.length })),
    calls: [...state.calls.values()],
    envelopes: [...state.envelopesById.values()],
    envelopesByDevice: [...state.envelopesByDevice].map(([device, box]) => [device, box.map((e) => e.id)]),
  };
}

export interface DecodedState {
  state: ServerState;
  clockMs: number;
}

function byId<T extends { id: string }>(items: T[]): Map<string, T> {
  return new Map(items.map((item) => [item.id, item]));
}

/**
 * Reads a document written by encodeState. Throws a ValidationError for a document of another
 * shape, and an Error naming the record for one whose records do not fit together.
 */
export function decodeState(document: unknown, mediaData: MediaData): DecodedState {
  if (isRecord(document) && document.format === STATE_FORMAT && document.version !== STATE_VERSION) {
    throw new Error(`state version ${String(document.version)} is not readable by this server`);
  }
  const doc = parse(StateDocument, document);
  const state = new ServerState();
  for (const [k, v] of byId(doc.users)) state.users.set(k, v);
  for (const [k, v] of doc.usersByName) state.usersByName.set(k, v);
  for (const d of doc.devices) {
    state.devices.set(d.id, {
      ...d,
      bundle:
        d.bundle === null
          ? null
          : {
              ...d.bundle,
              oneTimePreKeys: new Map(d.bundle.oneTimePreKeys),
              seenOneTimePreKeyIds: new Set(d.bundle.seenOneTimePreKeyIds),
            },
    });
  }
  for (const [k, v] of byId(doc.sessions)) state.sessions.set(k, v);
  for (const [k, v] of doc.sessionsByRefresh) state.sessionsByRefresh.set(k, v);
  for (const [k, v] of doc.accessTokens) state.accessTokens.set(k, v);
  for (const [k, v] of doc.tickets) state.tickets.set(k, v);
  for (const [k, v] of byId(doc.contactRequests)) state.contactRequests.set(k, v);
  for (const f of doc.friendships) {
    const [a = "", b = ""] = f.userIds;
    state.friendships.set(pairKey(a, b), { ...f, userIds: [a, b] });
  }
  for (const c of doc.conversations) {
    state.conversations.set(c.id, { ...c, members: new Map(c.members.map((m) => [m.userId, m])) });
  }
  for (const { sizeBytes, ...m } of doc.media) {
    const data = mediaData({ id: m.id, sizeBytes });
    if (data.length !== sizeBytes) throw new Error(`media ${m.id}: ${data.length} bytes stored, ${sizeBytes} expected`);
    state.media.set(m.id, { ...m, data } satisfies MediaBlob);
  }
  for (const [k, v] of byId(doc.calls)) state.calls.set(k, v);
  for (const e of doc.envelopes) state.envelopesById.set(e.id, e satisfies Envelope);
  for (const [device, ids] of doc.envelopesByDevice) {
    state.envelopesByDevice.set(
      device,
      ids.map((id) => {
        const envelope = state.envelopesById.get(id);
        if (!envelope) throw new Error(`envelope ${id} of device ${device} is missing`);
        return envelope;
      }),
    );
  }
  return { state, clockMs: doc.clockMs };
}
