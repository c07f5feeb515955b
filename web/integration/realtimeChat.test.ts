// Two signed-in sessions of the page (account session, realtime hub, chat session) against the
// repository's test server: registration, a contact, text both ways over the real socket with
// its closed frame records, and the server's fault switches. The native engine is a stand-in
// that seals by base64; everything else is the page's own code.
import { randomBytes } from 'node:crypto';
import { createRequire } from 'node:module';

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { acceptContactRequest, listContacts, sendContactRequest } from '../src/api/contactsApi';
import { AuthStore } from '../src/auth/authStore';
import { ChatSession } from '../src/chat/chatSession';
import { bytesToBase64 } from '../src/lib/base64';
import { RealtimeClient, type SocketLike } from '../src/realtime/RealtimeClient';
import { RealtimeHub } from '../src/realtime/realtimeHub';
import { LOCAL_IDENTITY, OPENED_STORE } from '../src/testing/contractAnswers';
import { installFakeShell } from '../src/testing/fakeShell';
import { installMemoryStorage } from '../src/testing/memoryStorage';
import { apiHttpRequest } from './nodeHttpBridge';
import { type RunningServer, startTestServer } from './testServer';

const requireFromServer = createRequire(new URL('../../tools/test-server/package.json', import.meta.url));
const NodeWebSocket = requireFromServer('ws') as new (url: string) => SocketLike;

const key = () => randomBytes(32).toString('base64');
const PASSWORD = 'correct horse battery';
let nextKeyId = 1;

let server: RunningServer;

async function faults(body: Record<string, unknown>): Promise<void> {
  await fetch(`${server.baseUrl}/__test/faults`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
}

interface Party {
  auth: AuthStore;
  hub: RealtimeHub;
  chat: ChatSession;
}

function party(): Party {
  const auth = new AuthStore({ warn: () => undefined });
  const hub = new RealtimeHub(auth, (options) => new RealtimeClient({ ...options, createSocket: (url) => new NodeWebSocket(url) }));
  const chat = new ChatSession(auth, hub);
  return { auth, hub, chat };
}

async function until(check: () => boolean, what: string, ms = 8_000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

let alice: Party;
let bob: Party;
let conversationId = '';

const bodiesOf = (p: Party) => p.chat.history.messagesFor(conversationId).map((line) => `${line.direction}:${line.body}:${line.status}`);

beforeAll(async () => {
  server = await startTestServer({}, ['--test-controls']);
  installMemoryStorage();
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  const identity = { identityKey: key(), registrationId: 7, signedPreKey: { keyId: 1, publicKey: key(), signature: key() } };
  installFakeShell({
    api_http_request: ({ req }) => apiHttpRequest(req),
    secrets_store_session: null,
    secrets_load_session: null,
    secrets_clear_session: null,
    local_store_init: OPENED_STORE,
    local_store_wipe: null,
    local_store_put_message: null,
    local_store_list_conversations: [],
    local_store_list_messages: [],
    crypto_generate_identity: LOCAL_IDENTITY,
    crypto_unused_opk_count: 50,
    crypto_clear_all_identities: null,
    crypto_clear_identity: true,
    crypto_export_upload_bundle: () => ({
      ...identity,
      oneTimePreKeys: Array.from({ length: 30 }, () => ({ keyId: nextKeyId++, publicKey: key() })),
    }),
    crypto_advance_opk_watermark: ({ request }) => request.nextKeyId,
    crypto_list_sessions: [],
    crypto_drop_session: true,
    crypto_drop_peer_sessions: 0,
    crypto_establish_session: (args) => ({
      sessionHandle: `sess_${args.request.peerUserId ?? ''}__${args.request.peerDeviceId ?? ''}`,
      ephemeralPublicB64: key(),
      peerIdentityPublicB64: key(),
      tofuStatus: 'trusted',
    }),
    crypto_seal_message: (args) => ({
      ciphertextB64: bytesToBase64(new TextEncoder().encode(args.request.plaintext)),
    }),
    crypto_open_message: (args) => ({
      status: 'ok',
      plaintext: new TextDecoder().decode(Uint8Array.from(atob(args.request.ciphertextB64), (c) => c.charCodeAt(0))),
      peerUserId: args.request.peerUserId ?? null,
      storedIdentityPublicB64: null,
      newIdentityPublicB64: null,
    }),
  });

  alice = party();
  bob = party();
  for (const [p, name] of [
    [alice, 'alice'],
    [bob, 'bob'],
  ] as const) {
    await p.auth.restore();
    p.auth.setApiBaseUrl(server.baseUrl);
    await p.auth.register({ username: `${name}${String(Date.now()).slice(-6)}`, password: PASSWORD, displayName: name });
  }
  const aliceToken = (await alice.auth.getAccessToken()) ?? '';
  const bobToken = (await bob.auth.getAccessToken()) ?? '';
  await sendContactRequest(server.baseUrl, aliceToken, bob.auth.getSnapshot().session?.username ?? '');
  const incoming = (await listContacts(server.baseUrl, bobToken)).find((contact) => contact.contactStatus === 'pending_incoming');
  await acceptContactRequest(server.baseUrl, bobToken, incoming?.requestId ?? '');
  const accepted = (await listContacts(server.baseUrl, aliceToken)).find((contact) => contact.contactStatus === 'accepted');
  conversationId = accepted?.conversationId ?? '';
  for (const p of [alice, bob]) {
    p.hub.attach();
    p.chat.attach();
  }
  await until(() => alice.hub.getSnapshot().authenticated && bob.hub.getSnapshot().authenticated, 'both sockets');
}, 30_000);

afterEach(async () => {
  await faults({ droppedAcks: 0, duplicateDeliveries: 0, prekeysExhausted: false });
});

afterAll(async () => {
  for (const p of [alice, bob]) {
    p.chat.detach();
    p.hub.detach();
    p.auth.dispose();
  }
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  await server.stop();
});

const peerOf = (p: Party) => (p === alice ? bob : alice).auth.getSnapshot().session?.userId ?? '';

describe('two sessions over the test server', () => {
  it('sends text both ways; each line is shown once and settles as sent', async () => {
    expect(conversationId).not.toBe('');
    expect(await alice.chat.sendText({ conversationId, peerUserId: peerOf(alice), body: 'hello bob' })).toBe(true);
    await until(() => bodiesOf(bob).includes('in:hello bob:received'), 'bob receiving');
    await until(() => bodiesOf(alice).includes('out:hello bob:sent'), 'alice settled');
    expect(await bob.chat.sendText({ conversationId, peerUserId: peerOf(bob), body: 'hi alice' })).toBe(true);
    await until(() => bodiesOf(alice).includes('in:hi alice:received'), 'alice receiving');
    await until(() => bodiesOf(bob).includes('out:hi alice:sent'), 'bob settled');
    // Presence reaches the snapshot in batches, so it may trail the messages by one flush.
    await until(() => alice.hub.getSnapshot().peerPresence[peerOf(alice)] === 'available', 'bob shown available');
  });

  it('a live envelope delivered twice shows one line', async () => {
    await faults({ duplicateDeliveries: 1 });
    await alice.chat.sendText({ conversationId, peerUserId: peerOf(alice), body: 'only once' });
    await until(() => bodiesOf(bob).includes('in:only once:received'), 'bob receiving');
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(bodiesOf(bob).filter((line) => line === 'in:only once:received')).toHaveLength(1);
  });

  it('a send whose acknowledgement never comes fails when the socket closes', async () => {
    await faults({ droppedAcks: 1 });
    await alice.chat.sendText({ conversationId, peerUserId: peerOf(alice), body: 'no ack' });
    await until(() => bodiesOf(bob).includes('in:no ack:received'), 'bob receiving');
    expect(bodiesOf(alice)).toContain('out:no ack:pending');
    const client = alice.hub.getSnapshot().client as unknown as { socket: SocketLike | null };
    client.socket?.close(4000, 'test drop');
    await until(() => bodiesOf(alice).includes('out:no ack:failed'), 'the line failing');
    await until(() => alice.hub.getSnapshot().authenticated, 'alice reconnecting', 10_000);
  });

  it('with the server out of one-time prekeys, a send that needs a new session fails with a clear text', async () => {
    await faults({ prekeysExhausted: true });
    await alice.chat.resetPeerEncryption(peerOf(alice));
    expect(await alice.chat.sendText({ conversationId, peerUserId: peerOf(alice), body: 'no keys' })).toBe(false);
    expect(alice.chat.getSnapshot().sendError).toMatch(/^Peer has no one-time prekeys left on the server\./);
  });

  it('a catch-up sync brings back what arrived, without repeating lines', async () => {
    bob.chat.requestCatchUpSync();
    await until(() => bob.chat.getSnapshot().syncStatus === 'idle', 'sync to end');
    const lines = bodiesOf(bob);
    expect(new Set(lines).size).toBe(lines.length);
  });
});
