// The whole in-memory state of one server instance.
import type { PresenceStatus } from "../validation.js";

export interface User {
  id: string;
  username: string;
  displayName: string;
  statusMessage: string;
  avatarBlobId: string | null;
  passwordSalt: Buffer;
  passwordHash: Buffer;
  recoveryCodeHashes: string[];
  createdAt: number;
  /** The one device messages are addressed to; older devices are revoked. */
  activeDeviceId: string;
  /** The status the user set last; what others see is derived from it. */
  presence: PresenceStatus;
}

export interface KeyBundle {
  identityKey: string;
  registrationId: number;
  signedPreKey: { keyId: number; publicKey: string; signature: string };
  /** One-time prekeys not yet handed out, by key id. */
  oneTimePreKeys: Map<number, string>;
  /** Every one-time prekey id ever uploaded under this identity key. */
  seenOneTimePreKeyIds: Set<number>;
  maxOneTimePreKeyId: number | null;
}

export interface Device {
  id: string;
  userId: string;
  name: string;
  createdAt: number;
  revokedAt: number | null;
  bundle: KeyBundle | null;
}

export interface Session {
  id: string;
  userId: string;
  deviceId: string;
  refreshToken: string;
  endedAt: number | null;
}

export interface AccessToken {
  sessionId: string;
  expiresAt: number;
}

export interface Ticket {
  sessionId: string;
  expiresAt: number;
}

export interface ContactRequest {
  id: string;
  fromUserId: string;
  toUserId: string;
  createdAt: number;
}

export interface Friendship {
  userIds: [string, string];
  conversationId: string;
  createdAt: number;
}

export const MEMBER_ROLES = ["owner", "admin", "member"] as const;
export type MemberRole = (typeof MEMBER_ROLES)[number];

export interface Member {
  userId: string;
  role: MemberRole;
  joinedAt: number;
}

export interface Conversation {
  id: string;
  type: "direct" | "group";
  title: string | null;
  /** In joining order. */
  members: Map<string, Member>;
  createdAt: number;
  updatedAt: number;
}

export interface MediaBlob {
  id: string;
  ownerId: string;
  purpose: "message" | "avatar";
  conversationId: string | null;
  mime: string;
  data: Buffer;
  createdAt: number;
}

export const CALL_STATUSES = ["ringing", "active", "ended", "rejected", "busy", "missed", "failed"] as const;
export type CallStatus = (typeof CALL_STATUSES)[number];

export interface Call {
  id: string;
  conversationId: string;
  createdBy: string;
  media: "audio" | "video";
  status: CallStatus;
  roomName: string;
  createdAt: number;
  endedAt: number | null;
}

export interface Envelope {
  id: string;
  conversationId: string;
  senderId: string;
  senderDeviceId: string;
  recipientDeviceId: string;
  ciphertext: string;
  contentType: "signal" | "signal_sender_key";
  groupEpoch?: number;
  serverTsMs: number;
  clientMsgId: string;
}

export class ServerState {
  readonly users = new Map<string, User>();
  readonly usersByName = new Map<string, string>();
  readonly devices = new Map<string, Device>();
  readonly sessions = new Map<string, Session>();
  readonly sessionsByRefresh = new Map<string, string>();
  readonly accessTokens = new Map<string, AccessToken>();
  readonly tickets = new Map<string, Ticket>();
  readonly contactRequests = new Map<string, ContactRequest>();
  /** Keyed by the two user ids in sorted order, joined by ":". */
  readonly friendships = new Map<string, Friendship>();
  readonly conversations = new Map<string, Conversation>();
  readonly media = new Map<string, MediaBlob>();
  readonly calls = new Map<string, Call>();
  /** Per recipient device, in (serverTs, id) order; kept after delivery. */
  readonly envelopesByDevice = new Map<string, Envelope[]>();
  readonly envelopesById = new Map<string, Envelope>();

  userByName(name: string): User | undefined {
    const id = this.usersByName.get(name.toLowerCase());
    return id === undefined ? undefined : this.users.get(id);
  }

  friendshipOf(a: string, b: string): Friendship | undefined {
    return this.friendships.get(pairKey(a, b));
  }

  friendsOf(userId: string): string[] {
    const out: string[] = [];
    for (const f of this.friendships.values()) {
      if (f.userIds[0] === userId) out.push(f.userIds[1]);
      else if (f.userIds[1] === userId) out.push(f.userIds[0]);
    }
    return out;
  }

  pendingRequestBetween(a: string, b: string): ContactRequest | undefined {
    for (const r of this.contactRequests.values()) {
      if ((r.fromUserId === a && r.toUserId === b) || (r.fromUserId === b && r.toUserId === a)) return r;
    }
    return undefined;
  }

  directConversation(a: string, b: string): Conversation | undefined {
    for (const c of this.conversations.values()) {
      if (c.type === "direct" && c.members.has(a) && c.members.has(b)) return c;
    }
    return undefined;
  }

  conversationsOf(userId: string): Conversation[] {
    return [...this.conversations.values()].filter((c) => c.members.has(userId));
  }

  addEnvelope(envelope: Envelope): void {
    let box = this.envelopesByDevice.get(envelope.recipientDeviceId);
    if (!box) {
      box = [];
      this.envelopesByDevice.set(envelope.recipientDeviceId, box);
    }
    box.push(envelope);
    this.envelopesById.set(envelope.id, envelope);
  }
}

export function pairKey(a: string, b: string): string {
  return a < b ? `${a}:${b}` : `${b}:${a}`;
}
