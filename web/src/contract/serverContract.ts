// Everything the front end exchanges with the Tessarin server, stated as closed zod records:
// the value rules, the enumerations and every REST record. A record never repairs a value: an
// unknown key at any depth, a wrong type or a value outside its rule fails the whole value.
// Reading through a record fills in its defaults. The realtime frames reuse the value rules.
import { z } from 'zod';

// ---------------------------------------------------------------------------------------------
// Value rules

const UUID_PATTERN = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

/** Any version digit passes; either case. */
export const Uuid = z.string().regex(UUID_PATTERN, 'Invalid uuid');

const TIMESTAMP_PATTERN =
  /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})$/;

function daysInMonth(year: number, month: number): number {
  if (month === 2) {
    const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
    return leap ? 29 : 28;
  }
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** True for an ISO 8601 date and time with a zone whose date exists and whose clock is in range. */
export function isTimestamp(text: string): boolean {
  const match = TIMESTAMP_PATTERN.exec(text);
  if (!match) return false;
  const [year, month, day, hours, minutes] = match.slice(1, 6).map(Number) as [number, number, number, number, number];
  const seconds = match[6] === undefined ? 0 : Number(match[6]);
  if (month < 1 || month > 12) return false;
  if (day < 1 || day > daysInMonth(year, month)) return false;
  return hours <= 23 && minutes <= 59 && seconds <= 59;
}

export const Timestamp = z.string().refine(isTimestamp, 'Invalid timestamp');

/** The standard and the URL-safe alphabet both pass. */
export const Base64Text = z.string().regex(/^[A-Za-z0-9+/_-]+={0,2}$/, 'expected base64');
export const NonEmptyText = z.string().min(1);
export const Username = z.string().regex(/^[A-Za-z0-9][A-Za-z0-9_-]{2,31}$/, 'invalid username');
export const Password = z.string().min(10).max(256);
export const DisplayName = z.string().min(1).max(64);
export const DeviceName = z.string().min(1).max(64);
export const StatusMessage = z.string().max(256);
export const ReqId = z.string().min(1).max(128);
export const ClientMsgId = z.string().min(1).max(128);
export const Cursor = NonEmptyText;
export const Mime = z.string().min(1).max(128);
export const AbsoluteUrl = z.string().url();
export const GroupEpoch = z.number().int().min(1).max(Number.MAX_SAFE_INTEGER);

const NonNegativeInt = z.number().int().nonnegative();
const PositiveInt = z.number().int().positive();

// ---------------------------------------------------------------------------------------------
// Enumerations

export const PresenceStatus = z.enum(['available', 'away', 'busy', 'invisible']);
export const PeerPresenceStatus = z.enum(['available', 'away', 'busy', 'invisible', 'offline']);
export const ContentType = z.enum(['signal', 'signal_sender_key']);
export const ConversationType = z.enum(['direct', 'group']);
export const MemberRole = z.enum(['owner', 'admin', 'member']);
export const ContactStatus = z.enum(['pending_outgoing', 'pending_incoming', 'accepted']);
export const CallMedia = z.enum(['audio', 'video']);
export const CallStatus = z.enum(['ringing', 'active', 'ended', 'rejected', 'busy', 'missed', 'failed']);
export const MediaPurpose = z.enum(['message', 'avatar']);
export const RegistrationMode = z.enum(['invite', 'open', 'closed']);
export const ServerErrorCode = z.enum([
  'auth_failed',
  'unauthorized',
  'forbidden',
  'not_found',
  'validation_error',
  'rate_limited',
  'conflict',
  'invite_required',
  'invite_invalid',
  'device_revoked',
  'internal_error',
]);

// ---------------------------------------------------------------------------------------------
// Authentication

export const RegisterRequest = z
  .object({
    username: Username,
    password: Password,
    displayName: DisplayName,
    inviteCode: z.string().min(1).max(128).optional(),
    deviceName: DeviceName.default('Desktop'),
  })
  .strict();

export const LoginRequest = z
  .object({
    username: Username,
    password: Password,
    deviceName: DeviceName.default('Desktop'),
    deviceId: Uuid.optional(),
  })
  .strict();

export const RefreshRequest = z.object({ refreshToken: NonEmptyText }).strict();
export const LogoutRequest = z.object({}).strict();

export const AuthTokens = z
  .object({
    accessToken: NonEmptyText,
    refreshToken: NonEmptyText,
    expiresIn: PositiveInt,
    tokenType: z.literal('Bearer').default('Bearer'),
  })
  .strict();

export const AuthSession = z
  .object({
    userId: Uuid,
    deviceId: Uuid,
    sessionId: Uuid,
    username: Username,
    displayName: DisplayName,
    previousDeviceRevoked: z.boolean().optional(),
  })
  .strict();

export const AuthResponse = z
  .object({
    tokens: AuthTokens,
    session: AuthSession,
    recoveryCodes: z.array(NonEmptyText).optional(),
    successionNotice: NonEmptyText.optional(),
  })
  .strict();

export const WsTicket = z.object({ ticket: NonEmptyText, expiresIn: z.number().int().min(1).max(60) }).strict();

// ---------------------------------------------------------------------------------------------
// Users and contacts

export const UserProfile = z
  .object({
    id: Uuid,
    username: Username,
    displayName: DisplayName,
    statusMessage: StatusMessage.default(''),
    avatarBlobId: Uuid.nullable().optional(),
    presence: PresenceStatus.optional(),
    createdAt: Timestamp.optional(),
  })
  .strict();

export const ProfileUpdate = z
  .object({
    displayName: DisplayName.optional(),
    statusMessage: StatusMessage.optional(),
    avatarBlobId: Uuid.nullable().optional(),
  })
  .strict()
  .refine((value) => Object.keys(value).length > 0, 'at least one field required');

export const Contact = z
  .object({
    userId: Uuid,
    username: Username,
    displayName: DisplayName,
    statusMessage: StatusMessage.optional(),
    avatarBlobId: Uuid.nullable().optional(),
    presence: PresenceStatus.optional(),
    contactStatus: ContactStatus,
    conversationId: Uuid.nullable().optional(),
    requestId: Uuid.optional(),
  })
  .strict();

export const ContactList = z.object({ contacts: z.array(Contact) }).strict();
export const ContactRequestCreate = z.object({ username: Username }).strict();
export const ContactRequest = z
  .object({ id: Uuid, fromUserId: Uuid, toUserId: Uuid, createdAt: Timestamp })
  .strict();

// ---------------------------------------------------------------------------------------------
// Keys

export const SignedPreKey = z.object({ keyId: NonNegativeInt, publicKey: Base64Text, signature: Base64Text }).strict();
export const OneTimePreKey = z.object({ keyId: NonNegativeInt, publicKey: Base64Text }).strict();

export const PublishedKeyBundle = z
  .object({
    identityKey: Base64Text,
    registrationId: NonNegativeInt,
    signedPreKey: SignedPreKey,
    oneTimePreKey: OneTimePreKey.optional(),
  })
  .strict();

export const PeerBundleResponse = z.object({ userId: Uuid, deviceId: Uuid, bundle: PublishedKeyBundle }).strict();

export const KeyBundleUpload = z
  .object({
    identityKey: Base64Text,
    registrationId: NonNegativeInt,
    signedPreKey: SignedPreKey,
    oneTimePreKeys: z.array(OneTimePreKey).min(1).max(100),
  })
  .strict();

export const KeyBundleUploadResult = z
  .object({
    ok: z.literal(true),
    unusedOneTimePreKeyCount: NonNegativeInt,
    maxOneTimePreKeyId: NonNegativeInt.nullable(),
  })
  .strict();

/** Not a closed record: the REST client checks its three fields by hand. */
export interface ActiveDevice {
  userId: string;
  deviceId: string;
  registrationId: number;
}

// ---------------------------------------------------------------------------------------------
// Conversations

export const ConversationMember = z.object({ userId: Uuid, role: MemberRole, joinedAt: Timestamp.optional() }).strict();

export const Conversation = z
  .object({
    id: Uuid,
    type: ConversationType,
    title: z.string().max(128).nullable().optional(),
    members: z.array(ConversationMember).optional(),
    createdAt: Timestamp.optional(),
    updatedAt: Timestamp.optional(),
  })
  .strict();

export const ConversationList = z.object({ conversations: z.array(Conversation) }).strict();

export const CreateConversationRequest = z.discriminatedUnion('type', [
  z.object({ type: z.literal('direct'), peerUserId: Uuid }).strict(),
  z
    .object({
      type: z.literal('group'),
      title: z.string().min(1).max(128),
      memberUserIds: z.array(Uuid).min(1).max(50),
    })
    .strict(),
]);

const ONE_OF_MEMBER_KEYS = 'Provide exactly one of userId or username';

export const AddMemberRequest = z
  .object({ userId: Uuid.optional(), username: Username.optional() })
  .strict()
  .superRefine((value, ctx) => {
    const hasUserId = value.userId !== undefined;
    const hasUsername = value.username !== undefined;
    if (hasUserId && hasUsername) ctx.addIssue({ code: 'custom', path: ['userId'], message: ONE_OF_MEMBER_KEYS });
    if (!hasUserId && !hasUsername) ctx.addIssue({ code: 'custom', path: ['username'], message: ONE_OF_MEMBER_KEYS });
  });

// ---------------------------------------------------------------------------------------------
// Media

export const MediaBlob = z
  .object({
    id: Uuid,
    purpose: MediaPurpose,
    conversationId: Uuid.nullable().optional(),
    mime: Mime,
    sizeBytes: NonNegativeInt,
    createdAt: Timestamp.optional(),
  })
  .strict()
  .superRefine((value, ctx) => {
    const hasConversation = value.conversationId !== undefined && value.conversationId !== null;
    if (value.purpose === 'message' && !hasConversation) {
      ctx.addIssue({
        code: 'custom',
        path: ['conversationId'],
        message: 'conversationId is required when purpose=message',
      });
    }
    if (value.purpose === 'avatar' && hasConversation) {
      ctx.addIssue({
        code: 'custom',
        path: ['conversationId'],
        message: 'conversationId must be null when purpose=avatar',
      });
    }
  });

// ---------------------------------------------------------------------------------------------
// Calls

export const CallRecord = z
  .object({
    id: Uuid,
    conversationId: Uuid,
    createdBy: Uuid,
    media: CallMedia,
    status: CallStatus,
    roomName: NonEmptyText,
    livekitUrl: AbsoluteUrl.optional(),
    token: NonEmptyText.optional(),
    fromUserId: Uuid.optional(),
    createdAt: Timestamp.optional(),
    endedAt: Timestamp.nullable().optional(),
  })
  .strict();

export const CallCreateRequest = z.object({ conversationId: Uuid, media: CallMedia.default('audio') }).strict();

export const CallJoin = z.object({ call: CallRecord, token: NonEmptyText, livekitUrl: AbsoluteUrl }).strict();

// ---------------------------------------------------------------------------------------------
// Messages

export const Envelope = z
  .object({
    id: Uuid,
    conversationId: Uuid,
    senderId: Uuid,
    senderDeviceId: Uuid,
    recipientDeviceId: Uuid,
    ciphertext: Base64Text,
    contentType: ContentType,
    groupEpoch: GroupEpoch.optional(),
    serverTs: Timestamp,
    clientMsgId: ClientMsgId,
  })
  .strict()
  .superRefine((value, ctx) => {
    if (value.contentType === 'signal_sender_key' && value.groupEpoch === undefined) {
      ctx.addIssue({
        code: 'custom',
        path: ['groupEpoch'],
        message: 'groupEpoch is required when contentType=signal_sender_key',
      });
    }
  });

export const Recipient = z.object({ deviceId: Uuid, ciphertext: Base64Text }).strict();

export const SyncRequest = z.object({ cursor: Cursor.nullable(), limit: z.number().int().min(1).max(500).optional() }).strict();
export const SyncPage = z
  .object({ envelopes: z.array(Envelope), nextCursor: Cursor.nullable(), hasMore: z.boolean() })
  .strict();

// ---------------------------------------------------------------------------------------------
// Realtime frames: one JSON object per WebSocket text message, named by `op`

// Frames the client sends.
export const AuthFrame = z
  .object({ op: z.literal('auth'), reqId: ReqId.optional(), ticket: NonEmptyText.optional(), accessToken: NonEmptyText.optional() })
  .strict()
  .refine((frame) => (frame.ticket === undefined) !== (frame.accessToken === undefined), 'exactly one of ticket and accessToken');
export const PresenceSetFrame = z.object({ op: z.literal('presence.set'), status: PresenceStatus }).strict();
export const MessageSendFrame = z
  .object({
    op: z.literal('message.send'),
    reqId: ReqId,
    conversationId: Uuid,
    clientMsgId: ClientMsgId,
    contentType: z.literal('signal'),
    recipients: z.array(Recipient).min(1),
  })
  .strict();
export const MessageSendGroupFrame = z
  .object({
    op: z.literal('message.sendGroup'),
    reqId: ReqId,
    conversationId: Uuid,
    clientMsgId: ClientMsgId,
    contentType: z.literal('signal_sender_key'),
    groupEpoch: GroupEpoch,
    ciphertext: Base64Text,
  })
  .strict();
export const SyncRequestFrame = z
  .object({ op: z.literal('sync.request'), cursor: Cursor.nullable(), limit: z.number().int().min(1).max(500).optional() })
  .strict();
export const MessageAckFrame = z.object({ op: z.literal('message.ack'), envelopeId: Uuid }).strict();
export const TypingSetFrame = z
  .object({ op: z.literal('typing.set'), conversationId: Uuid, isTyping: z.boolean() })
  .strict();

// Frames the server sends.
export const AuthOkFrame = z.object({ op: z.literal('auth.ok'), userId: Uuid, deviceId: Uuid }).strict();
export const MessageIncomingFrame = z.object({ op: z.literal('message.incoming'), message: Envelope }).strict();
export const MessageSentFrame = z
  .object({
    op: z.literal('message.sent'),
    reqId: ReqId,
    envelopeIds: z.array(Uuid).min(1),
    clientMsgId: ClientMsgId,
    serverTs: Timestamp,
  })
  .strict();
export const SyncBatchFrame = z
  .object({ op: z.literal('sync.batch'), envelopes: z.array(Envelope), nextCursor: Cursor, hasMore: z.boolean() })
  .strict();
export const PresenceFrame = z.object({ op: z.literal('presence'), userId: Uuid, status: PeerPresenceStatus }).strict();
export const MembershipUpdatedFrame = z
  .object({
    op: z.literal('membership.updated'),
    conversationId: Uuid,
    members: z.array(ConversationMember),
    addedBy: Uuid,
    title: z.string().max(128).nullable().optional(),
    deleted: z.boolean().optional(),
  })
  .strict();
export const ProfileUpdatedFrame = z
  .object({
    op: z.literal('profile.updated'),
    userId: Uuid,
    displayName: DisplayName.optional(),
    statusMessage: StatusMessage.optional(),
    avatarBlobId: Uuid.nullable().optional(),
  })
  .strict();
export const CallInviteFrame = z.object({ op: z.literal('call.invite'), call: CallRecord }).strict();
export const CallUpdateFrame = z.object({ op: z.literal('call.update'), call: CallRecord }).strict();
export const ErrorFrame = z
  .object({ op: z.literal('error'), reqId: ReqId.optional(), code: NonEmptyText, message: NonEmptyText })
  .strict();
export const MessageAckedFrame = z
  .object({ op: z.literal('message.ack'), envelopeId: Uuid, clientMsgId: ClientMsgId, conversationId: Uuid, recipientUserId: Uuid })
  .strict();
export const TypingFrame = z
  .object({ op: z.literal('typing'), conversationId: Uuid, userId: Uuid, isTyping: z.boolean() })
  .strict();

// ---------------------------------------------------------------------------------------------
// Server configuration

export const FeatureFlags = z
  .object({
    group_chats: z.boolean().default(false),
    calls_enabled: z.boolean().default(false),
    calls_e2ee: z.boolean().default(true),
    server_unfurl: z.boolean().default(false),
  })
  .strict();

export const ServerLimits = z
  .object({
    maxImageBytes: PositiveInt.default(10_485_760),
    maxFileBytes: PositiveInt.default(52_428_800),
    maxAvatarBytes: PositiveInt.default(2_097_152),
    syncLimitDefault: PositiveInt.default(100),
    maxGroupMembers: PositiveInt.default(50),
  })
  .strict();

export const ServerConfig = z
  .object({
    protocolVersion: z.literal(1),
    registrationMode: RegistrationMode,
    featureFlags: FeatureFlags,
    limits: ServerLimits,
  })
  .strict();

// ---------------------------------------------------------------------------------------------
// Errors

export const ErrorBody = z.object({ code: NonEmptyText, message: NonEmptyText, details: z.unknown().optional() }).strict();

// ---------------------------------------------------------------------------------------------
// Devices and recovery (stated for completeness; this client calls none of their operations)

export const Device = z
  .object({
    id: Uuid,
    name: DeviceName,
    registrationId: NonNegativeInt,
    createdAt: Timestamp,
    lastSeenAt: Timestamp.nullable().optional(),
    revokedAt: Timestamp.nullable().optional(),
    isCurrent: z.boolean().optional(),
  })
  .strict();

export const DeviceList = z.object({ devices: z.array(Device) }).strict();

export const DeviceRevokeRequest = z
  .object({ deviceId: Uuid.optional(), allOthers: z.boolean().optional() })
  .strict()
  .refine((value) => value.deviceId !== undefined || value.allOthers === true, 'deviceId or allOthers=true is required');

export const RecoveryRequest = z
  .object({ username: Username, recoveryCode: NonEmptyText, newPassword: Password })
  .strict();

// ---------------------------------------------------------------------------------------------
// Typed values

export type PresenceStatus = z.infer<typeof PresenceStatus>;
export type PeerPresenceStatus = z.infer<typeof PeerPresenceStatus>;
export type ContentType = z.infer<typeof ContentType>;
export type ConversationType = z.infer<typeof ConversationType>;
export type MemberRole = z.infer<typeof MemberRole>;
export type ContactStatus = z.infer<typeof ContactStatus>;
export type CallMedia = z.infer<typeof CallMedia>;
export type CallStatus = z.infer<typeof CallStatus>;
export type MediaPurpose = z.infer<typeof MediaPurpose>;
export type RegistrationMode = z.infer<typeof RegistrationMode>;
export type ServerErrorCode = z.infer<typeof ServerErrorCode>;
export type RegisterRequest = z.input<typeof RegisterRequest>;
export type LoginRequest = z.input<typeof LoginRequest>;
export type AuthTokens = z.infer<typeof AuthTokens>;
export type AuthSession = z.infer<typeof AuthSession>;
export type AuthResponse = z.infer<typeof AuthResponse>;
export type WsTicket = z.infer<typeof WsTicket>;
export type UserProfile = z.infer<typeof UserProfile>;
export type ProfileUpdate = z.input<typeof ProfileUpdate>;
export type Contact = z.infer<typeof Contact>;
export type ContactList = z.infer<typeof ContactList>;
export type ContactRequest = z.infer<typeof ContactRequest>;
export type SignedPreKey = z.infer<typeof SignedPreKey>;
export type OneTimePreKey = z.infer<typeof OneTimePreKey>;
export type PublishedKeyBundle = z.infer<typeof PublishedKeyBundle>;
export type PeerBundleResponse = z.infer<typeof PeerBundleResponse>;
export type KeyBundleUpload = z.infer<typeof KeyBundleUpload>;
export type KeyBundleUploadResult = z.infer<typeof KeyBundleUploadResult>;
export type ConversationMember = z.infer<typeof ConversationMember>;
export type Conversation = z.infer<typeof Conversation>;
export type ConversationList = z.infer<typeof ConversationList>;
export type CreateConversationRequest = z.input<typeof CreateConversationRequest>;
export type AddMemberRequest = z.input<typeof AddMemberRequest>;
export type MediaBlob = z.infer<typeof MediaBlob>;
export type CallRecord = z.infer<typeof CallRecord>;
export type CallJoin = z.infer<typeof CallJoin>;
export type Envelope = z.infer<typeof Envelope>;
export type Recipient = z.infer<typeof Recipient>;
export type FeatureFlags = z.infer<typeof FeatureFlags>;
export type ServerLimits = z.infer<typeof ServerLimits>;
export type ServerConfig = z.infer<typeof ServerConfig>;
export type ErrorBody = z.infer<typeof ErrorBody>;
