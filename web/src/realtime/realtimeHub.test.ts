import { describe, expect, it, vi } from 'vitest';

import type { RealtimeClient, RealtimeClientOptions } from './RealtimeClient';
import { PRESENCE_FLUSH_MS, type RealtimeAuthPort, RealtimeHub } from './realtimeHub';

interface FakeClient {
  options: RealtimeClientOptions;
  started: number;
  stopped: number;
  statuses: string[];
}

function setUp() {
  type Snapshot = ReturnType<RealtimeAuthPort['getSnapshot']>;
  let snapshot: Snapshot = { session: null, apiBaseUrl: 'http://s' };
  const listeners = new Set<() => void>();
  const forced: (string | undefined)[] = [];
  const auth: RealtimeAuthPort = {
    getSnapshot: () => snapshot,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getAccessToken: () => Promise.resolve('tok'),
    forceSessionInvalid: (message) => {
      forced.push(message);
      return Promise.resolve();
    },
  };
  const clients: FakeClient[] = [];
  const hub = new RealtimeHub(auth, (options) => {
    const fake: FakeClient = { options, started: 0, stopped: 0, statuses: [] };
    clients.push(fake);
    return {
      start: () => {
        fake.started++;
      },
      stop: () => {
        fake.stopped++;
      },
      setLocalStatus: (status: string) => void fake.statuses.push(status),
    } as unknown as RealtimeClient;
  });
  const setSession = (session: Snapshot['session'], apiBaseUrl = 'http://s') => {
    snapshot = { session, apiBaseUrl };
    for (const listener of [...listeners]) listener();
  };
  /** Attaches the hub and signs session s1 in; answers the options its client was made with. */
  const signIn = () => {
    hub.attach();
    setSession(session('s1'));
    return clients[0]?.options as RealtimeClientOptions;
  };
  return { hub, clients, setSession, signIn, forced };
}

const session = (sessionId: string, extra: Record<string, unknown> = {}) => ({
  userId: 'u1',
  deviceId: 'd1',
  sessionId,
  accessToken: 'a',
  ...extra,
});

describe('RealtimeHub', () => {
  it('makes one client per signed-in identity and keeps it across a token refresh', () => {
    const { hub, clients, setSession } = setUp();
    hub.attach();
    expect(clients).toHaveLength(0);
    setSession(session('s1'));
    expect(clients).toHaveLength(1);
    expect(clients[0]?.started).toBe(1);
    expect(clients[0]?.options.backoffCapMs).toBe(15_000);
    setSession(session('s1', { accessToken: 'refreshed' }));
    expect(clients).toHaveLength(1);
    setSession(session('s2'));
    expect(clients).toHaveLength(2);
    expect(clients[0]?.stopped).toBe(1);
    setSession(session('s2'), 'http://other');
    expect(clients).toHaveLength(3);
    setSession(null);
    expect(clients[2]?.stopped).toBe(1);
    expect(hub.getSnapshot()).toMatchObject({ client: null, connection: 'closed', authenticated: false });
  });

  it('empties the presence map at every authentication, before the server reports who is online', () => {
    vi.useFakeTimers();
    const { hub, signIn } = setUp();
    const options = signIn();
    options.onAuthenticatedChange?.(true);
    options.onPresence?.('peer-a', 'available');
    options.onPresence?.('peer-b', 'busy');
    vi.advanceTimersByTime(PRESENCE_FLUSH_MS);
    expect(hub.getSnapshot().peerPresence).toEqual({ 'peer-a': 'available', 'peer-b': 'busy' });
    options.onPresence?.('peer-a', 'away');
    options.onConnectionChange?.('closed');
    expect(hub.getSnapshot().authenticated).toBe(false);
    options.onAuthenticatedChange?.(true);
    options.onPresence?.('peer-b', 'away');
    vi.advanceTimersByTime(PRESENCE_FLUSH_MS);
    expect(hub.getSnapshot().peerPresence).toEqual({ 'peer-b': 'away' });
    vi.useRealTimers();
  });

  it('publishes a burst of presence frames once, with the last status of each peer', () => {
    vi.useFakeTimers();
    const { hub, signIn } = setUp();
    const options = signIn();
    options.onAuthenticatedChange?.(true);
    let published = 0;
    hub.subscribe(() => {
      published++;
    });
    const statuses = ['available', 'away', 'busy', 'offline'] as const;
    for (let i = 0; i < 1_000; i++) options.onPresence?.(`peer-${String(i % 3)}`, statuses[i % 4] ?? 'offline');
    expect(published).toBe(0);
    vi.advanceTimersByTime(PRESENCE_FLUSH_MS);
    expect(published).toBe(1);
    expect(hub.getSnapshot().peerPresence).toEqual({ 'peer-0': 'offline', 'peer-1': 'away', 'peer-2': 'busy' });
    vi.useRealTimers();
  });

  it('fans frames out to the handler sets in registration order, and an unregistered set hears nothing', () => {
    const { hub, signIn } = setUp();
    const heard: string[] = [];
    hub.registerMessageHandlers({ onMessageSent: () => heard.push('first') });
    const remove = hub.registerMessageHandlers({ onMessageSent: () => heard.push('second') });
    hub.registerCallHandlers({ onCallInvite: () => heard.push('call') });
    const options = signIn();
    options.onMessageSent?.({ reqId: 'r', envelopeIds: [], clientMsgId: 'c', serverTs: '' });
    remove();
    options.onMessageSent?.({ reqId: 'r', envelopeIds: [], clientMsgId: 'c', serverTs: '' });
    options.onCallInvite?.({} as never);
    expect(heard).toEqual(['first', 'second', 'first', 'call']);
  });

  it('passes the local status to the current client and signs out when the ticket is refused', () => {
    const { hub, clients, setSession, forced } = setUp();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    hub.setLocalStatus('away');
    hub.attach();
    setSession(session('s1'));
    hub.setLocalStatus('busy');
    expect(clients[0]?.statuses).toEqual(['away', 'busy']);
    clients[0]?.options.onSessionInvalid?.({ code: 'device_revoked', message: 'gone' });
    expect(forced).toEqual(['gone']);
    expect(warn).toHaveBeenCalledWith('[tessarin] session invalid — forcing local sign-out', 'device_revoked');
    warn.mockRestore();
  });
});
