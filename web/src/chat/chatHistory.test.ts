// The session's lines and their store, without a chat session: a small host holding the state
// over the fake engine's store.
import { describe, expect, it, vi } from 'vitest';

import type { PutLocalMessageRequest } from '../contract/nativeCommands';
import { type FakeEngine, installFakeEngine } from '../testing/fakeEngine';
import { setUpChatTests } from '../testing/chatTestSetup';
import { ChatHistory, FIRST_PAGE_LINES } from './chatHistory';
import type { ChatSnapshot, ConversationMessage } from './chatTypes';
import { cursorFor } from './syncCursor';

const ME = '10000000-0000-4000-8000-000000000001';
const MY_DEVICE = '10000000-0000-4000-8000-000000000002';
const PEER = '20000000-0000-4000-8000-000000000001';
const CONV = '40000000-0000-4000-8000-000000000001';
const OTHER = '60000000-0000-4000-8000-000000000001';

interface Harness {
  engine: FakeEngine;
  history: ChatHistory;
  /** How often the state changed. */
  updates: { count: number };
}

function harness(engine = installFakeEngine()): Harness {
  let snapshot = { messagesByConversation: {} } as ChatSnapshot;
  const updates = { count: 0 };
  const account = { userId: ME, deviceId: MY_DEVICE };
  const history = new ChatHistory({
    getSnapshot: () => snapshot,
    update: (change) => {
      updates.count += 1;
      snapshot = { ...snapshot, ...change };
    },
    account: () => account,
  });
  return { engine, history, updates };
}

/** A stored record of line `n` of the conversation, as an earlier run wrote it. */
function record(conversationId: string, n: number, fields: { body?: string; direction?: string; status?: string } = {}): PutLocalMessageRequest {
  const { body = `line ${String(n)}`, direction = 'in', status = 'received' } = fields;
  const line = { v: 1, body, direction, clientMsgId: `m${String(n)}`, peerUserId: PEER, ts: n, status };
  return { id: `m${String(n)}`, conversationId, serverTs: n, sendState: status, peerUserId: PEER, payload: JSON.stringify(line) };
}

function storeRecords(engine: FakeEngine, conversationId: string, records: readonly PutLocalMessageRequest[]): void {
  engine.records.set(conversationId, new Map(records.map((one) => [one.id, one])));
}

const linesOf = (conversationId: string, count: number, from = 0) =>
  Array.from({ length: count }, (_, i) => record(conversationId, from + i));
const bodies = (h: Harness, conversationId = CONV) => h.history.messagesFor(conversationId).map((line) => line.body);
const reads = (engine: FakeEngine) =>
  engine.shell.calls
    .filter((call) => call.cmd === 'local_store_list_messages' || call.cmd === 'local_store_list_newest_messages')
    .map((call) => `${call.cmd === 'local_store_list_messages' ? 'whole' : 'newest'} ${(call.args as { conversationId: string }).conversationId}`);

function inbound(n: number, fields: Partial<ConversationMessage> = {}): ConversationMessage {
  const envelopeId = `e0000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
  return {
    id: envelopeId,
    envelopeId,
    clientMsgId: `c${String(n)}`,
    conversationId: CONV,
    direction: 'in',
    body: `in ${String(n)}`,
    ts: n,
    serverTs: new Date(Date.UTC(2026, 11, 16, 10, 0, n)).toISOString(),
    status: 'received',
    peerUserId: PEER,
    ...fields,
  };
}

setUpChatTests();

describe('lines in the state', () => {
  it('merges lines of several conversations in one change, in order, and knows their envelopes', () => {
    const h = harness();
    h.history.mergeIntoState([inbound(3), inbound(1, { conversationId: OTHER }), inbound(2, { status: 'blocked', blocked: true })]);
    expect(h.updates.count).toBe(1);
    expect([bodies(h), bodies(h, OTHER)]).toEqual([['in 2', 'in 3'], ['in 1']]);
    expect([...h.history.knownEnvelopeIds.values()]).toEqual([false, false, true]);
    h.history.mergeIntoState([]);
    expect(h.updates.count).toBe(1);
  });

  it('names the newest inbound line as a cursor', () => {
    const h = harness();
    expect(h.history.newestInboundCursor()).toBeNull();
    const newest = inbound(9, { conversationId: OTHER });
    h.history.mergeIntoState([inbound(2), newest, inbound(12, { direction: 'out' })]);
    expect(h.history.newestInboundCursor()).toBe(cursorFor(newest.serverTs ?? '', newest.envelopeId ?? ''));
  });
});

describe('the store', () => {
  it('a line whose store fails answers false, and the next store opens the store again', async () => {
    const h = harness();
    expect(await h.history.persistMessage(inbound(1))).toBe(true);
    expect(await h.history.persistMessage(inbound(2))).toBe(true);
    expect(h.engine.count('local_store_init')).toBe(1);
    h.engine.fail.put = 'local store error: disk full';
    expect(await h.history.addMessages([inbound(3)])).toBe(false);
    // the line is in the state all the same
    expect(bodies(h)).toEqual(['in 3']);
    delete h.engine.fail.put;
    expect(await h.history.persistMessage(inbound(4))).toBe(true);
    expect(h.engine.count('local_store_init')).toBe(2);
  });

  it('a commit that fails answers false', async () => {
    const h = harness();
    expect(await h.history.commitStore()).toBe(true);
    h.engine.fail.commit = 'local store error: io';
    expect(await h.history.commitStore()).toBe(false);
  });
});

describe('reading the stored history', () => {
  it('moves the old plain history into the native store once and removes it', async () => {
    const engine = installFakeEngine();
    const old = { id: 'm1', clientMsgId: 'm1', conversationId: CONV, direction: 'out', body: 'old line', ts: 5, status: 'sent', peerUserId: PEER };
    localStorage.setItem(`tessarin.chatHist.v1:${ME}:${MY_DEVICE}:${CONV}`, JSON.stringify([old, { broken: true }]));
    localStorage.setItem(`tessarin.chatHistIndex.v1:${ME}:${MY_DEVICE}`, JSON.stringify([CONV]));
    const h = harness(engine);
    await h.history.hydrate();
    expect(bodies(h)).toEqual(['old line']);
    expect(engine.records.get(CONV)?.has('m1')).toBe(true);
    expect(localStorage.length).toBe(0);
  });

  it('a line still pending from an earlier run reads back as failed', async () => {
    const engine = installFakeEngine();
    storeRecords(engine, CONV, [record(CONV, 5, { body: 'lost send', direction: 'out', status: 'pending' })]);
    const h = harness(engine);
    await h.history.hydrate();
    expect(h.history.messagesFor(CONV).map((line) => line.status)).toEqual(['failed']);
    expect(engine.records.get(CONV)?.get('m5')?.sendState).toBe('failed');
  });

  it('a line still pending from an earlier run reads back as failed in a conversation opened before the history is read', async () => {
    const engine = installFakeEngine();
    storeRecords(engine, CONV, [record(CONV, 5, { body: 'lost send', direction: 'out', status: 'pending' })]);
    const h = harness(engine);
    expect(await h.history.loadLocalHistory(CONV)).toBe(1);
    expect(h.history.messagesFor(CONV).map((line) => line.status)).toEqual(['failed']);
    expect(engine.records.get(CONV)?.get('m5')?.sendState).toBe('failed');
    await h.history.hydrate();
    expect(engine.count('local_store_list_newest_messages') + engine.count('local_store_list_messages')).toBe(1);
    expect(h.history.messagesFor(CONV).map((line) => line.status)).toEqual(['failed']);
  });

  it('opening a conversation read before reads nothing again; one not read yet is read once', async () => {
    const engine = installFakeEngine();
    storeRecords(engine, CONV, [record(CONV, 1)]);
    const h = harness(engine);
    await h.history.hydrate();
    const afterReading = reads(engine).length;
    expect(await h.history.loadLocalHistory(CONV)).toBe(1);
    expect(reads(engine).length).toBe(afterReading);
    storeRecords(engine, OTHER, [record(OTHER, 2)]);
    expect(await h.history.loadLocalHistory(OTHER)).toBe(1);
    expect(await h.history.loadLocalHistory(OTHER)).toBe(1);
    expect(reads(engine).length).toBe(afterReading + 1);
  });

  it('a conversation opened while the history is read is read next, and once', async () => {
    const engine = installFakeEngine();
    const others = [OTHER, '60000000-0000-4000-8000-000000000002'];
    for (const [n, conversationId] of [...others, CONV].entries()) storeRecords(engine, conversationId, [record(conversationId, n)]);
    const h = harness(engine);
    const reading = h.history.hydrate();
    expect(await h.history.loadLocalHistory(CONV)).toBe(1);
    await reading;
    expect(reads(engine)).toEqual([CONV, ...others].map((conversationId) => `newest ${conversationId}`));
    expect(bodies(h)).toEqual(['line 2']);
    expect(others.map((conversationId) => h.history.messagesFor(conversationId).length)).toEqual([1, 1]);
  });

  it('an opened conversation shows its newest lines first and every line once the window has painted them', async () => {
    const engine = installFakeEngine();
    const lines = FIRST_PAGE_LINES + 50;
    storeRecords(engine, CONV, linesOf(CONV, lines));
    const h = harness(engine);
    const opened = h.history.loadLocalHistory(CONV);
    await vi.advanceTimersByTimeAsync(0);
    expect(bodies(h)).toEqual(Array.from({ length: FIRST_PAGE_LINES }, (_, i) => `line ${String(lines - FIRST_PAGE_LINES + i)}`));
    expect(engine.count('local_store_list_messages')).toBe(0);
    await vi.advanceTimersByTimeAsync(200);
    expect(await opened).toBe(lines);
    expect(bodies(h)).toEqual(Array.from({ length: lines }, (_, i) => `line ${String(i)}`));
    expect([engine.count('local_store_list_newest_messages'), engine.count('local_store_list_messages')]).toEqual([1, 1]);
  });

  it('reads the newest lines of every conversation before the whole of a long one', async () => {
    const engine = installFakeEngine();
    const lines = FIRST_PAGE_LINES + 50;
    storeRecords(engine, CONV, linesOf(CONV, lines));
    storeRecords(engine, OTHER, linesOf(OTHER, 1));
    const h = harness(engine);
    await h.history.hydrate();
    expect(reads(engine)).toEqual([`newest ${CONV}`, `newest ${OTHER}`, `whole ${CONV}`]);
    expect(bodies(h)).toEqual(Array.from({ length: lines }, (_, i) => `line ${String(i)}`));
    expect(h.history.messagesFor(OTHER).length).toBe(1);
    expect(await h.history.loadLocalHistory(CONV)).toBe(lines);
    expect(engine.count('local_store_list_messages')).toBe(1);
  });
});
