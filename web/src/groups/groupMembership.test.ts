import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OPEN_AHEAD } from '../chat/arrivingEnvelopes/openingAhead';

import { type ChatClient, ChatSession } from '../chat/chatSession';
import type { Conversation, Envelope } from '../contract/serverContract';
import { PairwiseSessions } from '../e2ee/pairwise';
import { DistributionLedger } from '../e2ee/groupLedger';
import { decodeSignalPayload, encodeSignalPayload } from '../e2ee/signalPayload';
import type { MessageHandlers, MembershipUpdatedEvent } from '../realtime/realtimeTypes';
import { type FakeEngine, installFakeEngine, nativeHandle } from '../testing/fakeEngine';
import { type FakeGroups, groupCiphertext, installFakeGroups, openFakeSkdm, sealedSkdm } from '../testing/fakeGroupEngine';
import { rejectWith } from '../testing/fakeShell';
import { installMemoryStorage } from '../testing/memoryStorage';
import { GroupMembership, KEY_RETRY_DELAY_MS, KEY_RETRY_LIMIT } from './groupMembership';

const ME = 'a0000000-0000-4000-8000-000000000001';
const BOB = 'b0000000-0000-4000-8000-000000000001';
const CAROL = 'c0000000-0000-4000-8000-000000000001';
const DAVE = 'd0000000-0000-4000-8000-000000000001';
const MALLORY = 'e0000000-0000-4000-8000-000000000001';
const CONV = 'f0000000-0000-4000-8000-000000000001';
const device = (user: string) => `${user.slice(0, 8)}-dev`;
const handle = (user: string) => nativeHandle(user, device(user));
const member = (userId: string, role: 'owner' | 'member' = 'member') => ({ userId, role });
const group = (...users: string[]): Conversation => ({
  id: CONV,
  type: 'group',
  title: 'Crew',
  members: users.map((user, index) => member(user, index === 0 ? 'owner' : 'member')),
});

let serial = 0;
function envelope(sender: string, ciphertext: string, fields: Partial<Envelope> = {}): Envelope {
  serial += 1;
  return {
    id: `e0000000-0000-4000-8000-${String(serial).padStart(12, '0')}`,
    conversationId: CONV,
    senderId: sender,
    senderDeviceId: device(sender),
    recipientDeviceId: 'my-dev',
    ciphertext,
    contentType: 'signal',
    serverTs: new Date(Date.UTC(2026, 11, 16, 10, 0, serial)).toISOString(),
    clientMsgId: `c${String(serial)}`,
    ...fields,
  };
}

const skdmFrom = (sender: string, epoch: number, conversationId = CONV) =>
  envelope(
    sender,
    encodeSignalPayload({ v: 1, kind: 'skdm', conversationId, sealedB64: sealedSkdm(handle(sender), conversationId, sender, epoch) }),
  );
const groupLine = (sender: string, epoch: number, n: number, body: string) =>
  envelope(sender, groupCiphertext(sender, epoch, n, JSON.stringify({ v: 1, type: 'text', body, tsClient: serial * 1000 })), {
    contentType: 'signal_sender_key',
    groupEpoch: epoch,
  });

interface Harness {
  engine: FakeEngine;
  groups: FakeGroups;
  chat: ChatSession;
  membership: GroupMembership;
  handlers: MessageHandlers[];
  sent: Record<string, unknown>[];
  /** The users whose active device the server was asked for. */
  activeDeviceAsked: string[];
  syncs: (string | null)[];
  /** The server's list of conversations; null while it cannot be read. */
  server: { conversations: Conversation[] | null };
  deliver(envelope: Envelope): Promise<void>;
  membershipUpdate(event: Partial<MembershipUpdatedEvent>): Promise<void>;
  /** The connection drops and comes back (frames sent meanwhile are missed). */
  reconnect(): Promise<void>;
  /** Hands a frame to the handlers without waiting for what it starts. */
  dispatch<K extends keyof MessageHandlers>(key: K, ...args: Parameters<NonNullable<MessageHandlers[K]>>): void;
}

async function harness(
  options: {
    conversations?: Conversation[];
    unclean?: boolean;
    sessions?: string[];
    /** Whether the members have published key bundles (a dropped session can be set up again). */
    bundles?: boolean;
    prepare?: (groups: FakeGroups) => void;
  } = {},
): Promise<Harness> {
  const engine = installFakeEngine();
  const groups = installFakeGroups(engine);
  options.prepare?.(groups);
  for (const user of options.sessions ?? [BOB, CAROL, DAVE, MALLORY]) {
    engine.sessions.set(handle(user), { peerUserId: user, peerDeviceId: device(user) });
  }
  const sent: Record<string, unknown>[] = [];
  const syncs: (string | null)[] = [];
  const server: { conversations: Conversation[] | null } = { conversations: options.conversations ?? [group(ME, BOB, CAROL)] };
  let reqs = 0;
  let online = true;
  const connectionListeners = new Set<() => void>();
  const client: ChatClient = {
    isAuthenticated: () => online,
    sendMessage: (input) => {
      const reqId = `req-${String(++reqs)}`;
      sent.push({ op: 'send', ...input, reqId });
      return reqId;
    },
    sendGroupMessage: (input) => {
      const reqId = `req-${String(++reqs)}`;
      sent.push({ op: 'group', ...input, reqId });
      return reqId;
    },
    requestSync: (cursor) => {
      syncs.push(cursor);
      return true;
    },
  };
  const handlers: MessageHandlers[] = [];
  const activeDeviceAsked: string[] = [];
  const sessions = new PairwiseSessions({
    fetchActiveDevice: (_b, _t, userId) => {
      activeDeviceAsked.push(userId);
      return Promise.resolve({ userId, deviceId: device(userId), registrationId: 1 });
    },
    fetchPeerBundle: (_b, _t, userId) =>
      options.bundles === true
        ? Promise.resolve({
            userId,
            deviceId: device(userId),
            bundle: {
              identityKey: 'cGVlcg==',
              registrationId: 1,
              signedPreKey: { keyId: 1, publicKey: 'c3Br', signature: 'c2ln' },
              oneTimePreKey: { keyId: 1, publicKey: 'b3Br' },
            },
          })
        : Promise.reject(new Error('no bundle')),
  });
  const chat = new ChatSession(
    {
      getSnapshot: () => ({
        session: { userId: ME, deviceId: 'my-dev', sessionId: 's', apiBaseUrl: 'http://s' },
        apiBaseUrl: 'http://s',
      }),
      subscribe: () => () => undefined,
      getAccessToken: () => Promise.resolve('tok'),
    },
    {
      getSnapshot: () => ({ authenticated: online, client }),
      subscribe: (listener) => {
        connectionListeners.add(listener);
        return () => connectionListeners.delete(listener);
      },
      registerMessageHandlers: (set) => {
        handlers.push(set);
        return () => undefined;
      },
    },
    {
      sessions,
      listConversations: () => (server.conversations === null ? Promise.reject(new Error('server unreachable')) : Promise.resolve(server.conversations)),
    },
  );
  const membership = new GroupMembership(chat, {
    uncleanBoot: () => Promise.resolve(options.unclean ?? false),
    createGroupConversation: (_b, _t, title, ids) => Promise.resolve({ ...group(ME, ...ids), title }),
    addConversationMember: (_b, _t, _c, who) => {
      const added = 'userId' in who ? who.userId : DAVE;
      const conversation = { ...group(ME, BOB, CAROL, added) };
      return Promise.resolve({ conversation, members: conversation.members });
    },
    leaveConversation: () => Promise.resolve({ deleted: false }),
    listContacts: () => Promise.resolve([]),
  });
  membership.attach();
  chat.attach();
  await vi.advanceTimersByTimeAsync(0);
  // the sign-in catch-up finds nothing waiting
  for (const set of handlers) set.onSyncBatch?.({ envelopes: [], nextCursor: '', hasMore: false });
  await vi.advanceTimersByTimeAsync(0);
  const each = <K extends keyof MessageHandlers>(key: K, ...args: Parameters<NonNullable<MessageHandlers[K]>>) => {
    for (const set of handlers) (set[key] as ((...a: unknown[]) => void) | undefined)?.(...args);
  };
  return {
    engine,
    groups,
    chat,
    membership,
    handlers,
    sent,
    activeDeviceAsked,
    syncs,
    server,
    dispatch: each,
    async reconnect() {
      for (const up of [false, true]) {
        online = up;
        for (const listener of [...connectionListeners]) listener();
        await vi.advanceTimersByTimeAsync(0);
      }
      each('onSyncBatch', { envelopes: [], nextCursor: '', hasMore: false });
      await vi.advanceTimersByTimeAsync(0);
    },
    async deliver(envelope) {
      each('onMessageIncoming', envelope);
      await vi.advanceTimersByTimeAsync(0);
    },
    async membershipUpdate(event) {
      each('onMembershipUpdated', {
        conversationId: CONV,
        members: [],
        addedBy: BOB,
        title: 'Crew',
        deleted: false,
        ...event,
      });
      await vi.advanceTimersByTimeAsync(0);
    },
  };
}

/** The users the own sender key was sent to, in order. */
const keyTargets = (h: Harness) =>
  h.sent.filter((send) => send.op === 'send').map((send) => (send.recipients as { deviceId: string }[])[0]?.deviceId);
const bodies = (h: Harness) => h.chat.history.messagesFor(CONV).map((line) => line.body);

beforeEach(() => {
  vi.useFakeTimers();
  installMemoryStorage();
  serial = 0;
  for (const level of ['info', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('assessment after sign-in', () => {
  it('a group new to this device is created with its members, who all get the key', async () => {
    const h = await harness();
    expect(h.groups.states.get(CONV)?.accepted).toEqual(new Set([ME, BOB, CAROL]));
    expect(keyTargets(h)).toEqual([device(BOB), device(CAROL)]);
    expect(h.membership.getSnapshot().groupCryptoHealth[CONV]).toBe('ok');
  });

  it('after an unclean exit every group needs recovery', async () => {
    const h = await harness({ unclean: true });
    expect(h.membership.getSnapshot().groupCryptoHealth[CONV]).toBe('needs_recovery');
  });

  it('a restored state meets its roster: a member gone is un-accepted, one not accepted waits for confirmation', async () => {
    const h = await harness({
      conversations: [group(ME, BOB, CAROL)],
      prepare: (groups) => {
        groups.states.set(CONV, {
          localUserId: ME,
          epoch: 3,
          own: 4,
          justMinted: false,
          remote: new Map(),
          accepted: new Set([ME, BOB, DAVE]),
        });
      },
    });
    const roster = h.membership.groupRoster(CONV);
    expect(roster?.pendingConfirmUserIds).toEqual([CAROL]);
    expect(h.groups.states.get(CONV)?.accepted).toEqual(new Set([ME, BOB]));
    expect(h.groups.states.get(CONV)?.epoch).toBe(4);
    expect(keyTargets(h)).toEqual([device(BOB)]);
    expect(h.membership.getSnapshot().membershipConfirm).toMatchObject({ userId: CAROL, addedBy: ME });
  });
});

describe('membership updates and confirmation', () => {
  it('a newcomer waits for confirmation and gets no key; confirming starts a new epoch and reaches them', async () => {
    const h = await harness();
    h.sent.length = 0;
    await h.membershipUpdate({ members: [member(ME, 'owner'), member(BOB), member(CAROL), member(DAVE)] });
    expect(h.membership.groupRoster(CONV)?.pendingConfirmUserIds).toEqual([DAVE]);
    expect(h.membership.getSnapshot().membershipConfirm).toMatchObject({ conversationId: CONV, userId: DAVE, addedBy: BOB });
    expect(keyTargets(h)).toEqual([]);
    await h.membership.confirmMembership(CONV, DAVE);
    expect(h.groups.states.get(CONV)?.epoch).toBe(2);
    expect(keyTargets(h)).toEqual([device(BOB), device(CAROL), device(DAVE)]);
    expect(h.membership.getSnapshot().membershipConfirm).toBeNull();
    expect(bodies(h).at(-1)).toBe(`Accepted member ${DAVE.slice(0, 8)}… for group crypto (epoch reset + SKDM)`);
  });

  it('an update without the local user forgets the group, its roster and its lines', async () => {
    const h = await harness();
    await h.membershipUpdate({ members: [member(BOB), member(CAROL)] });
    expect(h.chat.getSnapshot().groups).toEqual([]);
    expect(h.membership.groupRoster(CONV)).toBeNull();
    expect(h.chat.history.messagesFor(CONV)).toEqual([]);
  });

  it('a member removed is un-accepted and gets no later key', async () => {
    const h = await harness();
    h.sent.length = 0;
    await h.membershipUpdate({ members: [member(ME, 'owner'), member(BOB)] });
    expect(h.groups.states.get(CONV)?.accepted.has(CAROL)).toBe(false);
    expect(keyTargets(h)).toEqual([device(BOB)]);
  });

  it('a distribution over sessions it holds asks the server for no active device', async () => {
    const h = await harness();
    h.sent.length = 0;
    h.activeDeviceAsked.length = 0;
    await h.membershipUpdate({ members: [member(ME, 'owner'), member(BOB)] });
    expect(keyTargets(h)).toEqual([device(BOB)]);
    expect(h.activeDeviceAsked).toEqual([]);
  });

  it('after a distribution that sent something, a non-forced one at the same epoch sends nothing', async () => {
    const h = await harness();
    h.sent.length = 0;
    expect(await h.membership.distributeSkdm(CONV, { force: false })).toEqual({ sent: 0, errors: [] });
    expect(h.sent).toEqual([]);
  });
});

describe('a member leaving (here the owner, Bob)', () => {
  const left = { conversationId: CONV, members: [member(ME), member(CAROL)], addedBy: BOB, title: 'Crew', deleted: false };
  const withBobOwner = { conversations: [{ ...group(BOB, ME, CAROL) }] };
  /** Native answers take a while here, as they do through the shell, so the frames overtake the leave's handling. */
  const slowUnaccept = (h: Harness) => {
    h.engine.shell.wrap(
      'crypto_group_unaccept_member',
      (args, answer) =>
        new Promise((resolve) => {
          setTimeout(() => {
            resolve(answer(args));
          }, 50);
        }),
    );
  };

  it.each<[string, (h: Harness) => Promise<void>]>([
    [
      'the leave arrives, then Carol\'s key of the new epoch before the leave was handled',
      async (h) => {
        h.dispatch('onMembershipUpdated', left);
        h.dispatch('onMessageIncoming', skdmFrom(CAROL, 2));
        await vi.advanceTimersByTimeAsync(100);
      },
    ],
    [
      'the leave frame was missed (away); Carol\'s new key arrives after the reconnection',
      async (h) => {
        h.server.conversations = [{ ...group(ME, CAROL) }];
        await h.reconnect();
        await h.deliver(skdmFrom(CAROL, 2));
      },
    ],
    [
      'the leave arrives and a line is sent at once, then Carol\'s new key',
      async (h) => {
        h.dispatch('onMembershipUpdated', left);
        const sending = h.chat.sendGroupText({ conversationId: CONV, body: 'right after' });
        await vi.advanceTimersByTimeAsync(100);
        expect(await sending).toBe(true);
        expect(h.sent.filter((send) => send.op === 'group').at(-1)).toMatchObject({ groupEpoch: 2 });
        await h.deliver(skdmFrom(CAROL, 2));
      },
    ],
  ])('%s: one new epoch, Carol is read, Bob gets no key', async (_name, run) => {
    const h = await harness(withBobOwner);
    await h.deliver(skdmFrom(CAROL, 1));
    slowUnaccept(h);
    h.sent.length = 0;
    await run(h);
    await vi.advanceTimersByTimeAsync(100);
    await h.deliver(groupLine(CAROL, 2, 0, 'carol after bob left'));
    expect(h.groups.states.get(CONV)).toMatchObject({ epoch: 2, accepted: new Set([ME, CAROL]) });
    expect(bodies(h)).toContain('carol after bob left');
    expect(keyTargets(h)).not.toContain(device(BOB));
    expect(keyTargets(h)).toContain(device(CAROL));
    await h.chat.sendGroupText({ conversationId: CONV, body: 'mine after' });
    expect(h.sent.filter((send) => send.op === 'group').at(-1)).toMatchObject({ groupEpoch: 2 });
  });
});

describe('a group line and a leave that arrive close together are handled in their arrival order', () => {
  const carolLeft = { conversationId: CONV, members: [member(ME, 'owner'), member(BOB)], addedBy: CAROL, title: 'Crew', deleted: false };
  const bobLine = (epoch: number, n: number, body: string, clientMsgId: string) =>
    envelope(BOB, groupCiphertext(BOB, epoch, n, JSON.stringify({ v: 1, type: 'text', body, tsClient: 5000 + serial })), {
      contentType: 'signal_sender_key',
      groupEpoch: epoch,
      clientMsgId,
    });
  type Arrival = Envelope | 'leave';

  // Everything of a case reaches the page in one turn, in this order, as frames that follow each
  // other on the socket; Bob's lines are shown once each, and the leave starts one new epoch.
  it.each<[string, () => Arrival[], string[]]>([
    ['a line, then the leave', () => [bobLine(1, 0, 'before the leave', 'b1'), 'leave'], ['before the leave']],
    ['a key, a line, then the leave', () => [skdmFrom(BOB, 1), bobLine(1, 0, 'with its key', 'b1'), 'leave'], ['with its key']],
    [
      'the leave, then a line the server took after it and its copy sent again under the new epoch',
      () => ['leave', bobLine(1, 0, 'taken after the leave', 'b2'), skdmFrom(BOB, 2), bobLine(2, 0, 'taken after the leave', 'b2')],
      ['taken after the leave'],
    ],
    [
      'a line, the leave, a line under the new epoch',
      () => [bobLine(1, 0, 'before', 'b1'), 'leave', skdmFrom(BOB, 2), bobLine(2, 0, 'after', 'b3')],
      ['before', 'after'],
    ],
    [
      'two lines, the leave, a line under the new epoch',
      () => [bobLine(1, 0, 'first', 'b1'), bobLine(1, 1, 'second', 'b2'), 'leave', skdmFrom(BOB, 2), bobLine(2, 0, 'third', 'b3')],
      ['first', 'second', 'third'],
    ],
  ])('%s', async (_name, arrivals, shown) => {
    const h = await harness();
    const steps = arrivals();
    // the page holds Bob's key of epoch 1, unless the case begins with it
    const first = steps[0];
    if (first === 'leave' || first?.contentType !== 'signal') await h.deliver(skdmFrom(BOB, 1));
    h.sent.length = 0;
    for (const step of steps) {
      if (step === 'leave') h.dispatch('onMembershipUpdated', carolLeft);
      else h.dispatch('onMessageIncoming', step);
    }
    // the catch-ups fetch the case's envelopes again: a copy that could not open is tried until its last try
    const envelopes = steps.filter((step) => step !== 'leave');
    for (let i = 0; i < 20; i++) {
      await vi.advanceTimersByTimeAsync(30_000);
      h.dispatch('onSyncBatch', { envelopes, nextCursor: '', hasMore: false });
    }
    await vi.advanceTimersByTimeAsync(30_000);
    const received = h.chat.history.messagesFor(CONV).filter((line) => line.peerUserId === BOB && line.clientMsgId.startsWith('b'));
    expect(received.map((line) => [line.body, line.status])).toEqual(shown.map((body) => [body, 'received']));
    expect(h.groups.states.get(CONV)).toMatchObject({ epoch: 2, accepted: new Set([ME, BOB]) });
    expect(keyTargets(h)).not.toContain(device(CAROL));
  });
});

describe('a sender key the server refused', () => {
  /** The server answers "error" to the newest key sent to Carol; her session is set up again. */
  const refuseLatestKeyToCarol = async (h: Harness) => {
    const send = [...h.sent]
      .reverse()
      .find((one) => one.op === 'send' && (one.recipients as { deviceId: string }[])[0]?.deviceId === device(CAROL));
    expect(send).toBeDefined();
    h.handlers.find((set) => set.onError)?.onError?.(new Error('rate limited'), 'rate_limited', String(send?.reqId));
    await vi.advanceTimersByTimeAsync(0);
  };

  it('makes its target pending again (kept for a restart) and sends it again', async () => {
    const h = await harness({ bundles: true });
    expect(keyTargets(h)).toEqual([device(BOB), device(CAROL)]);
    await refuseLatestKeyToCarol(h);
    expect(h.chat.groupCrypto.pendingTargets(CONV)).toEqual([CAROL]);
    expect(h.membership.getSnapshot().groupCryptoHealth[CONV]).toBe('pending_peers');
    const nextRun = new DistributionLedger();
    nextRun.useAccount(ME);
    expect(nextRun.pendingTargets(CONV)).toEqual([CAROL]);
    h.sent.length = 0;
    await vi.advanceTimersByTimeAsync(KEY_RETRY_DELAY_MS);
    expect(keyTargets(h)).toEqual([device(CAROL)]);
    expect(h.chat.groupCrypto.pendingTargets(CONV)).toEqual([]);
    expect(h.membership.getSnapshot().groupCryptoHealth[CONV]).toBe('ok');
  });

  it('is sent again a few times in a row, then at the next connection', async () => {
    const h = await harness({ bundles: true });
    await refuseLatestKeyToCarol(h);
    h.sent.length = 0;
    for (let round = 0; round < KEY_RETRY_LIMIT + 1; round++) {
      await vi.advanceTimersByTimeAsync(KEY_RETRY_DELAY_MS);
      if (h.sent.length > 0) await refuseLatestKeyToCarol(h);
      h.sent.length = 0;
    }
    await vi.advanceTimersByTimeAsync(KEY_RETRY_DELAY_MS * 4);
    expect(h.sent).toEqual([]);
    expect(h.membership.getSnapshot().pendingSkdmConversations).toContain(CONV);
    await h.reconnect();
    expect(keyTargets(h)).toEqual([device(CAROL)]);
    expect(h.chat.groupCrypto.pendingTargets(CONV)).toEqual([]);
  });
});

describe('inbound group envelopes', () => {
  it('a line sent before its sender\'s key waits and appears once the key arrived (three members)', async () => {
    const h = await harness();
    const early = groupLine(BOB, 1, 0, 'early from bob');
    await h.deliver(early);
    expect(bodies(h)).not.toContain('early from bob');
    const syncsBefore = h.syncs.length;
    await h.deliver(skdmFrom(CAROL, 1));
    await h.deliver(groupLine(CAROL, 1, 0, 'hi from carol'));
    await h.deliver(skdmFrom(BOB, 1));
    await vi.advanceTimersByTimeAsync(10);
    // a key arrived: what waited is fetched again, from before it
    expect(h.syncs.length).toBeGreaterThan(syncsBefore);
    h.handlers.find((set) => set.onSyncBatch)?.onSyncBatch?.({ envelopes: [early], nextCursor: '', hasMore: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(bodies(h)).toEqual(expect.arrayContaining(['hi from carol', 'early from bob']));
  });

  it('the same envelope delivered twice adds one line and no fault', async () => {
    const h = await harness();
    await h.deliver(skdmFrom(BOB, 1));
    const line = groupLine(BOB, 1, 0, 'once');
    await h.deliver(line);
    await h.deliver(line);
    expect(bodies(h).filter((body) => body === 'once')).toHaveLength(1);
    expect(h.groups.states.get(CONV)?.remote.get(BOB)?.n).toBe(1);
  });

  it.each([
    ['a contact outside the group, with a huge epoch', MALLORY, 2 ** 63, CONV],
    ['a member naming another conversation', BOB, 1, 'f0000000-0000-4000-8000-000000000009'],
  ])('a key from %s changes nothing', async (_name, sender, epoch, named) => {
    const h = await harness();
    const before = structuredClone(h.groups.states.get(CONV));
    const opens = h.engine.count('crypto_open_message');
    await h.deliver({ ...skdmFrom(sender, epoch, named), conversationId: CONV });
    expect(h.engine.count('crypto_group_process_skdm_sealed')).toBe(0);
    expect(h.engine.count('crypto_open_message')).toBe(opens + 1);
    expect(h.groups.states.get(CONV)).toEqual(before);
  });

  it('a member pending confirmation: its key and lines are refused and it gets no key until confirmed', async () => {
    const h = await harness();
    await h.membershipUpdate({ members: [member(ME, 'owner'), member(BOB), member(CAROL), member(DAVE)] });
    h.sent.length = 0;
    await h.deliver(skdmFrom(DAVE, 5));
    await h.deliver(groupLine(DAVE, 1, 0, 'let me in'));
    expect(h.groups.states.get(CONV)).toMatchObject({ epoch: 1 });
    expect(h.groups.states.get(CONV)?.remote.has(DAVE)).toBe(false);
    expect(keyTargets(h)).toEqual([]);
    expect(bodies(h)).not.toContain('let me in');
  });

  /** Hands a sync page holding these envelopes to the chat, as the server answers a catch-up. */
  const page = async (h: Harness, envelopes: Envelope[]) => {
    h.dispatch('onSyncBatch', { envelopes, nextCursor: '', hasMore: false });
    await vi.advanceTimersByTimeAsync(0);
  };
  const shownBlocked = (h: Harness) =>
    h.chat.history.messagesFor(CONV).filter((line) => line.status === 'blocked').map((line) => line.body);

  it.each<[string, (h: Harness) => void, string[]]>([
    [
      'the server does not list the sender either: the line shows as undecryptable and the cursor passes it',
      () => undefined,
      ['[undecryptable — group line from someone outside the group]'],
    ],
    [
      'the server\'s list cannot be read: the line waits, unseen, and shows as undecryptable at its last try',
      (h) => {
        h.server.conversations = null;
      },
      ['[undecryptable — group line from someone outside the group]'],
    ],
  ])('a line from someone outside the roster: %s', async (_name, prepare, shownAtEnd) => {
    const h = await harness();
    prepare(h);
    const intruder = groupLine(MALLORY, 1, 0, 'intruder');
    await h.deliver(intruder);
    const firstTry = shownBlocked(h);
    for (let tries = 0; tries < 4; tries++) await page(h, [intruder]);
    expect(bodies(h)).not.toContain('intruder');
    expect(h.engine.count('crypto_group_decrypt')).toBe(0);
    expect(shownBlocked(h)).toEqual(shownAtEnd);
    if (h.server.conversations === null) expect(firstTry).toEqual([]);
    expect(h.chat.currentCursor() ?? '').toContain(intruder.id);
  });

  it('a line at an epoch whose key never comes waits for it, a key arriving meanwhile gives it more tries, and it shows at its last try', async () => {
    const h = await harness();
    const ahead = groupLine(BOB, 2, 0, 'from an epoch never reached');
    await h.deliver(ahead);
    await page(h, [ahead]);
    await page(h, [ahead]);
    await h.deliver(skdmFrom(CAROL, 1));
    for (let tries = 0; tries < 3; tries++) await page(h, [ahead]);
    expect(shownBlocked(h)).toEqual([]);
    expect(h.chat.currentCursor() ?? '').not.toContain(ahead.id);
    await page(h, [ahead]);
    expect(shownBlocked(h)).toEqual([
      '[undecryptable — group epoch mismatch — local group state is behind/ahead of peer (do not remint; need peer SKDM or recovery)]',
    ]);
    expect(h.chat.currentCursor() ?? '').toContain(ahead.id);
  });

  it('a member list pushed to this device alone that leaves Bob out: the line says so, and his lines are never lost unseen', async () => {
    const h = await harness();
    await h.deliver(skdmFrom(BOB, 1));
    await h.deliver(groupLine(BOB, 1, 0, 'before'));
    // the server still lists Bob; only this device hears that he is gone, and that Mallory came
    await h.membershipUpdate({ members: [member(ME, 'owner'), member(CAROL), member(MALLORY)], addedBy: BOB });
    expect(h.groups.states.get(CONV)).toMatchObject({ epoch: 2 });
    expect(bodies(h)).toContain(`Roster updated · 3 members · ${BOB.slice(0, 8)}… left`);

    // his next line (sealed at the epoch he still holds) is held: the server's list, read
    // again, holds him, so he waits for confirmation and the line for a key of his
    const next = groupLine(BOB, 1, 1, 'after the forged list');
    await h.deliver(next);
    expect(h.membership.groupRoster(CONV)?.pendingConfirmUserIds).toContain(BOB);
    // Mallory, whom the server does not list, is no longer offered for confirmation
    expect(h.membership.getSnapshot().membershipConfirm).toMatchObject({ userId: BOB });
    expect(h.membership.groupRoster(CONV)?.pendingConfirmUserIds).toEqual([BOB]);
    expect(shownBlocked(h)).toEqual([]);
    expect(h.chat.currentCursor() ?? '').not.toContain(next.id);
    // no key of his at that epoch can come any more: at its last try it shows, with its reason
    for (let tries = 0; tries < 4; tries++) await page(h, [next]);
    expect(shownBlocked(h)).toEqual([
      '[undecryptable — group epoch mismatch — local group state is behind/ahead of peer (do not remint; need peer SKDM or recovery)]',
    ]);
    expect(h.chat.currentCursor() ?? '').toContain(next.id);
    expect(h.engine.count('local_store_put_message')).toBeGreaterThan(0);
  });

  it("a catch-up page of a member's lines: the first two open one at a time, then a window of them together, in their order, and all show", async () => {
    const h = await harness();
    await h.deliver(skdmFrom(BOB, 1));
    const lines = Array.from({ length: OPEN_AHEAD + 6 }, (_, i) => groupLine(BOB, 1, i, `bob ${String(i)}`));
    // every store answers only when the test lets it
    const waiting: (() => void)[] = [];
    h.engine.shell.wrap(
      'local_store_put_message',
      (args, store) => new Promise((resolve) => waiting.push(() => { resolve(store(args)); })),
    );
    const decrypts = () => h.engine.count('crypto_group_decrypt');
    const before = decrypts();
    await page(h, lines);
    expect(decrypts() - before).toBe(1);
    waiting.shift()?.();
    await vi.advanceTimersByTimeAsync(0);
    // the first line opened to a line: its sender's next lines open together
    expect(decrypts() - before).toBe(1 + OPEN_AHEAD);
    while (waiting.length > 0) {
      waiting.shift()?.();
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(bodies(h).filter((body) => body.startsWith('bob '))).toEqual(lines.map((_, i) => `bob ${String(i)}`));
    expect(h.groups.states.get(CONV)?.remote.get(BOB)?.n).toBe(lines.length);
    expect(shownBlocked(h)).toEqual([]);
  });

  it('a page that stops at a line whose store failed still stores the group lines already opened after it: their openings cannot be answered again', async () => {
    const h = await harness();
    await h.deliver(skdmFrom(BOB, 1));
    const lines = Array.from({ length: 8 }, (_, i) => groupLine(BOB, 1, i, `kept ${String(i)}`));
    const waiting: (() => void)[] = [];
    let puts = 0;
    h.engine.shell.wrap('local_store_put_message', (args, store) => {
      puts += 1;
      const fails = puts === 3;
      return new Promise((resolve) => waiting.push(() => { resolve(fails ? rejectWith('local store error: disk full') : store(args)); }));
    });
    // the openings after the third line answer only once the page has stopped there
    const heldOpenings: (() => void)[] = [];
    let decrypts = 0;
    h.engine.shell.wrap('crypto_group_decrypt', (args, decrypt) => {
      decrypts += 1;
      if (decrypts <= 3) return decrypt(args);
      return new Promise((resolve) => heldOpenings.push(() => { resolve(decrypt(args)); }));
    });
    const release = async (held: (() => void)[]) => {
      while (held.length > 0) {
        held.shift()?.();
        await vi.advanceTimersByTimeAsync(0);
      }
    };
    await page(h, lines);
    await release(waiting);
    expect(heldOpenings.length).toBeGreaterThan(0);
    await release(heldOpenings);
    await release(waiting);
    // the third line's store failed: every line opened is stored and shown but that one
    const shown = bodies(h).filter((body) => body.startsWith('kept '));
    expect(shown).toEqual(lines.map((_, i) => `kept ${String(i)}`).filter((body) => body !== 'kept 2'));
    expect(h.engine.count('crypto_group_decrypt')).toBe(lines.length);
    expect(h.chat.currentCursor() ?? '').not.toContain(lines[2]?.id ?? '-');
  });

});

describe('sending into a group', () => {
  it('a just minted own key reaches the members before the message is sealed', async () => {
    const h = await harness();
    const state = h.groups.states.get(CONV);
    if (state) state.own = null;
    h.sent.length = 0;
    expect(await h.chat.sendGroupText({ conversationId: CONV, body: ' hello ' })).toBe(true);
    const order = h.engine.shell.commandsCalled().filter((cmd) => cmd === 'crypto_group_seal_skdm' || cmd === 'crypto_group_encrypt');
    expect(order).toEqual(['crypto_group_seal_skdm', 'crypto_group_seal_skdm', 'crypto_group_encrypt']);
    expect(h.sent.at(-1)).toMatchObject({ op: 'group', conversationId: CONV, groupEpoch: 1 });
  });

  it('a "recipient device revoked" error on a group send fails the line and drops no session', async () => {
    const h = await harness();
    await h.chat.sendGroupText({ conversationId: CONV, body: 'x' });
    const reqId = `req-${String(h.sent.length)}`;
    h.handlers.find((set) => set.onError)?.onError?.(new Error('recipient device revoked'), 'x', reqId);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.engine.count('crypto_drop_peer_sessions')).toBe(0);
    expect(h.engine.sessions.size).toBe(4);
    expect(h.chat.history.messagesFor(CONV).at(-1)?.status).toBe('failed');
  });
});

describe('the user\'s group actions', () => {
  it('a group whose key reaches nobody stays "pending_peers"', async () => {
    const h = await harness({ conversations: [], sessions: [] });
    const made = await h.membership.createGroupChat(' Trip ', [BOB]);
    expect(made?.title).toBe('Trip');
    expect(h.membership.getSnapshot().groupCryptoHealth[CONV]).toBe('pending_peers');
    expect(bodies(h)).toContain('Group “Trip” created');
  });

  it('adding a member accepts them, starts a new epoch and sends them the key', async () => {
    const h = await harness();
    h.sent.length = 0;
    expect(await h.membership.addMemberToGroup(CONV, { userId: DAVE })).toBe(true);
    expect(h.groups.states.get(CONV)).toMatchObject({ epoch: 2 });
    expect(keyTargets(h)).toEqual([device(BOB), device(CAROL), device(DAVE)]);
    expect(h.membership.groupRoster(CONV)?.pendingConfirmUserIds).toEqual([]);
  });

  it('leaving wipes the local state and forgets the group', async () => {
    const h = await harness();
    expect(await h.membership.leaveGroupChat(CONV)).toBe(true);
    expect(h.groups.states.has(CONV)).toBe(false);
    expect(h.chat.getSnapshot().groups).toEqual([]);
  });
});

describe('a group line sent while the roster changes', () => {
  const text = (b64: string) => new TextDecoder().decode(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
  /** Each key Bob was sent (epoch and first counter) and the line (epoch and counter), in send order. */
  const wire = (h: Harness) =>
    h.sent.flatMap((send) => {
      if (send.op === 'group') {
        const [, , epoch, n] = text(send.ciphertext as string).split('|');
        return [{ what: 'line', epoch: Number(epoch), n: Number(n) }];
      }
      const recipient = (send.recipients as { deviceId: string; ciphertext: string }[])[0];
      if (recipient?.deviceId !== device(BOB)) return [];
      const skdm = openFakeSkdm(decodeSignalPayload(recipient.ciphertext).sealedB64).payload;
      if (skdm === null) throw new Error('a key sent to Bob that the fake engine cannot read');
      return [{ what: 'key', epoch: skdm.groupEpoch, n: skdm.chainN }];
    });

  // The leave (or the add) reaches the page after `ticks` turns of the send's work, from before
  // the line is stored to after it was handed over.
  const interleavings = Array.from({ length: 40 }, (_, ticks) => ticks);

  it.each(interleavings)('a member leaving %i turns after Enter: Bob holds a key that opens the line before it goes', async (ticks) => {
    const h = await harness();
    h.sent.length = 0;
    const sending = h.chat.sendGroupText({ conversationId: CONV, body: 'while Carol leaves' });
    for (let i = 0; i < ticks; i++) await Promise.resolve();
    h.dispatch('onMembershipUpdated', { conversationId: CONV, members: [member(ME, 'owner'), member(BOB)], addedBy: CAROL, title: 'Crew', deleted: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(await sending).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    const order = wire(h);
    const line = order.findIndex((step) => step.what === 'line');
    const { epoch, n } = order[line] ?? { epoch: -1, n: -1 };
    // the line's epoch is 1 (sealed before the leave was known, Bob holds that key) or the new
    // one, whose key went to Bob first with a counter at or below the line's
    if (epoch !== 1) expect(order.slice(0, line).some((step) => step.what === 'key' && step.epoch === epoch && step.n <= n)).toBe(true);
    const carolKeys = h.sent.filter((send) => (send.recipients as { deviceId: string }[] | undefined)?.[0]?.deviceId === device(CAROL));
    expect(carolKeys).toEqual([]);
    expect(h.groups.states.get(CONV)?.epoch).toBe(2);
    // The server took the leave first (its update came before the line's acknowledgement): a line
    // sealed under epoch 1 is sealed again under 2 and sent again, after 2's key.
    await acknowledge(h, h.sent.find((send) => send.op === 'group') as { reqId: string; clientMsgId: string });
    await vi.advanceTimersByTimeAsync(0);
    const after = wire(h);
    const lines = after.flatMap((step, at) => (step.what === 'line' ? [{ ...step, at }] : []));
    expect(lines.map((step) => step.epoch)).toEqual(epoch === 1 ? [1, 2] : [2]);
    const last = lines.at(-1) ?? { at: -1, n: -1, epoch: -1 };
    if (epoch === 1) expect(after.slice(0, last.at).some((step) => step.what === 'key' && step.epoch === 2 && step.n <= last.n)).toBe(true);
  });

  /** Sends a line and answers its group send as the connection got it. */
  const sendLine = async (h: Harness, body: string) => {
    expect(await h.chat.sendGroupText({ conversationId: CONV, body })).toBe(true);
    const send = h.sent.filter((s) => s.op === 'group').at(-1);
    if (send === undefined) throw new Error('no group send');
    return send as { reqId: string; clientMsgId: string };
  };
  const acknowledge = async (h: Harness, send: { reqId: string; clientMsgId: string }) => {
    h.dispatch('onMessageSent', { reqId: send.reqId, envelopeIds: [`env-${send.reqId}`], clientMsgId: send.clientMsgId, serverTs: '2026-12-16T10:00:59.000Z' });
    await vi.advanceTimersByTimeAsync(0);
  };
  const carolReached = (h: Harness) =>
    h.sent.filter((send) => (send.recipients as { deviceId: string }[] | undefined)?.[0]?.deviceId === device(CAROL));

  it('a line the server takes only after a member left is sealed again under the new epoch and sent again after its key, as one line', async () => {
    const h = await harness();
    h.sent.length = 0;
    const first = await sendLine(h, 'taken after Carol left');
    // the server took Carol's leave first: her update comes before the line's acknowledgement
    await h.membershipUpdate({ members: [member(ME, 'owner'), member(BOB)], addedBy: CAROL });
    await acknowledge(h, first);
    await vi.advanceTimersByTimeAsync(0);
    const order = wire(h);
    const lines = order.flatMap((step, at) => (step.what === 'line' ? [{ ...step, at }] : []));
    expect(lines.map((line) => line.epoch)).toEqual([1, 2]);
    const again = lines[1] ?? { at: -1, n: -1 };
    expect(order.slice(0, again.at).some((step) => step.what === 'key' && step.epoch === 2 && step.n <= again.n)).toBe(true);
    expect(h.sent.filter((send) => send.op === 'group').map((send) => send.clientMsgId)).toEqual([first.clientMsgId, first.clientMsgId]);
    expect(carolReached(h)).toEqual([]);
    expect(bodies(h).filter((body) => body === 'taken after Carol left')).toHaveLength(1);
  });

  it('a member whose page started the new epoch first shows the line once: the copy sent again opens, the first never shows', async () => {
    const h = await harness();
    await h.deliver(skdmFrom(BOB, 1));
    await h.membershipUpdate({ members: [member(ME, 'owner'), member(BOB)], addedBy: CAROL });
    const sealedAt = (epoch: number) =>
      envelope(BOB, groupCiphertext(BOB, epoch, 0, JSON.stringify({ v: 1, type: 'text', body: 'sent as Carol left', tsClient: 5000 })), {
        contentType: 'signal_sender_key',
        groupEpoch: epoch,
        clientMsgId: 'bob-line-1',
      });
    const firstCopy = sealedAt(1);
    await h.deliver(firstCopy);
    expect(bodies(h)).not.toContain('sent as Carol left');
    await h.deliver(skdmFrom(BOB, 2));
    await h.deliver(sealedAt(2));
    // the first copy is tried again until its last try
    for (let i = 0; i < 20; i++) {
      h.handlers.find((set) => set.onSyncBatch)?.onSyncBatch?.({ envelopes: [firstCopy], nextCursor: '', hasMore: false });
      await vi.advanceTimersByTimeAsync(30_000);
    }
    const shown = h.chat.history.messagesFor(CONV).filter((line) => line.clientMsgId === 'bob-line-1');
    expect(shown.map((line) => line.body)).toEqual(['sent as Carol left']);
  });

  it('a line the server took before the change, or a change that starts no epoch, sends nothing again', async () => {
    const h = await harness();
    h.sent.length = 0;
    const before = await sendLine(h, 'taken before Carol left');
    await acknowledge(h, before);
    await h.membershipUpdate({ members: [member(ME, 'owner'), member(BOB)], addedBy: CAROL });
    const unchanged = await sendLine(h, 'taken after a new title');
    await h.membershipUpdate({ members: [member(ME, 'owner'), member(BOB)], addedBy: BOB, title: 'New title' });
    await acknowledge(h, unchanged);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.sent.filter((send) => send.op === 'group').map((send) => send.clientMsgId)).toEqual([before.clientMsgId, unchanged.clientMsgId]);
  });

  it("a line whose epoch's key cannot be handed out is not sent, and fails saying so", async () => {
    const h = await harness();
    h.engine.shell.answer('crypto_group_create_skdm_for_targets', rejectWith('local store error: disk full'));
    await h.membershipUpdate({ members: [member(ME, 'owner'), member(BOB)] });
    h.sent.length = 0;
    expect(await h.chat.sendGroupText({ conversationId: CONV, body: 'nobody holds this key' })).toBe(false);
    expect(h.sent.filter((send) => send.op === 'group')).toEqual([]);
    expect(h.chat.history.messagesFor(CONV).find((line) => line.body === 'nobody holds this key')?.status).toBe('failed');
    expect(h.chat.getSnapshot().sendError).toBe('GROUP_ENCRYPT: the group key did not reach the members (local store error: disk full)');
  });

  it.each(interleavings)('a member added %i turns after Enter: the others hold a key that opens the line before it goes', async (ticks) => {
    const h = await harness();
    h.sent.length = 0;
    const sending = h.chat.sendGroupText({ conversationId: CONV, body: 'while Dave comes' });
    for (let i = 0; i < ticks; i++) await Promise.resolve();
    const adding = h.membership.addMemberToGroup(CONV, { userId: DAVE });
    expect(await sending).toBe(true);
    expect(await adding).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    const order = wire(h);
    const line = order.findIndex((step) => step.what === 'line');
    const { epoch, n } = order[line] ?? { epoch: -1, n: -1 };
    if (epoch !== 1) expect(order.slice(0, line).some((step) => step.what === 'key' && step.epoch === epoch && step.n <= n)).toBe(true);
  });
});
