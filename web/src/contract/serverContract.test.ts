import { describe, expect, it } from 'vitest';
import type { z } from 'zod';

import {
  AddMemberRequest,
  AuthResponse,
  AuthTokens,
  Base64Text,
  CallJoin,
  Contact,
  ConversationList,
  CreateConversationRequest,
  Envelope,
  GroupEpoch,
  KeyBundleUploadResult,
  MediaBlob,
  ProfileUpdate,
  ServerConfig,
  Timestamp,
  UserProfile,
  Username,
  Uuid,
} from './serverContract';

const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const ID2 = '7c9e6679-7425-40de-944b-e07fc1f90ae7';

const tokens = { accessToken: 'at', refreshToken: 'rt', expiresIn: 900, tokenType: 'Bearer' };
const session = { userId: ID, deviceId: ID, sessionId: ID2, username: 'alice', displayName: 'Alice' };

function messagesOf(schema: z.ZodTypeAny, value: unknown): string[] {
  const result = schema.safeParse(value);
  return result.success ? [] : result.error.issues.map((issue) => `${issue.path.join('.')}: ${issue.message}`);
}

describe('value rules', () => {
  it.each([
    [Base64Text, 'abc=', true],
    [Base64Text, 'a-_b', true],
    [Base64Text, 'ab=c', false],
    [Base64Text, 'abc===', false],
    [Base64Text, '', false],
    [Username, 'a1-b_c', true],
    [Username, 'Z'.repeat(32), true],
    [Username, '_alice', false],
    [Username, 'ab', false],
    [Username, 'a'.repeat(33), false],
    [Username, 'al ice', false],
    [Timestamp, '2024-02-29T10:00:00.123+01:00', true],
    [Timestamp, '2024-02-29T10:00Z', true],
    [Timestamp, '2024-03-01T23:59:59.123456789-0530', true],
    [Timestamp, '2000-02-29T00:00Z', true],
    [Timestamp, '2023-02-29T10:00Z', false],
    [Timestamp, '1900-02-29T10:00Z', false],
    [Timestamp, '2024-04-31T10:00Z', false],
    [Timestamp, '2024-01-01T24:00Z', false],
    [Timestamp, '2024-01-01T10:60Z', false],
    [Timestamp, '2024-01-01T10:00:60Z', false],
    [Timestamp, '2024-01-01T10:00:00', false],
    [Timestamp, '2024-01-01T10:00+01', false],
    [Uuid, ID.toUpperCase(), true],
    [Uuid, '00000000-0000-0000-0000-000000000000', true],
    [Uuid, 'ffffffff-ffff-ffff-ffff-ffffffffffff', true],
    [Uuid, ID.slice(0, 35), false],
    [GroupEpoch, 0, false],
    [GroupEpoch, 1, true],
    [GroupEpoch, 9_007_199_254_740_991, true],
    [GroupEpoch, 9_007_199_254_740_992, false],
    [GroupEpoch, 1.5, false],
  ] as const)('%#: %s passes: %s', (schema: z.ZodTypeAny, value, passes) => {
    expect(schema.safeParse(value).success).toBe(passes);
  });

  it('gives the quoted messages for base64 and user names', () => {
    expect(messagesOf(Base64Text, 'a b')).toEqual([': expected base64']);
    expect(messagesOf(Username, '_x')).toEqual([': invalid username']);
  });
});

describe('closed records', () => {
  it.each([
    ['top level', { tokens, session, extra: 1 }],
    ['inside tokens', { tokens: { ...tokens, scope: 'x' }, session }],
    ['inside session', { tokens, session: { ...session, role: 'admin' } }],
  ])('refuse an unknown key %s', (_where, value) => {
    expect(AuthResponse.safeParse(value).success).toBe(false);
  });

  it('refuse a whole list when one element deep inside breaks its record', () => {
    const member = { userId: ID, role: 'member' };
    const conversation = { id: ID, type: 'group', members: [member] };
    expect(ConversationList.safeParse({ conversations: [conversation] }).success).toBe(true);
    const broken = { ...conversation, members: [member, { ...member, nickname: 'x' }] };
    expect(messagesOf(ConversationList, { conversations: [conversation, broken] })).toHaveLength(1);
    expect(messagesOf(ConversationList, { conversations: [conversation, broken] })[0]).toMatch(/^conversations\.1\.members\.1: /);
  });
});

describe('defaults and value limits', () => {
  it('reads tokenType Bearer when absent and refuses other token values', () => {
    const withoutType: Partial<typeof tokens> = { ...tokens };
    delete withoutType.tokenType;
    expect(AuthTokens.parse(withoutType).tokenType).toBe('Bearer');
    expect(AuthTokens.safeParse({ ...tokens, tokenType: 'bearer' }).success).toBe(false);
    expect(AuthTokens.safeParse({ ...tokens, expiresIn: 0 }).success).toBe(false);
    expect(AuthTokens.safeParse({ ...tokens, expiresIn: 3.5 }).success).toBe(false);
  });

  it('gives a profile an empty status message but a contact none', () => {
    expect(UserProfile.parse({ id: ID, username: 'alice', displayName: 'Alice' }).statusMessage).toBe('');
    const contact = Contact.parse({
      userId: ID,
      username: 'alice',
      displayName: 'Alice',
      contactStatus: 'accepted',
    });
    expect('statusMessage' in contact).toBe(false);
  });

  it('fills the server configuration defaults from empty flags and limits', () => {
    expect(ServerConfig.parse({ protocolVersion: 1, registrationMode: 'open', featureFlags: {}, limits: {} })).toEqual({
      protocolVersion: 1,
      registrationMode: 'open',
      featureFlags: { group_chats: false, calls_enabled: false, calls_e2ee: true, server_unfurl: false },
      limits: {
        maxImageBytes: 10_485_760,
        maxFileBytes: 52_428_800,
        maxAvatarBytes: 2_097_152,
        syncLimitDefault: 100,
        maxGroupMembers: 50,
      },
    });
  });

  it.each([
    ['without limits', { protocolVersion: 1, registrationMode: 'open', featureFlags: {} }],
    ['protocol 2', { protocolVersion: 2, registrationMode: 'open', featureFlags: {}, limits: {} }],
    ['a present default field of the wrong type', { protocolVersion: 1, registrationMode: 'open', featureFlags: { calls_e2ee: 'yes' }, limits: {} }],
  ])('refuses a server configuration %s', (_case, value) => {
    expect(ServerConfig.safeParse(value).success).toBe(false);
  });

  it.each([
    [{ ok: true, unusedOneTimePreKeyCount: 3, maxOneTimePreKeyId: null }, true],
    [{ ok: true, unusedOneTimePreKeyCount: 3, maxOneTimePreKeyId: 41 }, true],
    [{ ok: true, unusedOneTimePreKeyCount: 3 }, false],
    [{ ok: false, unusedOneTimePreKeyCount: 3, maxOneTimePreKeyId: null }, false],
  ])('key upload result %j passes: %s', (value, passes) => {
    expect(KeyBundleUploadResult.safeParse(value).success).toBe(passes);
  });
});

describe('cross-field rules', () => {
  const blob = { id: ID, mime: 'image/png', sizeBytes: 10 };

  it.each([
    [{ ...blob, purpose: 'message', conversationId: ID2 }, []],
    [{ ...blob, purpose: 'message', conversationId: null }, ['conversationId: conversationId is required when purpose=message']],
    [{ ...blob, purpose: 'message' }, ['conversationId: conversationId is required when purpose=message']],
    [{ ...blob, purpose: 'avatar', conversationId: ID2 }, ['conversationId: conversationId must be null when purpose=avatar']],
    [{ ...blob, purpose: 'avatar', conversationId: null }, []],
    [{ ...blob, purpose: 'avatar' }, []],
  ])('media blob %j', (value, problems) => {
    expect(messagesOf(MediaBlob, value)).toEqual(problems);
  });

  it.each([
    [{ userId: ID }, []],
    [{ username: 'alice' }, []],
    [{ userId: ID, username: 'alice' }, ['userId: Provide exactly one of userId or username']],
    [{}, ['username: Provide exactly one of userId or username']],
  ])('member addition %j', (value, problems) => {
    expect(messagesOf(AddMemberRequest, value)).toEqual(problems);
  });

  it('wants at least one field in a profile update', () => {
    expect(messagesOf(ProfileUpdate, {})).toEqual([': at least one field required']);
    expect(messagesOf(ProfileUpdate, { displayName: 'New' })).toEqual([]);
  });

  it.each([
    [{ type: 'group', title: 'Team', memberUserIds: [ID] }, true],
    [{ type: 'group', title: '', memberUserIds: [ID] }, false],
    [{ type: 'group', title: 'Team', memberUserIds: Array.from({ length: 51 }, () => ID) }, false],
    [{ type: 'group', title: 'Team', memberUserIds: [] }, false],
    [{ type: 'group', peerUserId: ID }, false],
  ])('group creation %#', (value, passes) => {
    expect(CreateConversationRequest.safeParse(value).success).toBe(passes);
  });

  it('wants an epoch on a group envelope only', () => {
    const envelope = {
      id: ID,
      conversationId: ID,
      senderId: ID,
      senderDeviceId: ID,
      recipientDeviceId: ID2,
      ciphertext: 'VFNLMQ==',
      contentType: 'signal_sender_key',
      serverTs: '2024-01-01T10:00:00.000Z',
      clientMsgId: 'c1',
    };
    expect(Envelope.safeParse(envelope).success).toBe(false);
    expect(Envelope.safeParse({ ...envelope, groupEpoch: 3 }).success).toBe(true);
    expect(Envelope.safeParse({ ...envelope, contentType: 'signal' }).success).toBe(true);
  });

  it('refuses a call join whose room address is not an absolute URL', () => {
    const call = { id: ID, conversationId: ID, createdBy: ID, media: 'audio', status: 'ringing', roomName: 'r' };
    expect(CallJoin.safeParse({ call, token: 't', livekitUrl: 'ws://127.0.0.1:7880' }).success).toBe(true);
    expect(CallJoin.safeParse({ call, token: 't', livekitUrl: '/rooms/r' }).success).toBe(false);
  });
});

describe('validation errors', () => {
  it('list every problem with its path', () => {
    const result = AuthResponse.safeParse({ tokens: { ...tokens, expiresIn: 0 }, session: { ...session, userId: 'x' } });
    expect(result.success).toBe(false);
    const paths = result.error?.issues.map((issue) => issue.path.join('.')).sort();
    expect(paths).toEqual(['session.userId', 'tokens.expiresIn']);
    expect(result.error?.message).toContain('tokens');
  });
});
