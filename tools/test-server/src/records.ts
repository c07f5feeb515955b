// Builders of the answer records: each gives exactly the keys its record lists.
import { iso } from "./ids.js";
import type {
  Call,
  Conversation,
  ContactRequest,
  Envelope,
  MediaBlob,
  Member,
  User,
} from "./store/state.js";
import type { PeerPresenceStatus, PresenceStatus } from "./validation.js";

export function userProfile(user: User) {
  return {
    id: user.id,
    username: user.username,
    displayName: user.displayName,
    statusMessage: user.statusMessage,
    avatarBlobId: user.avatarBlobId,
    presence: user.presence,
    createdAt: iso(user.createdAt),
  };
}

export type ContactStatus = "pending_outgoing" | "pending_incoming" | "accepted";

export function contact(
  user: User,
  status: ContactStatus,
  extra: { conversationId?: string | null; requestId?: string; presence?: PresenceStatus },
) {
  const out: Record<string, unknown> = {
    userId: user.id,
    username: user.username,
    displayName: user.displayName,
    statusMessage: user.statusMessage,
    avatarBlobId: user.avatarBlobId,
  };
  if (extra.presence !== undefined) out.presence = extra.presence;
  out.contactStatus = status;
  if (extra.conversationId !== undefined) out.conversationId = extra.conversationId;
  if (extra.requestId !== undefined) out.requestId = extra.requestId;
  return out;
}

export function contactRequest(r: ContactRequest) {
  return { id: r.id, fromUserId: r.fromUserId, toUserId: r.toUserId, createdAt: iso(r.createdAt) };
}

export function member(m: Member) {
  return { userId: m.userId, role: m.role, joinedAt: iso(m.joinedAt) };
}

export function conversation(c: Conversation) {
  return {
    id: c.id,
    type: c.type,
    title: c.title,
    members: [...c.members.values()].map(member),
    createdAt: iso(c.createdAt),
    updatedAt: iso(c.updatedAt),
  };
}

export function mediaBlob(m: MediaBlob) {
  return {
    id: m.id,
    purpose: m.purpose,
    conversationId: m.conversationId,
    mime: m.mime,
    sizeBytes: m.data.length,
    createdAt: iso(m.createdAt),
  };
}

export function callRecord(call: Call, routing: { livekitUrl?: string; token?: string } = {}) {
  const out: Record<string, unknown> = {
    id: call.id,
    conversationId: call.conversationId,
    createdBy: call.createdBy,
    media: call.media,
    status: call.status,
    roomName: call.roomName,
  };
  if (routing.livekitUrl !== undefined) out.livekitUrl = routing.livekitUrl;
  if (routing.token !== undefined) out.token = routing.token;
  out.fromUserId = call.createdBy;
  out.createdAt = iso(call.createdAt);
  out.endedAt = call.endedAt === null ? null : iso(call.endedAt);
  return out;
}

export function envelope(e: Envelope) {
  const out: Record<string, unknown> = {
    id: e.id,
    conversationId: e.conversationId,
    senderId: e.senderId,
    senderDeviceId: e.senderDeviceId,
    recipientDeviceId: e.recipientDeviceId,
    ciphertext: e.ciphertext,
    contentType: e.contentType,
  };
  if (e.groupEpoch !== undefined) out.groupEpoch = e.groupEpoch;
  out.serverTs = iso(e.serverTsMs);
  out.clientMsgId = e.clientMsgId;
  return out;
}

/** The sync cursor of an envelope: "<serverTs in ISO with ms and Z>_<envelope id>". */
export function cursorOf(e: Pick<Envelope, "serverTsMs" | "id">): string {
  return `${iso(e.serverTsMs)}_${e.id}`;
}

export function presenceFrame(userId: string, status: PeerPresenceStatus) {
  return { op: "presence", userId, status };
}
