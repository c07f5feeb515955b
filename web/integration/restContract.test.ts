// The REST client and the contract records against the repository's test server: every
// endpoint function runs against real answers, and the validated ones must pass their records.
import { randomBytes } from 'node:crypto';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  acceptCall,
  acceptContactRequest,
  addConversationMember,
  AuthApiError,
  authLogin,
  authLogout,
  authRefresh,
  authRegister,
  createCall,
  createGroupConversation,
  downloadMessageMedia,
  endCall,
  fetchActiveDevice,
  fetchPeerBundle,
  getServerConfig,
  KeysApiError,
  leaveConversation,
  listContacts,
  listConversations,
  putKeyBundle,
  rejectContactRequest,
  removeConversationMember,
  sendContactRequest,
  updateMyProfile,
  uploadMessageMedia,
} from '../src/api';
import type { AuthResponse } from '../src/contract/serverContract';
import { uploadKeyBundle } from '../src/native/keyBundleUpload';
import { LOCAL_IDENTITY, OPENED_STORE } from '../src/testing/contractAnswers';
import { installFakeShell } from '../src/testing/fakeShell';
import { apiHttpRequest } from './nodeHttpBridge';
import { type RunningServer, startTestServer } from './testServer';

const key = () => randomBytes(32).toString('base64');
const PASSWORD = 'correct horse battery';

let server: RunningServer;
let base: string;
const users: Record<string, AuthResponse> = {};
const token = (name: string) => users[name]?.tokens.accessToken ?? '';
const userId = (name: string) => users[name]?.session.userId ?? '';

/** A stand-in for the native identity: one-time prekeys with growing key ids. */
let nextKeyId = 1;
const preKeys = (count: number) => Array.from({ length: count }, () => ({ keyId: nextKeyId++, publicKey: key() }));
const identityBundle = { identityKey: key(), registrationId: 4242, signedPreKey: { keyId: 1, publicKey: key(), signature: key() } };
const watermarks: number[] = [];

beforeAll(async () => {
  server = await startTestServer();
  base = server.baseUrl;
  installFakeShell({
    api_http_request: ({ req }) => apiHttpRequest(req),
    local_store_init: OPENED_STORE,
    crypto_generate_identity: LOCAL_IDENTITY,
    crypto_unused_opk_count: 10,
    crypto_export_upload_bundle: () => ({ ...identityBundle, oneTimePreKeys: preKeys(10) }),
    crypto_generate_opk_batch: () => ({ oneTimePreKeys: preKeys(50), unusedCount: 50 }),
    crypto_advance_opk_watermark: ({ request }) => {
      watermarks.push(request.nextKeyId);
      return request.nextKeyId;
    },
  });
  for (const name of ['alice', 'bob', 'carol']) {
    users[name] = await authRegister(base, { username: name, password: PASSWORD, displayName: name.toUpperCase() });
  }
}, 30_000);

afterAll(async () => {
  await server.stop();
});

describe('authentication', () => {
  it('registers with recovery codes, signs in again on the same device and refreshes', async () => {
    expect(users.alice?.recoveryCodes?.length).toBeGreaterThan(0);
    expect(users.alice?.tokens.tokenType).toBe('Bearer');
    const again = await authLogin(base, { username: 'alice', password: PASSWORD, deviceId: users.alice?.session.deviceId });
    expect(again.session.deviceId).toBe(users.alice?.session.deviceId);
    const refreshed = await authRefresh(base, again.tokens.refreshToken);
    expect(refreshed.session.userId).toBe(userId('alice'));
    users.alice = refreshed;
  });

  it('reports a wrong password and a taken user name with the server codes', async () => {
    await expect(authLogin(base, { username: 'alice', password: 'wrong password!' })).rejects.toMatchObject({
      name: 'AuthApiError',
      code: 'auth_failed',
      status: 401,
    });
    const taken = authRegister(base, { username: 'alice', password: PASSWORD, displayName: 'Other' });
    await expect(taken).rejects.toBeInstanceOf(AuthApiError);
    await expect(taken).rejects.toMatchObject({ code: 'conflict', status: 409 });
  });

  it('signs out with an answer without content', async () => {
    const extra = await authRegister(base, { username: 'dave', password: PASSWORD, displayName: 'Dave' });
    await expect(authLogout(base, extra.tokens.accessToken)).resolves.toBeUndefined();
    await expect(listContacts(base, extra.tokens.accessToken)).rejects.toThrow(/unauthorized|revoked|401/i);
  });
});

describe('keys', () => {
  it('publishes the bundle and tops the prekeys up through the server counts', async () => {
    const outcome = await uploadKeyBundle(base, token('bob'));
    expect(outcome).toEqual({ uploaded: true, unusedOpkCount: 60 });
    expect(watermarks).toEqual([11, 61]);
  });

  it('hands out a peer bundle and the active device', async () => {
    const peer = await fetchPeerBundle(base, token('alice'), userId('bob'));
    expect(peer.userId).toBe(userId('bob'));
    expect(peer.bundle.identityKey).toBe(identityBundle.identityKey);
    expect(peer.bundle.oneTimePreKey?.keyId).toBe(1);
    const device = await fetchActiveDevice(base, token('alice'), userId('bob'));
    expect(device).toEqual({ userId: userId('bob'), deviceId: peer.deviceId, registrationId: 4242 });
  });

  it('uploads directly and reads a missing bundle as a KeysApiError', async () => {
    const result = await putKeyBundle(base, token('carol'), { ...identityBundle, identityKey: key(), oneTimePreKeys: preKeys(3) });
    expect(result).toMatchObject({ ok: true, unusedOneTimePreKeyCount: 3 });
    const missing = fetchPeerBundle(base, token('carol'), userId('alice'));
    await expect(missing).rejects.toBeInstanceOf(KeysApiError);
    await expect(missing).rejects.toMatchObject({ code: 'not_found', status: 404 });
  });
});

describe('contacts, profile and conversations', () => {
  it('sends, lists and accepts a contact request, and rejects another', async () => {
    await sendContactRequest(base, token('alice'), 'bob');
    const pending = (await listContacts(base, token('bob'))).find((contact) => contact.userId === userId('alice'));
    expect(pending?.contactStatus).toBe('pending_incoming');
    await acceptContactRequest(base, token('bob'), pending?.requestId ?? '');
    const accepted = await listContacts(base, token('alice'));
    expect(accepted.find((contact) => contact.userId === userId('bob'))?.contactStatus).toBe('accepted');

    await sendContactRequest(base, token('carol'), 'alice');
    const incoming = (await listContacts(base, token('alice'))).find((contact) => contact.userId === userId('carol'));
    await expect(rejectContactRequest(base, token('alice'), incoming?.requestId ?? '')).resolves.toBeUndefined();
    await expect(sendContactRequest(base, token('alice'), 'nobody-here')).rejects.toThrow();
  });

  it('updates the display name', async () => {
    const profile = await updateMyProfile(base, token('alice'), { displayName: 'Alice A.' });
    expect(profile).toMatchObject({ id: userId('alice'), displayName: 'Alice A.' });
  });

  it('creates a group, changes its members, lists it and leaves it', async () => {
    const group = await createGroupConversation(base, token('alice'), 'Team', [userId('bob')]);
    expect(group.type).toBe('group');
    const added = await addConversationMember(base, token('alice'), group.id, { username: 'carol' });
    expect(added.conversation.members?.map((member) => member.userId)).toContain(userId('carol'));
    const removed = await removeConversationMember(base, token('alice'), group.id, userId('carol'));
    expect(removed.deleted).toBe(false);
    const listed = await listConversations(base, token('bob'));
    expect(listed.map((conversation) => conversation.id)).toContain(group.id);
    await expect(leaveConversation(base, token('bob'), group.id, userId('bob'))).resolves.toEqual({ deleted: false });
    await expect(leaveConversation(base, token('alice'), group.id, userId('alice'))).resolves.toEqual({ deleted: true });
    await expect(addConversationMember(base, token('alice'), group.id, { userId: userId('bob') })).rejects.toThrow(
      'Conversation not found',
    );
  });
});

describe('media, configuration and calls', () => {
  it('uploads encrypted bytes and downloads them with their record', async () => {
    const group = await createGroupConversation(base, token('alice'), 'Pictures', [userId('bob')]);
    const bytes = new Uint8Array(randomBytes(1000));
    const blob = await uploadMessageMedia(base, token('alice'), { conversationId: group.id, mime: 'image/png', ciphertext: bytes });
    expect(blob).toMatchObject({ purpose: 'message', conversationId: group.id, sizeBytes: 1000 });
    const download = await downloadMessageMedia(base, token('bob'), blob.id);
    expect(download.meta).toEqual(blob);
    expect(download.ciphertext).toEqual(bytes);
  });

  it('reads the server configuration', async () => {
    const config = await getServerConfig(base, token('alice'));
    expect(config).toMatchObject({ protocolVersion: 1, featureFlags: { calls_enabled: true, group_chats: true } });
  });

  it('creates, accepts and ends a call', async () => {
    const group = await createGroupConversation(base, token('alice'), 'Call', [userId('bob')]);
    const join = await createCall(base, token('alice'), group.id);
    expect(join.call).toMatchObject({ conversationId: group.id, media: 'audio', status: 'ringing' });
    const accepted = await acceptCall(base, token('bob'), join.call.id);
    expect(accepted.call.status).toBe('active');
    const ended = (await endCall(base, token('alice'), join.call.id)) as { status?: string };
    expect(ended.status).toBe('ended');
    await expect(acceptCall(base, token('bob'), '00000000-0000-0000-0000-000000000000')).rejects.toMatchObject({
      name: 'CallsApiError',
      status: 404,
    });
  });
});

describe('the bridge refusal', () => {
  it('fails every request of a base URL that carries a path', async () => {
    await expect(listConversations(`${base}/api`, token('alice'))).rejects.toThrow(
      `Load failed (${base}/api/v1/conversations): only /v1/* API paths allowed (got /api/v1/conversations)`,
    );
    await expect(authRefresh(`${base}/api`, 'x')).rejects.toMatchObject({ code: 'network_error', status: 0 });
  });

  it('requests at the origin when the base URL ends in "/"', async () => {
    await expect(listConversations(`${base}/`, token('alice'))).resolves.toBeInstanceOf(Array);
  });
});
