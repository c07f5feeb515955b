import { describe, expect, it, vi } from 'vitest';
import { z } from 'zod';

import type { Envelope } from '../contract/serverContract';
import { PairwiseSessions } from '../e2ee/pairwise';
import { decodeSignalPayload, encodeSignalPayload } from '../e2ee/signalPayload';
import { GroupSender } from '../groups/groupSending';
import type { MessageHandlers } from '../realtime/realtimeTypes';
import { type FakeEngine, installFakeEngine, nativeHandle, sealedFor } from '../testing/fakeEngine';
import { groupCiphertext, installFakeGroups } from '../testing/fakeGroupEngine';
import type { CommandArgsOf } from '../contract/nativeCommands';
import { type CannedReply, rejectWith } from '../testing/fakeShell';
import { setUpChatTests } from '../testing/chatTestSetup';
import { type ChatClient, ChatSession, SEND_VIEW_HOLD_MS } from './chatSession';
import { GROUP_REASONS } from './arrivingEnvelopes/groupOpening';
import { HOLD_LIMIT } from './syncHolds';
import { OPEN_AHEAD } from './arrivingEnvelopes/openingAhead';
import { cursorFor, cursorKey } from './syncCursor';
import { decryptFileBytes } from '../attachments';
import { base64ToBytes, bytesToBase64 } from '../lib/base64';

const ME = '10000000-0000-4000-8000-000000000001';
const MY_DEVICE = '10000000-0000-4000-8000-000000000002';
const PEER = '20000000-0000-4000-8000-000000000001';
const PEER_DEVICE = '20000000-0000-4000-8000-000000000002';
const STRANGER = '30000000-0000-4000-8000-000000000001';
const CONV = '40000000-0000-4000-8000-000000000001';
const GROUP_CONV = '50000000-0000-4000-8000-000000000002';

const id = (n: number) => `e0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const at = (second: number) => new Date(Date.UTC(2026, 11, 16, 10, 0, second)).toISOString();
const PEER_HANDLE = nativeHandle(PEER, PEER_DEVICE);

function textPlain(body: string, tsClient: unknown = 1_000) {
  return JSON.stringify({ v: 1, type: 'text', body, tsClient });
}

function envelope(n: number, ciphertext: string, fields: Partial<Envelope> = {}): Envelope {
  return {
    id: id(n),
    conversationId: CONV,
    senderId: PEER,
    senderDeviceId: PEER_DEVICE,
    recipientDeviceId: MY_DEVICE,
    ciphertext,
    contentType: 'signal',
    serverTs: at(n),
    clientMsgId: `c${String(n)}`,
    ...fields,
  };
}

const message = (n: number, body: string, fields: Partial<Envelope> = {}, ...tsClient: unknown[]) =>
  envelope(
    n,
    encodeSignalPayload({
      v: 1,
      kind: 'message',
      sealedB64: sealedFor(PEER_HANDLE, textPlain(body, tsClient.length > 0 ? tsClient[0] : n * 1000)),
    }),
    fields,
  );

const prekey = (n: number, body: string, ek = 'ZWsx', opk: string | null = `opk-${String(n)}`) =>
  envelope(
    n,
    encodeSignalPayload({
      v: 1,
      kind: 'prekey',
      senderIdentityPublicB64: 'cGVlcg==',
      senderEkPublicB64: ek,
      ...(opk === null ? {} : { receiverOpkPublicB64: opk }),
      sealedB64: sealedFor(PEER_HANDLE, textPlain(body, n * 1000)),
    }),
  );

const groupEnvelope = (n: number) =>
  envelope(n, 'AQID', { contentType: 'signal_sender_key', groupEpoch: 1, conversationId: '50000000-0000-4000-8000-000000000001' });

interface Harness {
  engine: FakeEngine;
  chat: ChatSession;
  handlers: MessageHandlers;
  sent: Record<string, unknown>[];
  syncs: (string | null)[];
  setAuthenticated(value: boolean): void;
  nextReqId: { value: string | null };
}

function harness(
  engine = installFakeEngine(),
  options: { bundleOpk?: string | null; announceArrival?: (message: { title: string; body: string }) => void; authenticated?: boolean } = {},
): Harness {
  let authenticated = options.authenticated ?? true;
  const sent: Record<string, unknown>[] = [];
  const syncs: (string | null)[] = [];
  const nextReqId = { value: 'req-1' as string | null };
  const client: ChatClient = {
    isAuthenticated: () => authenticated,
    sendMessage: (input) => {
      sent.push(input as unknown as Record<string, unknown>);
      return authenticated ? nextReqId.value : null;
    },
    sendGroupMessage: (input) => {
      sent.push(input as unknown as Record<string, unknown>);
      return authenticated ? nextReqId.value : null;
    },
    requestSync: (cursor) => {
      syncs.push(cursor);
      return authenticated;
    },
  };
  const realtimeListeners = new Set<() => void>();
  let handlers: MessageHandlers = {};
  const auth = {
    getSnapshot: () => ({
      session: { userId: ME, deviceId: MY_DEVICE, sessionId: 's', apiBaseUrl: 'http://s' },
      apiBaseUrl: 'http://s',
    }),
    subscribe: () => () => undefined,
    getAccessToken: () => Promise.resolve('tok'),
  };
  const sessions = new PairwiseSessions({
    fetchActiveDevice: () => Promise.resolve({ userId: PEER, deviceId: PEER_DEVICE, registrationId: 1 }),
    fetchPeerBundle: () =>
      Promise.resolve({
        userId: PEER,
        deviceId: PEER_DEVICE,
        bundle: {
          identityKey: 'cGVlcg==',
          registrationId: 1,
          signedPreKey: { keyId: 1, publicKey: 'c3Br', signature: 'c2ln' },
          ...(options.bundleOpk === null ? {} : { oneTimePreKey: { keyId: 1, publicKey: options.bundleOpk ?? 'b3Br' } }),
        },
      }),
  });
  const chat = new ChatSession(
    auth,
    {
      getSnapshot: () => ({ authenticated, client }),
      subscribe: (listener) => {
        realtimeListeners.add(listener);
        return () => realtimeListeners.delete(listener);
      },
      registerMessageHandlers: (set) => {
        handlers = set;
        return () => undefined;
      },
    },
    {
      sessions,
      listConversations: () => Promise.resolve([{ id: CONV, type: 'direct', members: [{ userId: ME, role: 'member' }, { userId: PEER, role: 'member' }] }]),
      announceArrival: options.announceArrival ?? (() => undefined),
    },
  );
  chat.attach();
  return {
    engine,
    chat,
    get handlers() {
      return handlers;
    },
    sent,
    syncs,
    nextReqId,
    setAuthenticated: (value) => {
      authenticated = value;
      for (const listener of [...realtimeListeners]) listener();
    },
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const bodies = (h: Harness) => h.chat.history.messagesFor(CONV).map((line) => line.body);
const storedCursor = () => localStorage.getItem(cursorKey(ME, MY_DEVICE));

function withPeerSession(engine: FakeEngine) {
  engine.sessions.set(PEER_HANDLE, { peerUserId: PEER, peerDeviceId: PEER_DEVICE });
}

type StoreArgs = CommandArgsOf<'local_store_put_message'>;
type StoreLine = (args: StoreArgs) => CannedReply<'local_store_put_message'>;

/**
 * From now on each line is stored through `through`, handed the engine's own store (it answers
 * that store's answer, a rejection, or a promise of either); answers the undoing.
 */
function storeLinesThrough(engine: FakeEngine, through: (store: StoreLine, args: StoreArgs) => unknown): () => void {
  let wrapped = true;
  engine.shell.wrap('local_store_put_message', (args, store) =>
    wrapped ? (through(store, args) as CannedReply<'local_store_put_message'>) : store(args),
  );
  return () => {
    wrapped = false;
  };
}

/** A new engine that holds a session with the peer, and a started harness over it. */
async function startedWithPeer(options: Parameters<typeof harness>[1] = {}): Promise<{ engine: FakeEngine; h: Harness }> {
  const engine = installFakeEngine();
  withPeerSession(engine);
  const h = harness(engine, options);
  await settle();
  return { engine, h };
}

setUpChatTests();

describe('inbound envelopes', () => {
  it('an envelope delivered live and again by sync is opened once', async () => {
    const { engine, h } = await startedWithPeer();
    const e = message(1, 'hello');
    h.handlers.onMessageIncoming?.(e);
    h.handlers.onMessageIncoming?.(e);
    h.handlers.onSyncBatch?.({ envelopes: [e], nextCursor: cursorFor(e.serverTs, e.id), hasMore: false });
    await settle();
    expect(engine.count('crypto_open_message')).toBe(1);
    expect(bodies(h)).toEqual(['hello']);
    expect(storedCursor()).toBe(cursorFor(e.serverTs, e.id));
  });

  it('announces each arriving line once, named by the sender the window knows', async () => {
    const announced: { title: string; body: string }[] = [];
    const { h } = await startedWithPeer({ announceArrival: (notice) => void announced.push(notice) });
    h.chat.noteSenderNames(new Map([[PEER, 'Bob']]));
    h.handlers.onMessageIncoming?.(message(1, 'hello'));
    h.handlers.onMessageIncoming?.(message(1, 'hello'));
    h.handlers.onMessageIncoming?.(message(2, 'again'));
    await settle();
    expect(announced).toEqual([
      { title: 'Bob', body: 'hello' },
      { title: 'Bob', body: 'again' },
    ]);
  });

  it('a sync page of waiting lines raises one notice, for its newest line', async () => {
    const announced: { title: string; body: string }[] = [];
    const { h } = await startedWithPeer({ announceArrival: (notice) => void announced.push(notice) });
    const page = [message(1, 'first'), message(2, 'second'), message(3, 'third')];
    const last = page[2];
    h.handlers.onSyncBatch?.({ envelopes: page, nextCursor: cursorFor(last?.serverTs ?? '', last?.id ?? ''), hasMore: false });
    await settle();
    expect(bodies(h)).toEqual(['first', 'second', 'third']);
    expect(announced.map((notice) => notice.body)).toEqual(['third']);
  });

  it('a repeated handshake of the answered session opens with it instead of rebuilding', async () => {
    const h = harness();
    await settle();
    h.handlers.onMessageIncoming?.(prekey(1, 'one', 'ZWsx', 'opk-1'));
    h.handlers.onMessageIncoming?.(prekey(2, 'two', 'ZWsx', 'opk-1'));
    await settle();
    expect(h.engine.count('crypto_establish_session')).toBe(1);
    expect(bodies(h)).toEqual(['one', 'two']);
  });

  it('a caught-up burst of lines that all carry one handshake costs one open and one store per line, and one render', async () => {
    const h = harness();
    await settle();
    const burst = Array.from({ length: 30 }, (_, i) => prekey(i + 1, `line ${String(i + 1)}`, 'ZWsx', 'opk-1'));
    const last = burst[burst.length - 1] ?? burst[0];
    const opensBefore = h.engine.count('local_store_init');
    let renders = 0;
    let seen = 0;
    h.chat.subscribe(() => {
      renders += 1;
      seen = h.chat.history.messagesFor(CONV).length;
    });
    h.handlers.onSyncBatch?.({ envelopes: burst, nextCursor: cursorFor(last?.serverTs ?? '', last?.id ?? ''), hasMore: false });
    await settle();
    expect(bodies(h)).toHaveLength(30);
    expect(h.engine.count('crypto_establish_session')).toBe(1);
    expect(h.engine.count('crypto_open_message')).toBe(30);
    expect(h.engine.count('local_store_put_message')).toBe(30);
    // the store is opened for the page and the one set-up (a few times), not once more for every
    // repeated handshake
    expect(h.engine.count('local_store_init') - opensBefore).toBeLessThan(10);
    // the window hears of the page's lines together, and sees all of them
    expect(renders).toBeLessThanOrEqual(2);
    expect(seen).toBe(30);
    expect(storedCursor()).toBe(cursorFor(last?.serverTs ?? '', last?.id ?? ''));
  });

  it('a long sync page reaches the window in slices while it is applied', async () => {
    const { engine, h } = await startedWithPeer();
    const page = Array.from({ length: 6 }, (_, i) => message(i + 1, `slow ${String(i + 1)}`));
    const seen: number[] = [];
    h.chat.subscribe(() => seen.push(h.chat.history.messagesFor(CONV).length));
    // every store takes 60 ms, one after the other, as on the native side's one worker
    let storing: Promise<unknown> = Promise.resolve();
    storeLinesThrough(engine, (store, args) => {
      storing = storing.then(() => new Promise((resolve) => setTimeout(() => { resolve(store(args)); }, 60)));
      return storing;
    });
    const last = page[page.length - 1];
    h.handlers.onSyncBatch?.({ envelopes: page, nextCursor: cursorFor(last?.serverTs ?? '', last?.id ?? ''), hasMore: false });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(bodies(h)).toHaveLength(6);
    // neither once per line nor only at the end
    expect(seen.length).toBeGreaterThan(1);
    expect(seen.length).toBeLessThan(6);
    expect(seen[seen.length - 1]).toBe(6);
  });

  it('a handshake whose prekey is already spent opens with the held session of that device', async () => {
    const engine = installFakeEngine();
    withPeerSession(engine);
    engine.spentOpks.add('opk-1');
    const h = harness(engine);
    await settle();
    h.handlers.onMessageIncoming?.(prekey(1, 'after restart', 'ZWsy', 'opk-1'));
    await settle();
    expect(bodies(h)).toEqual(['after restart']);
    expect(engine.sessions.has(PEER_HANDLE)).toBe(true);
  });

  it('a new handshake that fails keeps the working session', async () => {
    const { engine, h } = await startedWithPeer();
    engine.fail.establish = 'handshake refused';
    h.handlers.onMessageIncoming?.(prekey(1, 'x', 'bmV3'));
    await settle();
    delete engine.fail.establish;
    h.handlers.onMessageIncoming?.(message(2, 'still works'));
    await settle();
    expect(engine.sessions.has(PEER_HANDLE)).toBe(true);
    expect(bodies(h)).toEqual(['still works']);
  });

  it.each<[string, (h: Harness) => Envelope, string[], boolean]>([
    ['a handshake without the prekey it used is refused', () => prekey(1, 'x', 'ZWsx', null), [], true],
    ['an outer payload that is not base64 JSON advances hidden', () => envelope(1, '####'), [], true],
    ['a message without a session holds', () => message(1, 'x'), [], false],
    ['an own-device copy gives no line and advances', () => message(1, 'x', { senderId: ME }), [], true],
    ['a group ciphertext holds until group chats exist', () => groupEnvelope(1), [], false],
  ])('%s', async (_case, make, shown, advances) => {
    const h = harness();
    await settle();
    const e = make(h);
    h.handlers.onMessageIncoming?.(e);
    await settle();
    expect(h.chat.history.messagesFor(e.conversationId).map((line) => line.body)).toEqual(shown);
    expect(storedCursor() !== null).toBe(advances);
    expect(h.engine.count('crypto_establish_session')).toBe(0);
  });

  it('shows a line in a known direct conversation only from its peer', async () => {
    const engine = installFakeEngine();
    withPeerSession(engine);
    engine.sessions.set(nativeHandle(STRANGER, PEER_DEVICE), { peerUserId: STRANGER, peerDeviceId: PEER_DEVICE });
    const h = harness(engine);
    await settle();
    const spoofed = envelope(
      1,
      encodeSignalPayload({ v: 1, kind: 'message', sealedB64: sealedFor(nativeHandle(STRANGER, PEER_DEVICE), textPlain('spoof')) }),
      { senderId: STRANGER },
    );
    h.handlers.onMessageIncoming?.(spoofed);
    h.handlers.onMessageIncoming?.(message(2, 'real'));
    await settle();
    expect(bodies(h)).toEqual(['real']);
  });

  it.each([
    [1_234, 1_234],
    [-5, Date.parse(at(1))],
    [1.5, Date.parse(at(1))],
    ['7', Date.parse(at(1))],
    [null, Date.parse(at(1))],
  ])('orders by the sender clock %j only when it is a non-negative integer', async (tsClient, ts) => {
    const { h } = await startedWithPeer();
    h.handlers.onMessageIncoming?.(message(1, 'x', {}, tsClient));
    await settle();
    expect(h.chat.history.messagesFor(CONV)[0]?.ts).toBe(ts);
  });

  it('an identity change shows the safety-number line and raises the record', async () => {
    const engine = installFakeEngine();
    withPeerSession(engine);
    engine.pendingIdentity.set(PEER, { trusted: 'b2xk', pending: 'bmV3' });
    const h = harness(engine);
    await settle();
    h.handlers.onMessageIncoming?.(message(1, 'x'));
    await settle();
    expect(bodies(h)).toEqual(['[message blocked — safety number changed]']);
    expect(h.chat.getSnapshot().identityChange).toEqual({ peerUserId: PEER, storedIdentityPublicB64: 'b2xk', newIdentityPublicB64: 'bmV3' });
  });

  it('a store failure holds the envelope without marking the peer for re-key, and it is kept later', async () => {
    const { engine, h } = await startedWithPeer();
    engine.fail.put = 'local store error: disk full';
    const e = message(1, 'keep me');
    h.handlers.onMessageIncoming?.(e);
    await settle();
    expect(storedCursor()).toBeNull();
    expect(h.chat.sessions.isRekeyMarked(PEER)).toBe(false);
    delete engine.fail.put;
    await vi.advanceTimersByTimeAsync(1_200);
    expect(h.syncs.at(-1)).toBeNull();
    h.handlers.onSyncBatch?.({ envelopes: [e], nextCursor: cursorFor(e.serverTs, e.id), hasMore: false });
    await settle();
    expect(bodies(h)).toEqual(['keep me']);
    expect(storedCursor()).toBe(cursorFor(e.serverTs, e.id));
  });

  it('with the store unavailable nothing is opened and the cursor holds', async () => {
    const engine = installFakeEngine();
    withPeerSession(engine);
    engine.fail.init = 'keyring locked';
    const h = harness(engine);
    await settle();
    h.handlers.onMessageIncoming?.(message(1, 'x'));
    await settle();
    expect(engine.count('crypto_open_message')).toBe(0);
    expect(storedCursor()).toBeNull();
  });
});

describe('live envelopes that arrive together', () => {
  const GROUP = '50000000-0000-4000-8000-000000000001';
  const NO_KEY = '60000000-0000-4000-8000-000000000001';
  /** The `k`-th line of `sender` in the group, at second `n`. */
  const groupLine = (n: number, sender: string, k: number) =>
    envelope(n, groupCiphertext(sender, 1, k, textPlain(`${sender.slice(0, 1)} says ${String(k)}`, n * 1000)), {
      contentType: 'signal_sender_key',
      groupEpoch: 1,
      conversationId: GROUP,
      senderId: sender,
    });

  it('are opened in order, stored with one commit and reach the window in one render', async () => {
    const { engine, h } = await startedWithPeer();
    const lines = Array.from({ length: 30 }, (_, i) => message(i + 1, `live ${String(i + 1)}`));
    const commitsBefore = engine.count('local_store_commit');
    let renders = 0;
    h.chat.subscribe(() => {
      renders += 1;
    });
    for (const line of lines) h.handlers.onMessageIncoming?.(line);
    // one of them delivered twice
    h.handlers.onMessageIncoming?.(message(5, 'live 5'));
    await settle();
    expect(bodies(h)).toEqual(lines.map((_, i) => `live ${String(i + 1)}`));
    expect(engine.count('crypto_open_message')).toBe(30);
    expect(engine.count('local_store_commit') - commitsBefore).toBe(1);
    expect(renders).toBe(1);
    expect(storedCursor()).toBe(cursorFor(at(30), id(30)));
  });

  it('reach the window once stored, before their commit answers; the cursor moves after it', async () => {
    const { engine, h } = await startedWithPeer();
    let commit: () => void = () => undefined;
    engine.shell.wrap(
      'local_store_commit',
      (args, commitNow) =>
        new Promise((resolve) => {
          commit = () => {
            resolve(commitNow(args));
          };
        }),
    );
    const told: string[][] = [];
    h.chat.subscribe(() => told.push(bodies(h)));
    h.handlers.onMessageIncoming?.(message(1, 'live'));
    await settle();
    expect(told).toEqual([['live']]);
    expect(storedCursor()).toBeNull();
    commit();
    await settle();
    expect(storedCursor()).toBe(cursorFor(at(1), id(1)));
  });

  it("a group's lines of several senders show once each, each sender's in order, past a line that waits for its key", async () => {
    const engine = installFakeEngine();
    withPeerSession(engine);
    const groups = installFakeGroups(engine);
    groups.states.set(GROUP, {
      localUserId: ME,
      epoch: 1,
      own: 0,
      justMinted: false,
      remote: new Map([
        [PEER, { epoch: 1, n: 0 }],
        [STRANGER, { epoch: 1, n: 0 }],
      ]),
      accepted: new Set([ME, PEER, STRANGER, NO_KEY]),
    });
    const h = harness(engine);
    await settle();
    const burst: Envelope[] = [];
    for (let k = 0; k < 10; k++) {
      for (const sender of [PEER, STRANGER]) burst.push(groupLine(burst.length + 1, sender, k));
      // a member whose key has not come yet
      if (k === 3) burst.push(groupLine(burst.length + 1, NO_KEY, 0));
    }
    const waiting = burst.find((line) => line.senderId === NO_KEY);
    for (const line of burst) h.handlers.onMessageIncoming?.(line);
    // one of them delivered twice
    h.handlers.onMessageIncoming?.(groupLine(4, STRANGER, 1));
    await settle();
    const ofSender = (line: Envelope) => burst.filter((one) => one.senderId === line.senderId).indexOf(line);
    const expected = burst.filter((line) => line !== waiting).map((line) => `${line.senderId.slice(0, 1)} says ${String(ofSender(line))}`);
    expect(h.chat.history.messagesFor(GROUP).map((line) => line.body)).toEqual(expected);
    expect(engine.count('crypto_group_decrypt')).toBe(burst.length);
    // the cursor stays before the waiting line, which a catch-up fetches again
    expect(storedCursor()).toBe(cursorFor(at(8), id(8)));
    expect(waiting?.id).toBe(id(9));
  });

  it('one whose handling fails is held for a catch-up, and the others of its batch still move the cursor', async () => {
    const { h } = await startedWithPeer({
      announceArrival: (notice) => {
        if (notice.body === 'two') throw new Error('notification failed');
      },
    });
    vi.mocked(console.warn).mockClear();
    for (const [n, body] of ['one', 'two', 'three'].entries()) h.handlers.onMessageIncoming?.(message(n + 1, body));
    await settle();
    expect(bodies(h)).toEqual(['one', 'two', 'three']);
    // held at the failed one: the cursor stays before it and a catch-up asks for it again
    expect(storedCursor()).toBe(cursorFor(at(1), id(1)));
    expect(vi.mocked(console.warn).mock.calls.some(([text]) => String(text).includes('holding it for a catch-up'))).toBe(true);
  });

  it('a sync page that arrives between live envelopes is applied between them', async () => {
    const { engine, h } = await startedWithPeer();
    const order: string[] = [];
    storeLinesThrough(engine, (store, args) => {
      order.push((args.request as { id: string }).id);
      return store(args);
    });
    h.handlers.onMessageIncoming?.(message(1, 'live one'));
    h.handlers.onSyncBatch?.({ envelopes: [message(2, 'synced')], nextCursor: cursorFor(at(2), id(2)), hasMore: false });
    h.handlers.onMessageIncoming?.(message(3, 'live two'));
    // each batch waits for a turn of the window before it starts
    await vi.advanceTimersByTimeAsync(10);
    expect(order).toEqual([id(1), id(2), id(3)]);
    expect(bodies(h)).toEqual(['live one', 'synced', 'live two']);
  });
});

describe('sync', () => {
  it('requests from the stored cursor once authenticated, after reading the stored history', async () => {
    const engine = installFakeEngine();
    const h = harness(engine);
    await settle();
    expect(h.syncs).toEqual([null]);
    expect(h.chat.getSnapshot().syncStatus).toBe('syncing');
    h.handlers.onSyncBatch?.({ envelopes: [], nextCursor: cursorFor(at(0), id(0)), hasMore: false });
    await settle();
    expect(h.chat.getSnapshot().syncStatus).toBe('idle');
  });

  it('holds at a group envelope older than a passed pairwise one, retries after 1.2 s, and passes it at the fourth hold', async () => {
    const { engine, h } = await startedWithPeer();
    const batch = [message(1, 'one'), groupEnvelope(2), message(3, 'three')];
    const deliver = async () => {
      h.handlers.onSyncBatch?.({ envelopes: batch, nextCursor: cursorFor(at(3), id(3)), hasMore: false });
      await settle();
    };
    await deliver();
    expect(bodies(h)).toEqual(['one', 'three']);
    expect(storedCursor()).toBe(cursorFor(at(1), id(1)));
    h.handlers.onMessageIncoming?.(message(4, 'live'));
    await settle();
    expect(storedCursor()).toBe(cursorFor(at(1), id(1)));
    await vi.advanceTimersByTimeAsync(1_200);
    expect(h.syncs.at(-1)).toBe(cursorFor(at(1), id(1)));
    await deliver();
    await deliver();
    expect(storedCursor()).toBe(cursorFor(at(1), id(1)));
    await deliver();
    expect(storedCursor()).toBe(cursorFor(at(3), id(3)));
    expect(engine.count('crypto_open_message')).toBe(3);
  });

  it('times out waiting for a batch after 15 s', async () => {
    const h = harness();
    await settle();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(h.chat.getSnapshot()).toMatchObject({ syncStatus: 'error', syncError: 'Sync timed out waiting for batch' });
  });

  it("stores a page's cursor only after the store committed its lines; a failed commit keeps the cursor", async () => {
    const engine = installFakeEngine();
    withPeerSession(engine);
    engine.fail.commit = 'local store error: No space left on device';
    const h = harness(engine);
    await settle();
    h.handlers.onSyncBatch?.({ envelopes: [message(1, 'a'), message(2, 'b')], nextCursor: cursorFor(at(2), id(2)), hasMore: false });
    await settle();
    expect(bodies(h)).toEqual(['a', 'b']);
    expect(storedCursor()).toBeNull();
    h.handlers.onMessageIncoming?.(message(3, 'live'));
    await settle();
    expect(storedCursor()).toBeNull();

    delete engine.fail.commit;
    h.handlers.onSyncBatch?.({ envelopes: [message(4, 'd')], nextCursor: cursorFor(at(4), id(4)), hasMore: false });
    await settle();
    expect(storedCursor()).toBe(cursorFor(at(4), id(4)));
    const called = engine.shell.commandsCalled();
    expect(called.lastIndexOf('local_store_commit')).toBeGreaterThan(called.lastIndexOf('local_store_put_message'));
  });

  it('opens the plain lines of a page without waiting for their stores, at most a window at once; a failed store stops the page there, and the lines after it show once when fetched again', async () => {
    const { engine, h } = await startedWithPeer();
    // each store answers only when the test lets it; the second one fails
    const waiting: (() => void)[] = [];
    let puts = 0;
    const storeAsBefore = storeLinesThrough(engine, (store, args) => {
      puts += 1;
      const fails = puts === 2;
      return new Promise((resolve) => waiting.push(() => { resolve(fails ? rejectWith('local store error: disk full') : store(args)); }));
    });
    const opens = () => engine.count('crypto_open_message');
    const page = Array.from({ length: OPEN_AHEAD + 4 }, (_, i) => message(i + 1, `line ${String(i + 1).padStart(2, '0')}`));
    const texts = page.map((_, i) => `line ${String(i + 1).padStart(2, '0')}`);
    const last = page[page.length - 1];
    const pageCursor = cursorFor(last?.serverTs ?? '', last?.id ?? '');
    h.handlers.onSyncBatch?.({ envelopes: page, nextCursor: pageCursor, hasMore: false });
    await settle();
    // a window of lines opened and being stored, none shown yet
    expect(opens()).toBe(OPEN_AHEAD);
    expect(puts).toBe(OPEN_AHEAD);
    expect(bodies(h)).toEqual([]);
    waiting.shift()?.();
    await settle();
    expect(bodies(h)).toEqual(texts.slice(0, 1));
    expect(opens()).toBe(OPEN_AHEAD + 1);
    // the second store fails: the page stops there, and what it started still ends
    while (waiting.length > 0) {
      waiting.shift()?.();
      await settle();
    }
    expect(opens()).toBe(OPEN_AHEAD + 1);
    expect(bodies(h)).toEqual([texts[0], ...texts.slice(2, OPEN_AHEAD + 1)]);
    expect(storedCursor()).toBe(cursorFor(at(1), id(1)));

    storeAsBefore();
    await vi.advanceTimersByTimeAsync(1_200);
    expect(h.syncs.at(-1)).toBe(cursorFor(at(1), id(1)));
    h.handlers.onSyncBatch?.({ envelopes: page.slice(1), nextCursor: pageCursor, hasMore: false });
    await settle();
    expect(bodies(h)).toEqual(texts);
    expect(storedCursor()).toBe(pageCursor);
    // the lines stored before are not opened again; the failed one and those never stored are
    expect(opens()).toBe(OPEN_AHEAD + 1 + 4);
  });

  it("sends a page's openings in envelope order, though the first one's session look-up answers last", async () => {
    const { engine, h } = await startedWithPeer();
    // the first look-up of the session answers after the later ones, so those envelopes could
    // send their openings first: a session opens only in order, and the skipped lines were lost
    let lists = 0;
    engine.shell.wrap('crypto_list_sessions', (args, list) => {
      lists += 1;
      return lists === 1 ? new Promise((resolve) => setTimeout(() => { resolve(list(args)); }, 50)) : list(args);
    });
    const order: string[] = [];
    engine.shell.wrap('crypto_open_message', (args, open) => {
      order.push(args.request.ciphertextB64);
      return open(args);
    });
    const page = Array.from({ length: 6 }, (_, i) => message(i + 1, `in order ${String(i + 1)}`));
    const last = page[page.length - 1];
    h.handlers.onSyncBatch?.({ envelopes: page, nextCursor: cursorFor(last?.serverTs ?? '', last?.id ?? ''), hasMore: false });
    await vi.advanceTimersByTimeAsync(100);
    expect(lists).toBeGreaterThan(1);
    expect(order).toEqual(page.map((one) => decodeSignalPayload(one.ciphertext).sealedB64));
    expect(bodies(h)).toHaveLength(6);
  });

  it('opens a handshake, a sender key or a copy of the line being stored only after that line is stored', async () => {
    const { engine, h } = await startedWithPeer();
    const waiting: (() => void)[] = [];
    storeLinesThrough(engine, (store, args) => new Promise((resolve) => waiting.push(() => { resolve(store(args)); })));
    const cases: ((n: number, first: Envelope) => Envelope)[] = [
      (n) => prekey(n, 'a handshake'),
      (n) => groupEnvelope(n),
      (n, first) => envelope(n, first.ciphertext),
    ];
    for (const [k, next] of cases.entries()) {
      const first = message(10 * k + 1, `line ${String(k)}`);
      const opensBefore = engine.count('crypto_open_message') + engine.count('crypto_group_decrypt');
      const second = next(10 * k + 2, first);
      h.handlers.onSyncBatch?.({ envelopes: [first, second], nextCursor: cursorFor(second.serverTs, second.id), hasMore: false });
      await settle();
      // only the line being stored is open yet
      expect(engine.count('crypto_open_message') + engine.count('crypto_group_decrypt') - opensBefore).toBe(1);
      while (waiting.length > 0) {
        waiting.shift()?.();
        await settle();
      }
      await vi.advanceTimersByTimeAsync(1_200);
    }
  });

  it('asks for the next page with the cursor it reached', async () => {
    const { h } = await startedWithPeer();
    h.handlers.onSyncBatch?.({ envelopes: [message(1, 'a')], nextCursor: cursorFor(at(1), id(1)), hasMore: true });
    await settle();
    expect(h.syncs.at(-1)).toBe(cursorFor(at(1), id(1)));
  });

  it('a server that says "more" on every page without moving the cursor is asked again only after a growing back-off, logged once', async () => {
    const { h } = await startedWithPeer();
    const stuck = cursorFor(at(1), id(1));
    const page = { envelopes: [message(1, 'only line')], nextCursor: stuck, hasMore: true };
    let answered = 0;
    // the fake server answers every request with the same page at once (at most 20 in a row,
    // so that a client that never stops cannot hang the test)
    for (let elapsed = 0; elapsed < 10_000; elapsed += 50) {
      for (let burst = 0; burst < 20 && answered < h.syncs.length; burst++) {
        answered += 1;
        h.handlers.onSyncBatch?.(page);
        await settle();
      }
      await vi.advanceTimersByTimeAsync(50);
    }
    // asked at 0 s (from no cursor) and once more at once, then after about 0.5, 1, 2 and 4 s
    expect(h.syncs.length).toBeGreaterThanOrEqual(5);
    expect(h.syncs.length).toBeLessThanOrEqual(7);
    expect(new Set(h.syncs.slice(1))).toEqual(new Set([stuck]));
    expect(bodies(h)).toEqual(['only line']);
    expect(h.chat.getSnapshot().syncStatus).toBe('idle');
    const stalls = vi.mocked(console.info).mock.calls.filter(([text]) => String(text).includes('did not move the cursor'));
    expect(stalls).toHaveLength(1);

    // a page that moves on is followed at once again
    await vi.advanceTimersByTimeAsync(20_000);
    const asked = h.syncs.length;
    h.handlers.onSyncBatch?.({ envelopes: [message(2, 'moving on')], nextCursor: cursorFor(at(2), id(2)), hasMore: true });
    await settle();
    expect(h.syncs.length).toBe(asked + 1);
    expect(h.syncs.at(-1)).toBe(cursorFor(at(2), id(2)));
  });

  it('after a crash between opening and storing, the restart rewinds, stores the line once and re-opens nothing else', async () => {
    const { engine, h: first } = await startedWithPeer();
    const kept = message(1, 'kept');
    const lost = message(2, 'lost');
    const callKey = envelope(3, encodeSignalPayload({ v: 1, kind: 'message', sealedB64: sealedFor(PEER_HANDLE, JSON.stringify({ v: 1, type: 'call_key', callKey: { callId: 'call-1', roomKey: 'a2V5' }, tsClient: 3 })) }));
    first.handlers.onMessageIncoming?.(kept);
    first.handlers.onMessageIncoming?.(callKey);
    await settle();
    expect(first.chat.callKeys.get('call-1', PEER)).toBe('a2V5');
    // the line of the next envelope is lost by the crash, but a later live envelope moved the cursor
    first.handlers.onMessageIncoming?.(lost);
    engine.fail.put = 'killed';
    await settle();
    delete engine.fail.put;
    localStorage.setItem(cursorKey(ME, MY_DEVICE), cursorFor(at(3), id(3)));
    first.chat.detach();
    const opensBefore = engine.count('crypto_open_message');

    const second = harness(engine);
    await settle();
    expect(second.syncs).toEqual([cursorFor(at(1), id(1))]);
    second.handlers.onSyncBatch?.({ envelopes: [lost, callKey], nextCursor: cursorFor(at(3), id(3)), hasMore: false });
    await settle();
    expect(bodies(second)).toEqual(['kept', 'lost']);
    expect(engine.count('crypto_open_message') - opensBefore).toBe(1);
    expect(storedCursor()).toBe(cursorFor(at(3), id(3)));
  });

  it('a ciphertext pushed again, under its envelope or a new envelope and client message id, is shown once, also after a restart', async () => {
    const { engine, h: first } = await startedWithPeer();
    const original = message(1, 'once');
    const replay = { ...original, id: id(2), clientMsgId: 'c2', serverTs: at(2) };
    first.handlers.onMessageIncoming?.(original);
    first.handlers.onMessageIncoming?.(replay);
    first.handlers.onMessageIncoming?.(original);
    first.handlers.onSyncBatch?.({ envelopes: [original, replay], nextCursor: cursorFor(at(2), id(2)), hasMore: false });
    await settle();
    expect(bodies(first)).toEqual(['once']);
    expect(engine.count('crypto_open_message')).toBe(1);
    expect(storedCursor()).toBe(cursorFor(at(2), id(2)));
    first.chat.detach();

    const second = harness(engine);
    await settle();
    const again = { ...original, id: id(3), clientMsgId: 'c3', serverTs: at(3) };
    second.handlers.onMessageIncoming?.(again);
    await settle();
    expect(bodies(second)).toEqual(['once']);
    expect(storedCursor()).toBe(cursorFor(at(3), id(3)));
  });

  it('a group ciphertext pushed again, under its envelope or a new one, is passed over, also after a restart; one never opened stays undecryptable', async () => {
    const { engine, h: first } = await startedWithPeer();
    const groups = installFakeGroups(engine);
    groups.states.set(GROUP_CONV, { localUserId: ME, epoch: 1, own: 0, justMinted: false, remote: new Map([[PEER, { epoch: 1, n: 0 }]]), accepted: new Set([ME, PEER]) });
    const groupLine = (n: number, counter: number, body: string): Envelope =>
      envelope(n, groupCiphertext(PEER, 1, counter, textPlain(body, n * 1000)), { contentType: 'signal_sender_key', groupEpoch: 1, conversationId: GROUP_CONV });
    const groupBodies = (h: Harness) => h.chat.history.messagesFor(GROUP_CONV).map((line) => line.body);
    const original = groupLine(1, 0, 'said once to the group');
    first.handlers.onMessageIncoming?.(original);
    await settle();
    first.handlers.onMessageIncoming?.({ ...original, id: id(2), clientMsgId: 'c2', serverTs: at(2) });
    first.handlers.onMessageIncoming?.(original);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(groupBodies(first)).toEqual(['said once to the group']);
    expect(engine.count('crypto_group_decrypt')).toBe(1);
    first.chat.detach();

    const second = harness(engine);
    await settle();
    second.handlers.onSyncBatch?.({
      envelopes: [original, { ...original, id: id(3), clientMsgId: 'c3', serverTs: at(3) }],
      nextCursor: cursorFor(at(3), id(3)),
      hasMore: false,
    });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(groupBodies(second)).toEqual(['said once to the group']);
    expect(engine.count('crypto_group_decrypt')).toBe(1);

    // a line whose counter the chain has passed without it was never shown: its reason shows
    const skipped = groupLine(4, 0, 'never opened');
    groups.states.get(GROUP_CONV)?.remote.set(PEER, { epoch: 1, n: 5 });
    for (let fetched = 0; fetched < HOLD_LIMIT; fetched++) {
      second.handlers.onSyncBatch?.({ envelopes: [skipped], nextCursor: cursorFor(at(4), id(4)), hasMore: false });
      await vi.advanceTimersByTimeAsync(20_000);
    }
    expect(groupBodies(second)).toEqual(['said once to the group', `[undecryptable — ${GROUP_REASONS.decrypt_failed ?? ''}]`]);
  });

  it('a line lost between opening and storing is shown once when its ciphertext comes back, first under a new envelope', async () => {
    const { engine, h: first } = await startedWithPeer();
    const lost = message(1, 'lost once');
    first.handlers.onMessageIncoming?.(lost);
    engine.fail.put = 'killed';
    await settle();
    delete engine.fail.put;
    first.chat.detach();
    expect(engine.count('crypto_open_message')).toBe(1);

    const second = harness(engine);
    await settle();
    const replay = { ...lost, id: id(2), clientMsgId: 'c2', serverTs: at(2) };
    second.handlers.onSyncBatch?.({ envelopes: [lost, replay], nextCursor: cursorFor(at(2), id(2)), hasMore: false });
    second.handlers.onMessageIncoming?.(replay);
    await settle();
    expect(bodies(second)).toEqual(['lost once']);
    expect(second.chat.history.messagesFor(CONV).map((line) => line.id)).toEqual([id(1)]);
  });

  it('keeps no chat line in local storage', async () => {
    const { h } = await startedWithPeer();
    h.handlers.onMessageIncoming?.(message(1, 'secret words'));
    await h.chat.sendText({ conversationId: CONV, peerUserId: PEER, body: 'my secret' });
    await settle();
    const everything = Array.from({ length: localStorage.length }, (_, i) => localStorage.getItem(localStorage.key(i) ?? '') ?? '').join('\n');
    expect(everything).not.toContain('secret');
  });
});

describe('sending', () => {
  it('seals the first message with the handshake, the next without, and settles both by the server answer', async () => {
    const h = harness();
    await settle();
    expect(await h.chat.sendText({ conversationId: CONV, peerUserId: PEER, body: ' hi ' })).toBe(true);
    h.nextReqId.value = 'req-2';
    expect(await h.chat.sendText({ conversationId: CONV, peerUserId: PEER, body: 'again' })).toBe(true);
    const kinds = h.sent.map((send) => {
      const recipients = send.recipients as { ciphertext: string }[];
      return (JSON.parse(atob(recipients[0]?.ciphertext ?? '')) as { kind: string }).kind;
    });
    expect(kinds).toEqual(['prekey', 'message']);
    const first = h.chat.history.messagesFor(CONV).find((line) => line.body === 'hi');
    h.handlers.onMessageSent?.({ reqId: 'req-1', envelopeIds: [id(9)], clientMsgId: first?.clientMsgId ?? '', serverTs: at(9) });
    expect(h.chat.history.messagesFor(CONV).map((line) => [line.body, line.status])).toEqual([
      ['hi', 'sent'],
      ['again', 'pending'],
    ]);
    expect(h.chat.sessions.entryFor(PEER, PEER_DEVICE)?.needsPrekey).toBe(false);
  });

  it.each<[string, (h: Harness) => void, string | null]>([
    ['the server refuses the request', (h) => h.handlers.onError?.(new Error('rate limited'), 'rate_limited', 'req-1'), 'rate limited'],
    [
      'the recipient device is unknown',
      (h) => h.handlers.onError?.(new Error('unknown recipient device'), 'not_found', 'req-1'),
      'unknown recipient device — peer may have re-logged in. Retry send (session will re-key).',
    ],
    ['the socket closes before "message.sent"', (h) => h.handlers.onDisconnected?.(), null],
  ])('a sealed message the server did not take fails and drops its session: %s', async (_case, act, error) => {
    const h = harness();
    await settle();
    await h.chat.sendText({ conversationId: CONV, peerUserId: PEER, body: 'x' });
    h.chat.clearSendError();
    act(h);
    await settle();
    expect(h.chat.history.messagesFor(CONV).map((line) => line.status)).toEqual(['failed']);
    expect(h.engine.sessions.size).toBe(0);
    expect(h.chat.getSnapshot().sendError).toBe(error);
    h.handlers.onMessageSent?.({ reqId: 'req-1', envelopeIds: [id(9)], clientMsgId: 'late', serverTs: at(9) });
  });

  it.each([
    ['is drawn once it is handed to the connection', 0, [['pending', 1]]],
    ['is drawn after a moment when its sealing takes longer', SEND_VIEW_HOLD_MS, [['pending', 0]]],
  ])('the pending line %s', async (_case, sealingMs, firstTold) => {
    const { engine, h } = await startedWithPeer();
    engine.shell.wrap('crypto_seal_message', async (args, seal) => {
      await new Promise((resolve) => setTimeout(resolve, sealingMs));
      return seal(args);
    });
    const told: [string | undefined, number][] = [];
    h.chat.subscribe(() => told.push([h.chat.history.messagesFor(CONV)[0]?.status, h.sent.length]));
    const sending = h.chat.sendText({ conversationId: CONV, peerUserId: PEER, body: 'x' });
    await vi.advanceTimersByTimeAsync(sealingMs);
    expect(await sending).toBe(true);
    expect(told.slice(0, 1)).toEqual(firstTold);
  });

  it('a message the connection would not take fails and drops its session', async () => {
    const h = harness();
    await settle();
    h.nextReqId.value = null;
    expect(await h.chat.sendText({ conversationId: CONV, peerUserId: PEER, body: 'x' })).toBe(false);
    expect(h.chat.getSnapshot().sendError).toBe('Failed to send — not authenticated');
    expect(h.chat.history.messagesFor(CONV).map((line) => line.status)).toEqual(['failed']);
    expect(h.engine.sessions.size).toBe(0);
  });

  it('refuses to send before authentication, adding no line', async () => {
    const h = harness();
    await settle();
    h.setAuthenticated(false);
    expect(await h.chat.sendText({ conversationId: CONV, peerUserId: PEER, body: 'x' })).toBe(false);
    expect(h.chat.getSnapshot().sendError).toBe('Not authenticated — wait for WebSocket auth');
    expect(h.chat.history.messagesFor(CONV)).toEqual([]);
  });

  it('with the peer out of one-time prekeys fails with a clear text', async () => {
    const h = harness(installFakeEngine(), { bundleOpk: null });
    await settle();
    expect(await h.chat.sendText({ conversationId: CONV, peerUserId: PEER, body: 'x' })).toBe(false);
    expect(h.chat.getSnapshot().sendError).toMatch(/^Peer has no one-time prekeys left on the server\./);
    expect(h.engine.count('crypto_establish_session')).toBe(0);
  });

  it('an identity change fails the line, raises the record and is not retried', async () => {
    const engine = installFakeEngine();
    engine.fail.establish = `IDENTITY_KEY_CHANGED|${PEER}|b2xk|bmV3`;
    const h = harness(engine);
    await settle();
    expect(await h.chat.sendText({ conversationId: CONV, peerUserId: PEER, body: 'x' })).toBe(false);
    expect(engine.count('crypto_establish_session')).toBe(1);
    expect(h.chat.getSnapshot().identityChange).toEqual({ peerUserId: PEER, storedIdentityPublicB64: 'b2xk', newIdentityPublicB64: 'bmV3' });
  });
});

describe('sending images', () => {
  const BLOB = '60000000-0000-4000-8000-000000000001';
  const uploads: { mime: string; data: string }[] = [];
  // what the page uploads: read through its shape like any other request the fake server takes
  const Upload = z.object({ mime: z.string(), data: z.string(), conversationId: z.string() });

  function withMediaServer(h: Harness) {
    uploads.length = 0;
    h.engine.shell.answer('api_http_request', ({ req }) => {
      const body = Upload.parse(JSON.parse(req.body ?? ''));
      uploads.push(body);
      return {
        status: 201,
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ id: BLOB, purpose: 'message', conversationId: body.conversationId, mime: body.mime, sizeBytes: 1 }),
      };
    });
  }

  /** The plaintext payload the fake engine sealed into the one sent message. */
  function sealedPayload(h: Harness): Record<string, unknown> {
    const recipients = h.sent[0]?.recipients as { ciphertext: string }[];
    const outer = JSON.parse(atob(recipients[0]?.ciphertext ?? '')) as { sealedB64: string };
    const tagged = new TextDecoder().decode(base64ToBytes(outer.sealedB64));
    return JSON.parse(tagged.slice(tagged.indexOf('|') + 1)) as Record<string, unknown>;
  }

  it('encrypts, uploads only ciphertext, and seals the descriptor for the peer', async () => {
    vi.useRealTimers();
    const h = harness();
    withMediaServer(h);
    const plain = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 9, 8, 7]);
    const file = new Blob([plain], { type: 'image/png' });
    expect(await h.chat.sendImage({ conversationId: CONV, peerUserId: PEER, file, caption: ' lake ' })).toBe(true);
    const uploaded = base64ToBytes(uploads[0]?.data ?? '');
    expect(uploads[0]?.mime).toBe('image/png');
    expect(uploaded.length).toBe(plain.length + 16);
    const payload = sealedPayload(h);
    const media = payload.media as { blobId: string; mime: string; size: number; sha256: string; fileKey: string; fileNonce: string };
    expect(payload).toMatchObject({ v: 1, type: 'image', body: 'lake' });
    expect(media).toMatchObject({ blobId: BLOB, mime: 'image/png', size: plain.length + 16 });
    expect(media.sha256).toMatch(/^[0-9a-f]{64}$/);
    const opened = await decryptFileBytes({ ciphertext: new Uint8Array(uploaded), fileKeyB64: media.fileKey, fileNonceB64: media.fileNonce });
    expect(bytesToBase64(opened)).toBe(bytesToBase64(plain));
    const [line] = h.chat.history.messagesFor(CONV);
    expect(line).toMatchObject({ kind: 'image', body: 'lake', status: 'pending', media });
  });

  it.each<[string, Blob, string | undefined, string | null, number]>([
    ['an empty file', new Blob([], { type: 'image/png' }), undefined, 'Empty image file', 1],
    ['9,437,185 bytes', new Blob([new Uint8Array(9_437_185)], { type: 'image/jpeg' }), undefined, 'Image too large (max ~9 MiB plaintext before encryption)', 1],
    ['9,437,184 bytes', new Blob([new Uint8Array(9_437_184)], { type: 'image/jpeg' }), undefined, null, 1],
    ['an SVG image', new Blob(['<svg/>'], { type: 'image/svg+xml' }), undefined, 'Only JPEG, PNG, WebP, and GIF images are supported', 0],
    ['a type given in capitals', new Blob(['x'], { type: '' }), 'IMAGE/WEBP', null, 1],
  ])('%s', async (_case, file, mime, error, lines) => {
    vi.useRealTimers();
    const h = harness();
    withMediaServer(h);
    const sent = await h.chat.sendImage({ conversationId: CONV, peerUserId: PEER, file, mime });
    expect(sent).toBe(error === null);
    expect(h.chat.getSnapshot().sendError).toBe(error);
    expect(h.chat.history.messagesFor(CONV).map((line) => line.status)).toEqual(lines === 0 ? [] : [error === null ? 'pending' : 'failed']);
    expect(uploads.length).toBe(error === null ? 1 : 0);
  }, 90_000); // the 9 MiB case encrypts and encodes the whole image, slow on a busy machine

  it('an image the connection would not take fails its line and drops the new session', async () => {
    vi.useRealTimers();
    const h = harness();
    withMediaServer(h);
    h.nextReqId.value = null;
    const file = new Blob(['x'], { type: 'image/gif' });
    expect(await h.chat.sendImage({ conversationId: CONV, peerUserId: PEER, file })).toBe(false);
    expect(h.chat.getSnapshot().sendError).toBe('Failed to send image — not authenticated');
    expect(h.chat.history.messagesFor(CONV).map((line) => [line.body, line.status])).toEqual([['📷 Image', 'failed']]);
    expect(h.engine.sessions.size).toBe(0);
  });

  it('a one-to-one image without a peer fails with its text; a group image takes the group road', async () => {
    vi.useRealTimers();
    const h = harness();
    withMediaServer(h);
    // the groups feature attaches group sending to the session, as in the app
    h.chat.setGroupSendPort(new GroupSender(h.chat));
    const file = new Blob(['x'], { type: 'image/png' });
    expect(await h.chat.sendImage({ conversationId: CONV, file })).toBe(false);
    expect(h.chat.getSnapshot().sendError).toBe('Missing peer for image send');
    expect(await h.chat.sendImage({ conversationId: CONV, file, isGroup: true })).toBe(false);
    expect(h.chat.getSnapshot().sendError).toMatch(/^GROUP_/);
    expect(h.chat.history.messagesFor(CONV).map((line) => [line.peerUserId, line.status])).toEqual([[ME, 'failed']]);
  });
});

describe('identity change acceptance', () => {
  it('accepts only the key the dialog shows; a newer pending key is shown instead', async () => {
    const engine = installFakeEngine();
    const h = harness(engine);
    await settle();
    engine.pendingIdentity.set(PEER, { trusted: 'b2xk', pending: 'bmV3' });
    h.chat.update({ identityChange: { peerUserId: PEER, storedIdentityPublicB64: 'b2xk', newIdentityPublicB64: 'c2hvd24=' } });
    expect(await h.chat.acceptIdentityChange(PEER)).toBe(false);
    expect(engine.count('crypto_peer_identity_accept_change')).toBe(0);
    expect(h.chat.getSnapshot().identityChange?.newIdentityPublicB64).toBe('bmV3');
    expect(await h.chat.acceptIdentityChange(PEER)).toBe(true);
    expect(engine.count('crypto_peer_identity_accept_change')).toBe(1);
    expect(h.chat.getSnapshot().identityChange).toBeNull();
  });

  it('trusting the new key opens what the peer sent meanwhile, the handshake first', async () => {
    const engine = installFakeEngine();
    engine.pendingIdentity.set(PEER, { trusted: 'b2xk', pending: 'bmV3' });
    const h = harness(engine);
    await settle();
    h.handlers.onMessageIncoming?.(prekey(1, 'I reinstalled'));
    await settle();
    expect(bodies(h)).toEqual(['[message blocked — safety number changed]']);
    // the next line needs the session of the handshake; its holds run out before the user decides
    h.handlers.onMessageIncoming?.(message(2, 'are you there?'));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(bodies(h)).toEqual(['[message blocked — safety number changed]']);
    expect(await h.chat.acceptIdentityChange(PEER)).toBe(true);
    await settle();
    expect(bodies(h)).toEqual(['I reinstalled', 'are you there?']);
    expect(engine.count('crypto_establish_session')).toBe(2);
    h.handlers.onMessageIncoming?.(message(3, 'and on'));
    await settle();
    expect(bodies(h)).toEqual(['I reinstalled', 'are you there?', 'and on']);
  });
});
