import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CallJoin, CallRecord, PeerPresenceStatus } from '../contract/serverContract';
import { CallController, type CallMediaApi, type CallSessions } from './callController';
import { CallKeyStore } from './callKeyStore';
import { KeyDeliveries } from './keyDelivery';
import type { CallMediaConnectParams, CallMediaSession } from './mediaBackend';

const ME = 'me000000-0000-4000-8000-000000000000';
const BOB = 'b0b00000-0000-4000-8000-000000000000';
const EVE = 'e7e00000-0000-4000-8000-000000000000';
const CAROL = 'ca001000-0000-4000-8000-000000000000';
const CONV = 'c0000000-0000-4000-8000-000000000001';
const KEY = 'K'.repeat(43) + '=';
const OTHER_KEY = 'X'.repeat(43) + '=';

function record(id: string, patch: Partial<CallRecord> = {}): CallRecord {
  return { id, conversationId: CONV, createdBy: BOB, media: 'audio', status: 'ringing', roomName: `room-${id}`, ...patch };
}

function join(id: string, patch: Partial<CallRecord> = {}): CallJoin {
  return { call: record(id, { createdBy: ME, ...patch }), token: `tok-${id}`, livekitUrl: 'ws://room.test' };
}

interface FakeMedia extends CallMediaSession {
  disconnected: number;
}

function fakeSession(e2ee: boolean): FakeMedia {
  let muted = false;
  const session: FakeMedia = {
    backend: 'native',
    nativeHandle: 'sess_1',
    disconnected: 0,
    setMuted: (next) => {
      muted = next;
      return Promise.resolve();
    },
    isMuted: () => muted,
    disconnect: () => {
      session.disconnected += 1;
      return Promise.resolve();
    },
    isE2EEEnabled: () => e2ee,
    getParticipants: () => [
      { identity: ME, label: 'You', isLocal: true, isSpeaking: false, isMuted: false, connectionQuality: 'unknown' },
    ],
  };
  return session;
}

/** A controller over fakes; every outside call is written to `events` in order. */
function harness(options: { e2ee?: boolean; sendFails?: Set<string>; callsEnabled?: boolean; openFails?: string } = {}) {
  const events: string[] = [];
  const keyStore = new CallKeyStore();
  let nextCall = 1;
  let nextReq = 1;
  const sent: { reqId: string; clientMsgId: string; peer: string }[] = [];
  const sessionsOpened: FakeMedia[] = [];
  let holdMedia: { resolve: () => void } | null = null;
  let mediaGate: Promise<void> | null = null;
  const api = {
    getServerConfig: vi.fn(() =>
      Promise.resolve({
        featureFlags: { group_chats: true, calls_enabled: options.callsEnabled ?? true, calls_e2ee: true, server_unfurl: false },
      }),
    ),
    createCall: vi.fn(() => {
      const id = `call-${String(nextCall++)}`;
      events.push(`create ${id}`);
      return Promise.resolve(join(id));
    }),
    acceptCall: vi.fn((_base: string, _token: string, callId: string) => {
      events.push(`accept ${callId}`);
      return Promise.resolve(join(callId, { createdBy: BOB }));
    }),
    endCall: vi.fn((_base: string, _token: string, callId: string) => {
      events.push(`end ${callId}`);
      return Promise.resolve(null);
    }),
  };
  const media: CallMediaApi = {
    chooseCallBackend: () => Promise.resolve({ allow: true, useE2ee: true, backend: 'native' }),
    openCallMedia: async (params: CallMediaConnectParams) => {
      events.push(`open ${params.callId} key=${params.roomKeyB64 === KEY ? 'KEY' : String(params.roomKeyB64)}`);
      if (mediaGate) await mediaGate;
      if (options.openFails !== undefined) throw new Error(options.openFails);
      const session = fakeSession(options.e2ee ?? true);
      const disconnect = session.disconnect.bind(session);
      session.disconnect = () => {
        events.push(`media-disconnect ${params.callId}`);
        return disconnect();
      };
      sessionsOpened.push(session);
      return session;
    },
    refreshNativeParticipants: () => Promise.resolve([]),
    callKeyInstall: () => Promise.resolve(),
    callKeyClear: (callId) => {
      events.push(`key-clear ${String(callId)}`);
      return Promise.resolve();
    },
    callSessionDisconnect: () => {
      events.push('session-disconnect');
      return Promise.resolve();
    },
  };
  const sessions: CallSessions = {
    getOutboundSession: () => Promise.resolve({}),
    isPeerConfirmed: () => true,
    forcePeerRekey: () => Promise.resolve(),
    markPrekeySealed: () => undefined,
    markPrekeyAcked: () => undefined,
    dropPeerSession: () => Promise.resolve(),
    sealCallKey: (target) =>
      Promise.resolve({
        wireCiphertext: 'sealed',
        peerUserId: target.peerUserId,
        peerDeviceId: `dev-${target.peerUserId}`,
        clientMsgId: target.clientMsgId,
        tsClient: 0,
        plaintextBody: '',
        usedPrekey: false,
      }),
  };
  let msg = 1;
  const deliveries = new KeyDeliveries(() => `cm-${String(msg++)}`);
  const client = {
    isAuthenticated: () => true,
    sendMessage: (input: { clientMsgId: string; recipients: { deviceId: string }[] }) => {
      const peer = input.recipients[0]?.deviceId.slice(4) ?? '';
      if (options.sendFails?.has(peer)) return null;
      const reqId = `req-${String(nextReq++)}`;
      sent.push({ reqId, clientMsgId: input.clientMsgId, peer });
      return reqId;
    },
  };
  const logs: string[] = [];
  const controller = new CallController({
    api,
    media,
    keyStore,
    deliveries,
    generateRoomKey: () => ({ roomKeyB64: KEY }),
    console: { info: (line: string) => logs.push(line), warn: (line: string) => logs.push(line) },
  });
  controller.attach();
  const syncs = { count: 0 };
  controller.setEnvironment({
    userId: ME,
    apiBaseUrl: 'http://server.test',
    getAccessToken: () => Promise.resolve('access'),
    client,
    authenticated: true,
    requestCatchUpSync: () => {
      syncs.count += 1;
    },
    sessions,
  });
  const ackAll = () => {
    for (const entry of sent.splice(0)) controller.onMessageSent({ reqId: entry.reqId, clientMsgId: entry.clientMsgId, envelopeIds: [], serverTs: '' });
  };
  return {
    controller,
    api,
    media,
    events,
    keyStore,
    sent,
    logs,
    syncs,
    sessionsOpened,
    ackAll,
    state: () => controller.getSnapshot(),
    holdMedia: () => {
      mediaGate = new Promise<void>((resolve) => {
        holdMedia = { resolve };
      });
      return () => {
        holdMedia?.resolve();
      };
    },
    endCalls: () => events.filter((line) => line.startsWith('end ')),
  };
}

type Harness = ReturnType<typeof harness>;

const flush = () => vi.advanceTimersByTimeAsync(0);

/** A direct call to Bob started, its set-up waiting for the key's acknowledgement. */
async function ringBob(h: Harness) {
  void h.controller.startCall({ conversationId: CONV, peerUserId: BOB });
  await flush();
}

/** A direct call from this side, up to the point where the peer answered. */
async function callBobActive(h: Harness) {
  void h.controller.startCall({ conversationId: CONV, peerUserId: BOB, peerLabel: 'Bob' });
  await flush();
  h.ackAll();
  await flush();
  h.controller.onCallUpdate(record('call-1', { createdBy: ME, status: 'active' }));
  await flush();
}

/** An invite from Bob with its key, accepted. */
async function acceptFromBob(h: Harness, patch: Partial<CallRecord> = {}) {
  h.keyStore.install('in-1', KEY, BOB);
  h.controller.onCallInvite(record('in-1', patch));
  void h.controller.acceptIncoming();
  await flush();
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('starting a call', () => {
  it('rings, shows the call id only once the key is acknowledged, then connects on the answer', async () => {
    const h = harness({ e2ee: true });
    void h.controller.startCall({ conversationId: CONV, peerUserId: BOB, peerLabel: 'Bob' });
    await flush();
    expect(h.state()).toMatchObject({ phase: 'outgoing', callId: null, role: 'caller', peerLabel: 'Bob', memberUserIds: [BOB] });
    expect(h.sent).toHaveLength(1);
    h.ackAll();
    await flush();
    expect(h.state()).toMatchObject({ phase: 'outgoing', callId: 'call-1' });
    h.controller.onCallUpdate(record('call-1', { createdBy: ME, status: 'active' }));
    await flush();
    expect(h.state()).toMatchObject({ phase: 'active', callId: 'call-1', e2eeActive: true, connectedAt: 1_000_000 });
    expect(h.events).toContain('open call-1 key=KEY');
  });

  it('marks E2EE only when the media session reports it, not because it was asked for', async () => {
    const h = harness({ e2ee: false });
    await callBobActive(h);
    expect(h.state()).toMatchObject({ phase: 'active', e2eeActive: false });
  });

  it.each<[string, Partial<Parameters<typeof harness>[0]>, (h: Harness) => void, Record<string, unknown>]>([
    ['disabled calls', { callsEnabled: false }, () => undefined, { phase: 'error', error: 'Voice calls are disabled on this server' }],
    [
      'a socket that is not authenticated',
      {},
      (h) => {
        h.controller.setEnvironment({ ...envOf(h), authenticated: false });
      },
      { phase: 'error', error: 'Not connected — wait for WebSocket auth' },
    ],
  ])('stops at the guard for %s', async (_name, options, prepare, expected) => {
    const h = harness(options);
    prepare(h);
    await h.controller.startCall({ conversationId: CONV, peerUserId: BOB });
    expect(h.state()).toMatchObject(expected);
    expect(h.api.createCall).not.toHaveBeenCalled();
  });

  it('refuses a second start while outgoing and keeps the phase', async () => {
    const h = harness();
    await ringBob(h);
    await h.controller.startCall({ conversationId: CONV, peerUserId: CAROL });
    expect(h.state()).toMatchObject({ phase: 'outgoing', peerUserId: BOB, error: 'Already in a call' });
  });

  it('a Cancel before the key acknowledgement ends the created call and the late set-up leaves the state alone', async () => {
    const h = harness();
    await ringBob(h);
    h.controller.endActive();
    await flush();
    expect(h.state()).toMatchObject({ phase: 'idle', role: null, callId: null });
    expect(h.endCalls()).toEqual(['end call-1']);
    h.ackAll();
    await flush();
    expect(h.state()).toMatchObject({ phase: 'idle', role: null });
    expect(h.endCalls()).toEqual(['end call-1']);
    expect(h.api.endCall.mock.calls.every((args) => typeof args[2] === 'string' && args[2] !== '')).toBe(true);
  });

  it('an invite during the set-up replaces it: the set-up ends its own call and does not overwrite the invite', async () => {
    const h = harness();
    await ringBob(h);
    h.controller.onCallInvite(record('in-1', { createdBy: CAROL }));
    expect(h.state()).toMatchObject({ phase: 'incoming', callId: 'in-1', role: 'callee' });
    h.ackAll();
    await flush();
    expect(h.state()).toMatchObject({ phase: 'incoming', callId: 'in-1' });
    expect(h.endCalls()).toEqual(['end call-1']);
  });

  it('an "ended" update for another call does not end a set-up that is still running', async () => {
    const h = harness();
    await ringBob(h);
    h.controller.onCallUpdate(record('stale', { status: 'ended' }));
    expect(h.state().phase).toBe('outgoing');
    h.controller.onCallUpdate(record('call-1', { createdBy: ME, status: 'busy' }));
    await flush();
    expect(h.state().phase).toBe('idle');
    expect(h.keyStore.has('call-1')).toBe(false);
    h.ackAll();
    await flush();
    expect(h.state().phase).toBe('idle');
    expect(h.endCalls()).toEqual([]);
  });

  it('a failed delivery ends the created call and shows the text', async () => {
    const h = harness({ sendFails: new Set([BOB]) });
    await h.controller.startCall({ conversationId: CONV, peerUserId: BOB });
    await flush();
    expect(h.state()).toMatchObject({ phase: 'error', error: 'Failed to send call_key to b0b00000…' });
    expect(h.endCalls()).toEqual(['end call-1']);
  });

  it('a delivery nobody acknowledges times out after 15 s', async () => {
    const h = harness();
    void h.controller.startCall({ conversationId: CONV, peerUserId: BOB });
    await vi.advanceTimersByTimeAsync(15_000);
    expect(h.state()).toMatchObject({ phase: 'error', error: 'call_key delivery timed out (no message.sent)' });
  });
});

function envOf(h: Harness) {
  // the harness's environment, to change one field
  const controller = h.controller as unknown as { env: Parameters<CallController['setEnvironment']>[0] };
  return controller.env;
}

describe('group calls', () => {
  const group = { conversationId: CONV, memberUserIds: [ME, BOB, CAROL, EVE], groupLabel: 'Team' };

  it('fails before any request when the members are only the own id', async () => {
    const h = harness();
    await h.controller.startGroupCall({ conversationId: CONV, memberUserIds: [ME, ME, ''] });
    expect(h.state()).toMatchObject({ phase: 'error', error: 'Group call needs at least one other member' });
    expect(h.api.getServerConfig).toHaveBeenCalledTimes(1);
    expect(h.api.createCall).not.toHaveBeenCalled();
  });

  it('goes on with a warning when one of three members never gets the key', async () => {
    const h = harness({ sendFails: new Set([EVE]) });
    void h.controller.startGroupCall(group);
    await flush();
    expect(h.state()).toMatchObject({ phase: 'outgoing', callId: 'call-1', kind: 'group', peerLabel: 'Team' });
    h.ackAll();
    await flush();
    expect(h.state()).toMatchObject({
      phase: 'outgoing',
      warning: 'Some members did not get the call key (1/3): e7e00000',
    });
    expect(h.endCalls()).toEqual([]);
  });

  it('keeps the warning when a member answers while another member’s delivery still times out', async () => {
    const h = harness();
    void h.controller.startGroupCall(group);
    await flush();
    const ackPeers = (peers: string[]) => {
      for (const entry of h.sent.splice(0).filter((e) => peers.includes(e.peer)))
        h.controller.onMessageSent({ reqId: entry.reqId, clientMsgId: entry.clientMsgId, envelopeIds: [], serverTs: '' });
    };
    ackPeers([BOB, CAROL]);
    h.controller.onCallUpdate(record('call-1', { createdBy: ME, status: 'active' }));
    await flush();
    expect(h.state()).toMatchObject({ phase: 'active', warning: null });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(h.state()).toMatchObject({ phase: 'active', callId: 'call-1', warning: 'Some members did not get the call key (1/3): e7e00000' });
    expect(h.endCalls()).toEqual([]);
  });

  it('ends the call on the server and names the first member when all deliveries fail', async () => {
    const h = harness({ sendFails: new Set([BOB, CAROL, EVE]) });
    await h.controller.startGroupCall(group);
    await flush();
    expect(h.state()).toMatchObject({ phase: 'error', error: `call_key delivery failed for all members: ${BOB}` });
    expect(h.endCalls()).toEqual(['end call-1']);
  });

  it.each<[string, 'caller' | 'callee', 'connecting' | 'active', string[]]>([
    ['a callee hanging up while active only leaves', 'callee', 'active', []],
    ['a callee cancelling while connecting only leaves', 'callee', 'connecting', []],
    ['the caller hanging up ends it for everyone', 'caller', 'active', ['end call-1']],
  ])('%s', async (_name, role, phase, ends) => {
    const h = harness();
    h.controller.rememberGroupConversation(group);
    if (role === 'callee') {
      const release = h.holdMedia();
      h.keyStore.install('call-1', KEY, BOB);
      h.controller.onCallInvite(record('call-1'));
      void h.controller.acceptIncoming();
      await flush();
      if (phase === 'active') release();
      await flush();
    } else {
      void h.controller.startGroupCall(group);
      await flush();
      h.ackAll();
      await flush();
      h.controller.onCallUpdate(record('call-1', { createdBy: ME, status: 'active' }));
      await flush();
    }
    expect(h.state()).toMatchObject({ phase, kind: 'group' });
    h.controller.endActive();
    await flush();
    expect(h.state().phase).toBe('idle');
    expect(h.endCalls()).toEqual(ends);
  });

  it('ignores every invite during a group call, and presence does not end it', async () => {
    const h = harness();
    h.controller.rememberGroupConversation(group);
    await acceptFromBob(h);
    h.controller.onCallInvite(record('in-2', { createdBy: CAROL }));
    h.controller.onPresence({ [BOB]: 'offline' });
    expect(h.state()).toMatchObject({ phase: 'active', callId: 'in-1', kind: 'group' });
  });
});

describe('invites', () => {
  it('ignores an invite from the own account and a duplicate of the shown one', () => {
    const h = harness();
    h.controller.onCallInvite(record('own', { createdBy: ME }));
    expect(h.state().phase).toBe('idle');
    h.controller.onCallInvite(record('in-1'));
    h.controller.onCallInvite(record('in-1', { roomName: 'again' }));
    expect(h.state()).toMatchObject({ phase: 'incoming', callId: 'in-1', peerUserId: BOB, role: 'callee', kind: 'direct' });
  });

  it('replaces a shown direct invite with another, rejecting the old one on the server', async () => {
    const h = harness();
    h.controller.onCallInvite(record('in-1'));
    h.controller.onCallInvite(record('in-2', { createdBy: CAROL }));
    await flush();
    expect(h.state()).toMatchObject({ phase: 'incoming', callId: 'in-2', peerUserId: CAROL });
    expect(h.endCalls()).toEqual(['end in-1']);
    expect(h.logs).toContain('[tessarin] replacing sticky call UI in-1→in-2');
  });

  it.each([['connecting'], ['active']])('ignores other invites while a direct call is %s', async (phase) => {
    const h = harness();
    const release = h.holdMedia();
    await acceptFromBob(h);
    if (phase === 'active') release();
    await flush();
    expect(h.state().phase).toBe(phase);
    h.controller.onCallInvite(record('in-2', { createdBy: CAROL }));
    await flush();
    expect(h.state()).toMatchObject({ phase, callId: 'in-1' });
    expect(h.endCalls()).toEqual([]);
  });

  it('accepts at once with a key that arrived before the invite', async () => {
    const h = harness();
    await acceptFromBob(h);
    expect(h.state()).toMatchObject({ phase: 'active', callId: 'in-1' });
    expect(h.events.filter((line) => !line.startsWith('key-clear'))).toEqual(['accept in-1', 'open in-1 key=KEY']);
  });

  it('uses only the key sent by the call creator, and logs the other', async () => {
    const h = harness();
    h.keyStore.install('in-1', OTHER_KEY, EVE);
    h.controller.onCallInvite(record('in-1'));
    expect(h.logs.some((line) => line.includes('non-creator e7e00000'))).toBe(true);
    void h.controller.acceptIncoming();
    await vi.advanceTimersByTimeAsync(4_000);
    expect(h.events).toEqual([]);
    h.keyStore.install('in-1', KEY, BOB);
    await flush();
    expect(h.events).toContain('open in-1 key=KEY');
  });

  it('keeps the key of a shown invite beyond the store’s 120 s life', async () => {
    const h = harness();
    h.controller.onCallInvite(record('in-1'));
    h.keyStore.install('in-1', KEY, BOB);
    await vi.advanceTimersByTimeAsync(130_000);
    expect(h.keyStore.has('in-1', BOB)).toBe(false);
    void h.controller.acceptIncoming();
    await flush();
    expect(h.state()).toMatchObject({ phase: 'active', callId: 'in-1' });
  });

  it('asks for catch-up syncs while waiting and shows the timeout text after 45 s', async () => {
    const h = harness();
    h.controller.onCallInvite(record('in-1'));
    void h.controller.acceptIncoming();
    await vi.advanceTimersByTimeAsync(45_000);
    expect(h.state()).toMatchObject({
      phase: 'error',
      error:
        'encryption setup timed out — call key never arrived over Signal. Send a chat message both ways, then try the call again.',
    });
    expect(h.syncs.count).toBeGreaterThanOrEqual(10);
    expect(h.endCalls()).toEqual(['end in-1']);
  });

  it('a failed accept tears down, ends the call, and keeps showing its error when the end comes back', async () => {
    const failure = 'native livekit: platform audio: Failed to initialize platform audio';
    const h = harness({ openFails: failure });
    await acceptFromBob(h);
    await flush();
    expect(h.state()).toMatchObject({ phase: 'error', error: failure, callId: null });
    expect(h.events).toEqual(expect.arrayContaining(['accept in-1', 'session-disconnect', 'key-clear in-1', 'end in-1']));
    // the server answers the end with an update to every member, this side included
    h.controller.onCallUpdate(record('in-1', { status: 'ended' }));
    await flush();
    expect(h.state()).toMatchObject({ phase: 'error', error: failure });
    h.controller.clearError();
    expect(h.state().phase).toBe('idle');
  });

  it('an "ended" update during the key wait returns to idle without an error', async () => {
    const h = harness();
    h.controller.onCallInvite(record('in-1'));
    void h.controller.acceptIncoming();
    await flush();
    h.controller.onCallUpdate(record('in-1', { status: 'ended' }));
    await flush();
    expect(h.state()).toMatchObject({ phase: 'idle', error: null });
    expect(h.endCalls()).toEqual([]);
  });

  it.each<[string, () => Partial<CallRecord>, boolean, string[]]>([
    ['a direct call is ended on the server', () => ({}), false, ['end in-1']],
    ['a group call is not', () => ({}), true, []],
  ])('rejecting: %s', async (_name, patch, group, ends) => {
    const h = harness();
    if (group) h.controller.rememberGroupConversation({ conversationId: CONV, memberUserIds: [ME, BOB, CAROL] });
    h.controller.onCallInvite(record('in-1', patch()));
    h.controller.rejectIncoming();
    await flush();
    expect(h.state().phase).toBe('idle');
    expect(h.endCalls()).toEqual(ends);
  });

  it('rejecting a call an update marked active does not end it on the server', async () => {
    const h = harness();
    h.controller.onCallInvite(record('in-1'));
    h.controller.onCallUpdate(record('in-1', { status: 'active' }));
    h.controller.rejectIncoming();
    await flush();
    expect(h.endCalls()).toEqual([]);
  });
});

describe('during and after a call', () => {
  it('hangs up media first, then tells the server', async () => {
    const h = harness();
    await callBobActive(h);
    h.events.length = 0;
    h.controller.endActive();
    await flush();
    expect(h.events).toEqual(['media-disconnect call-1', 'session-disconnect', 'key-clear call-1', 'end call-1']);
    expect(h.keyStore.has('call-1')).toBe(false);
  });

  it('disconnects a media session that comes up after its call ended', async () => {
    const h = harness();
    const release = h.holdMedia();
    await acceptFromBob(h);
    h.controller.endActive();
    release();
    await flush();
    expect(h.state().phase).toBe('idle');
    expect(h.sessionsOpened[0]?.disconnected).toBe(1);
  });

  it('the caller waits on an "active" update while the token is unknown, and ignores one while connecting', async () => {
    const h = harness();
    const release = h.holdMedia();
    await ringBob(h);
    h.ackAll();
    await flush();
    // forget what the set-up kept, as if it were still on its way
    const internals = h.controller as unknown as { pendingConnect: unknown; callRecord: CallRecord | null };
    const keptPending = internals.pendingConnect;
    internals.pendingConnect = null;
    h.controller.onCallUpdate(record('call-1', { createdBy: ME, status: 'active' }));
    expect(h.state().phase).toBe('outgoing');
    internals.pendingConnect = keptPending;
    h.controller.onCallUpdate(record('call-1', { createdBy: ME, status: 'active' }));
    expect(h.state().phase).toBe('connecting');
    h.controller.onCallUpdate(record('call-1', { createdBy: ME, status: 'active' }));
    release();
    await flush();
    expect(h.events.filter((line) => line.startsWith('open'))).toHaveLength(1);
    expect(h.state().phase).toBe('active');
  });

  it.each<[string, Record<string, PeerPresenceStatus>, Record<string, PeerPresenceStatus>, string]>([
    ['a change to offline ends it locally and on the server', { [BOB]: 'available' }, { [BOB]: 'offline' }, 'idle'],
    ['a peer already offline when the call began does not', { [BOB]: 'offline' }, { [BOB]: 'offline', [CAROL]: 'away' }, 'active'],
    ['a peer without an entry does not', {}, { [CAROL]: 'offline' }, 'active'],
  ])('presence during a direct call: %s', async (_name, before, after, phase) => {
    const h = harness();
    h.controller.onPresence(before);
    await callBobActive(h);
    h.controller.onPresence(after);
    await flush();
    expect(h.state().phase).toBe(phase);
    expect(h.endCalls()).toEqual(phase === 'idle' ? ['end call-1'] : []);
  });

  it('a "disconnected" native event for the current handle ends the call as a media failure', async () => {
    const h = harness();
    await callBobActive(h);
    await h.controller.onNativeCallEvent({ handle: 'other', kind: 'disconnected' });
    expect(h.state().phase).toBe('active');
    await h.controller.onNativeCallEvent({ handle: 'sess_1', kind: 'disconnected' });
    await flush();
    expect(h.state()).toMatchObject({ phase: 'error', error: 'media connect failed: the media room disconnected' });
    expect(h.endCalls()).toEqual(['end call-1']);
  });

  it('answers a burst of native events with one refresh in flight and one after it, showing the newest list', async () => {
    const h = harness();
    await callBobActive(h);
    const gates: ((speaking: boolean) => void)[] = [];
    h.media.refreshNativeParticipants = () =>
      new Promise((resolve) => {
        gates.push((speaking) => {
          resolve([{ identity: BOB, label: 'Bob', isLocal: false, isSpeaking: speaking, isMuted: false, connectionQuality: 'good' }]);
        });
      });
    const burst = Array.from({ length: 5 }, () => h.controller.onNativeCallEvent({ handle: 'sess_1', kind: 'active_speakers' }));
    await flush();
    expect(gates).toHaveLength(1);
    gates[0]?.(false);
    await flush();
    expect(gates).toHaveLength(2);
    gates[1]?.(true);
    await Promise.all(burst);
    expect(gates).toHaveLength(2);
    expect(h.state().participants.map((p) => [p.identity, p.isSpeaking])).toEqual([[BOB, true]]);
    void h.controller.onNativeCallEvent({ handle: 'sess_1', kind: 'track_muted' });
    await flush();
    expect(gates).toHaveLength(3);
  });

  it('mutes through the session and shows what the session did', async () => {
    const h = harness();
    await callBobActive(h);
    await h.controller.toggleMute();
    expect(h.state().muted).toBe(true);
    await h.controller.toggleMute();
    expect(h.state().muted).toBe(false);
  });

  it('before sign-out ends the call, clears every key and calls done even when the server fails', async () => {
    const h = harness();
    await callBobActive(h);
    h.keyStore.install('other', KEY, BOB);
    h.api.endCall.mockRejectedValueOnce(new Error('server down'));
    const done = vi.fn();
    await h.controller.beforeLogout(done);
    expect(done).toHaveBeenCalledTimes(1);
    expect(h.state().phase).toBe('idle');
    expect(h.keyStore.keys.size).toBe(0);
    expect(h.sessionsOpened[0]?.disconnected).toBe(1);
  });

  it('clearError leaves an error for idle and otherwise only clears the texts', async () => {
    const h = harness({ callsEnabled: false });
    await h.controller.startCall({ conversationId: CONV, peerUserId: BOB });
    h.controller.clearError();
    expect(h.state()).toMatchObject({ phase: 'idle', error: null });
  });

  it('updates the shown label when a label for the peer arrives while ringing', async () => {
    const h = harness();
    h.controller.onCallInvite(record('in-1'));
    expect(h.state().peerLabel).toBeNull();
    h.controller.registerPeerLabels(new Map([[BOB, 'Bob']]));
    expect(h.state()).toMatchObject({ peerLabel: 'Bob', memberLabels: { [BOB]: 'Bob' } });
    await flush();
  });
});
