import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  AuthFrame,
  MessageSendFrame,
  PresenceSetFrame,
  SyncRequestFrame,
} from '../contract/serverContract';
import { backoffDelay } from './backoff';
import { RealtimeClient, type RealtimeClientOptions, type SocketLike } from './RealtimeClient';
import { TICKET_REFUSED_REVOKED, ticketRefusal } from './ticketRefusal';
import { wsUrlFor } from './wsUrl';

const USER = '11111111-1111-4111-8111-111111111111';
const DEVICE = '22222222-2222-4222-8222-222222222222';
const CONV = '33333333-3333-4333-8333-333333333333';

class FakeSocket implements SocketLike {
  readyState = 0;
  sent: unknown[] = [];
  closed: [number | undefined, string | undefined] | null = null;
  onopen: ((event: unknown) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;

  constructor(readonly url: string) {}

  send(data: string) {
    this.sent.push(JSON.parse(data));
  }

  close(code?: number, reason?: string) {
    this.closed = [code, reason];
    this.readyState = 3;
  }

  open() {
    this.readyState = 1;
    this.onopen?.({});
  }

  receive(frame: unknown) {
    this.onmessage?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) });
  }

  drop() {
    this.readyState = 3;
    this.onclose?.({});
  }
}

interface Harness {
  client: RealtimeClient;
  sockets: FakeSocket[];
  events: unknown[][];
  tickets: { url: string; token: string }[];
}

function harness(overrides: Partial<RealtimeClientOptions> = {}, ticket = { status: 200, body: '{"ticket":"t1","expiresIn":30}' }): Harness {
  const sockets: FakeSocket[] = [];
  const events: unknown[][] = [];
  const tickets: { url: string; token: string }[] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) =>
      events.push([name, ...args.map((arg) => (arg instanceof Error ? arg.message : arg))]);
  const client = new RealtimeClient({
    apiBaseUrl: 'http://127.0.0.1:3000/',
    getAccessToken: () => Promise.resolve('tok'),
    backoffCapMs: 15_000,
    random: () => 0,
    createSocket: (url) => {
      const socket = new FakeSocket(url);
      sockets.push(socket);
      return socket;
    },
    fetchTicket: (url, token) => {
      tickets.push({ url, token });
      return Promise.resolve(ticket);
    },
    onConnectionChange: record('connection'),
    onAuthenticatedChange: record('authenticated'),
    onSessionInvalid: record('invalid'),
    onPresence: record('presence'),
    onMessageIncoming: record('incoming'),
    onMessageSent: record('sent'),
    onSyncBatch: record('batch'),
    onMembershipUpdated: record('membership'),
    onProfileUpdated: record('profile'),
    onError: record('error'),
    onDisconnected: record('disconnected'),
    ...overrides,
  });
  return { client, sockets, events, tickets };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

async function authenticated(h: Harness): Promise<FakeSocket> {
  h.client.start();
  await flush();
  const socket = h.sockets.at(-1);
  if (!socket) throw new Error('no socket');
  socket.open();
  socket.receive({ op: 'auth.ok', userId: USER, deviceId: DEVICE });
  return socket;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('socket address', () => {
  it.each([
    ['https://chat.example:8443', 'wss://chat.example:8443/v1/ws'],
    ['http://127.0.0.1:3000/', 'ws://127.0.0.1:3000/v1/ws'],
    ['HTTP://host', 'HTTP://host/v1/ws'],
    ['tessarin://app', 'tessarin://app/v1/ws'],
  ])('%s connects to %s', (base, url) => {
    expect(wsUrlFor(base)).toBe(url);
  });
});

describe('ticket refusal', () => {
  it.each([
    ['{"code":"device_revoked","message":"whatever"}', 'device_revoked', TICKET_REFUSED_REVOKED],
    ['', 'unauthorized', TICKET_REFUSED_REVOKED],
    ['{"code":"unauthorized","message":"Account locked"}', 'unauthorized', 'Account locked'],
    ['{"code":"x","message":"Session expired"}', 'x', TICKET_REFUSED_REVOKED],
    ['not json', 'unauthorized', TICKET_REFUSED_REVOKED],
  ])('%s gives %s: %s', (body, code, message) => {
    expect(ticketRefusal(body)).toEqual({ code, message });
  });
});

describe('back-off', () => {
  it('doubles from 0.5 s up to the cap, plus at most 0.2 s', () => {
    expect([0, 1, 2, 3, 4, 5, 6, 7].map((attempt) => backoffDelay(attempt, 15_000, () => 0))).toEqual([
      500, 1000, 2000, 4000, 8000, 15_000, 15_000, 15_000,
    ]);
    expect(backoffDelay(0, 15_000, () => 0.999)).toBeCloseTo(699.8);
  });
});

describe('RealtimeClient', () => {
  it('fetches a ticket, opens the socket, authenticates with the ticket and announces the local status', async () => {
    const h = harness();
    h.client.setLocalStatus('busy');
    const socket = await authenticated(h);
    expect(h.tickets).toEqual([{ url: 'http://127.0.0.1:3000/v1/ws/ticket', token: 'tok' }]);
    expect(socket.url).toBe('ws://127.0.0.1:3000/v1/ws');
    expect(AuthFrame.safeParse(socket.sent[0]).success).toBe(true);
    expect(socket.sent[0]).toMatchObject({ op: 'auth', ticket: 't1' });
    expect(socket.sent[1]).toEqual({ op: 'presence.set', status: 'busy' });
    expect(PresenceSetFrame.safeParse(socket.sent[1]).success).toBe(true);
    expect(h.events.slice(0, 3)).toEqual([['connection', 'connecting'], ['connection', 'open'], ['authenticated', true]]);
    expect(h.client.isAuthenticated()).toBe(true);
    expect(h.client.authenticatedUserId()).toBe(USER);
  });

  it('sends nothing before "auth.ok", then closed-record frames with fresh request ids', async () => {
    const h = harness();
    h.client.start();
    await flush();
    const socket = h.sockets[0] as FakeSocket;
    socket.open();
    const recipients = [{ deviceId: DEVICE, ciphertext: 'AQID' }];
    expect(h.client.sendMessage({ conversationId: CONV, clientMsgId: 'c1', recipients })).toBeNull();
    expect(h.client.requestSync(null)).toBe(false);
    h.client.setLocalStatus('away');
    expect(socket.sent).toHaveLength(1);
    socket.receive({ op: 'auth.ok', userId: USER, deviceId: DEVICE });
    expect(socket.sent[1]).toEqual({ op: 'presence.set', status: 'away' });
    const reqId = h.client.sendMessage({ conversationId: CONV, clientMsgId: 'c1', recipients });
    expect(reqId).toMatch(/^send-\d+-[0-9a-z]{1,6}$/);
    expect(MessageSendFrame.parse(socket.sent[2])).toMatchObject({ reqId, contentType: 'signal' });
    expect(h.client.requestSync('2026-01-01T00:00:00.000Z_' + DEVICE)).toBe(true);
    expect(SyncRequestFrame.parse(socket.sent[3])).toMatchObject({ limit: 100 });
    expect(h.client.sendGroupMessage({ conversationId: CONV, clientMsgId: 'g', groupEpoch: 2, ciphertext: 'AQID' })).toMatch(/^gsend-/);
  });

  it.each([
    [{ op: 'presence', userId: USER, status: 'away' }, ['presence', USER, 'away']],
    [{ op: 'message.sent', reqId: 'r', envelopeIds: [DEVICE], clientMsgId: 'c', serverTs: 'T', extra: 1 }, ['sent', { reqId: 'r', envelopeIds: [DEVICE], clientMsgId: 'c', serverTs: 'T' }]],
    [{ op: 'sync.batch', envelopes: [], nextCursor: 'n', hasMore: false }, ['batch', { envelopes: [], nextCursor: 'n', hasMore: false }]],
    [{ op: 'membership.updated', conversationId: CONV, members: [], addedBy: USER }, ['membership', { conversationId: CONV, members: [], addedBy: USER, title: null, deleted: false }]],
    [{ op: 'membership.updated', conversationId: CONV, members: [], addedBy: USER, title: 'T', deleted: 'yes' }, ['membership', { conversationId: CONV, members: [], addedBy: USER, title: 'T', deleted: false }]],
    [{ op: 'profile.updated', userId: USER, statusMessage: 'hi' }, ['profile', { userId: USER, statusMessage: 'hi' }]],
    [{ op: 'profile.updated', userId: USER, avatarBlobId: null }, ['profile', { userId: USER, avatarBlobId: null }]],
    [{ op: 'error', code: 'rate_limited', reqId: 'r9' }, ['error', 'rate_limited', 'rate_limited', 'r9']],
    [{ op: 'error' }, ['error', 'ws error', undefined, undefined]],
    [{ op: 'error', code: 'c', message: 'm' }, ['error', 'm', 'c', undefined]],
  ])('dispatches %j', async (frame, event) => {
    const h = harness();
    const socket = await authenticated(h);
    h.events.length = 0;
    socket.receive(frame);
    expect(h.events).toEqual([event]);
  });

  it('ignores "typing" and unknown frames, and reports text that is not JSON while staying open', async () => {
    const h = harness();
    const socket = await authenticated(h);
    h.events.length = 0;
    socket.receive({ op: 'typing', conversationId: CONV, userId: USER, isTyping: true });
    socket.receive({ op: 'something.new' });
    socket.receive('{nope');
    expect(h.events).toHaveLength(1);
    expect(h.events[0]?.[0]).toBe('error');
    expect(socket.closed).toBeNull();
  });

  it('reports a failing callback as an error and keeps dispatching', async () => {
    const h = harness({
      onPresence: () => {
        throw new Error('handler broke');
      },
    });
    const socket = await authenticated(h);
    h.events.length = 0;
    socket.receive({ op: 'presence', userId: USER, status: 'away' });
    socket.receive({ op: 'message.incoming', message: { id: 'e' } });
    expect(h.events).toEqual([['error', 'handler broke', undefined, undefined], ['incoming', { id: 'e' }]]);
  });

  it('reconnects after a failed ticket with the back-off sequence and resets it when a socket opens', async () => {
    const h = harness({}, { status: 500, body: '' });
    h.client.start();
    await flush();
    const waits: number[] = [];
    for (let i = 0; i < 7; i++) {
      const before = h.tickets.length;
      let waited = 0;
      while (h.tickets.length === before) {
        await vi.advanceTimersByTimeAsync(100);
        waited += 100;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([500, 1000, 2000, 4000, 8000, 15_000, 15_000]);
    expect(h.events.filter((e) => e[0] === 'error')[0]).toEqual(['error', 'WS ticket failed: HTTP 500', undefined, undefined]);
    h.client.stop();
  });

  it('after an open then a close before "auth.ok", waits about 0.5 s again', async () => {
    const h = harness();
    h.client.start();
    await flush();
    (h.sockets[0] as FakeSocket).open();
    (h.sockets[0] as FakeSocket).drop();
    expect(h.events).toContainEqual(['connection', 'closed']);
    expect(h.events).toContainEqual(['disconnected']);
    await vi.advanceTimersByTimeAsync(499);
    expect(h.tickets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.tickets).toHaveLength(2);
    h.client.stop();
  });

  it('gives up on a socket that does not open within 10 s with one error and exactly one reconnect', async () => {
    const h = harness();
    h.client.start();
    await flush();
    await vi.advanceTimersByTimeAsync(10_000);
    const socket = h.sockets[0] as FakeSocket;
    expect(socket.closed).toEqual([1000, 'client_stop']);
    socket.drop();
    expect(h.events.filter((e) => e[0] === 'error')).toEqual([['error', 'WS open timeout', undefined, undefined]]);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.tickets).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(h.tickets).toHaveLength(2 + (h.sockets.length - 2));
    h.client.stop();
  });

  it.each([
    [401, '{"code":"device_revoked","message":"x"}', { code: 'device_revoked', message: TICKET_REFUSED_REVOKED }],
    [403, '{"code":"forbidden","message":"Account locked"}', { code: 'forbidden', message: 'Account locked' }],
  ])('a ticket refused with %i stops for good and reports the session invalid', async (status, body, event) => {
    const h = harness({}, { status, body });
    h.client.start();
    await flush();
    expect(h.events).toContainEqual(['invalid', event]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.tickets).toHaveLength(1);
    expect(h.sockets).toHaveLength(0);
  });

  it('fails an attempt without a token, and reads the token afresh at every attempt', async () => {
    let asked = 0;
    const h = harness({ getAccessToken: () => Promise.resolve(asked++ === 0 ? null : 'second') });
    h.client.start();
    await flush();
    expect(h.events).toContainEqual(['error', 'No access token for WS ticket', undefined, undefined]);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.tickets).toEqual([{ url: 'http://127.0.0.1:3000/v1/ws/ticket', token: 'second' }]);
    h.client.stop();
  });

  it('stop closes with 1000 "client_stop", clears the authentication and never reconnects', async () => {
    const h = harness();
    const socket = await authenticated(h);
    h.client.stop();
    expect(socket.closed).toEqual([1000, 'client_stop']);
    socket.drop();
    expect(h.client.isAuthenticated()).toBe(false);
    expect(h.events).toContainEqual(['authenticated', false]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.tickets).toHaveLength(1);
  });

  it('a client stopped while its ticket is on the way opens no socket', async () => {
    let answer: (value: { status: number; body: string }) => void = () => undefined;
    const h = harness({
      fetchTicket: () =>
        new Promise((resolve) => {
          answer = resolve;
        }),
    });
    h.client.start();
    await flush();
    h.client.stop();
    answer({ status: 200, body: '{"ticket":"t"}' });
    await flush();
    expect(h.sockets).toHaveLength(0);
  });
});
