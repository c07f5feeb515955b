// The catch-up without a chat session: a small host whose envelopes are decided by a table, and
// what the sync requests, the stored cursor and its hold ceiling then do.
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { Envelope } from '../contract/serverContract';
import { OPENED_STORE } from '../testing/contractAnswers';
import { installFakeShell } from '../testing/fakeShell';
import { setUpChatTests } from '../testing/chatTestSetup';
import { atSecond, envelopeId, testEnvelope } from '../testing/envelopes';
import { type Decision, HELD, PARKED, STORED } from './arrivingEnvelopes/decision';
import type { PreparedEnvelope } from './arrivingEnvelopes/openingAhead';
import { type CatchUpHost, CatchUpSync, SYNC_RETRY_MS, SYNC_WATCHDOG_MS } from './catchUpSync';
import type { ChatSnapshot } from './chatTypes';
import { cursorFor, loadCursor, storeCursor } from './syncCursor';

const ME = 'a0000000-0000-4000-8000-000000000001';
const DEVICE = 'a0000000-0000-4000-8000-000000000002';
const SERVER_CURSOR = 'server-cursor';

const id = envelopeId;
const cursorOf = (n: number) => cursorFor(atSecond(n), id(n));
// no decodable payload: every envelope waits for the one before it
const envelope = (n: number) => testEnvelope(n);

interface Harness {
  catchUp: CatchUpSync;
  /** The cursors the sync requests asked with. */
  asked: (string | null)[];
  /** The decision of each envelope id (stored unless named); a function may throw. */
  decisions: Map<string, Decision | (() => Decision)>;
  commits: { count: number; fail: boolean };
  snapshot: () => ChatSnapshot;
}

function harness(): Harness {
  let snapshot = { syncStatus: 'idle', syncError: null, lastSyncAt: null } as ChatSnapshot;
  const asked: (string | null)[] = [];
  const decisions = new Map<string, Decision | (() => Decision)>();
  const commits = { count: 0, fail: false };
  const account = { userId: ME, deviceId: DEVICE };
  const client = {
    isAuthenticated: () => true,
    requestSync: (cursor: string | null) => {
      asked.push(cursor);
      return true;
    },
    sendMessage: () => null,
    sendGroupMessage: () => null,
  };
  const decide = (envelope: Envelope): Decision => {
    const decision = decisions.get(envelope.id) ?? STORED;
    return typeof decision === 'function' ? decision() : decision;
  };
  const host: CatchUpHost = {
    history: {
      hydrate: () => Promise.resolve(),
      // the stored lines reach as far as the stored cursor: nothing to repair
      newestInboundCursor: () => loadCursor(ME, DEVICE),
      commitStore: () => {
        commits.count += 1;
        return Promise.resolve(!commits.fail);
      },
    },
    account: () => account,
    client: () => client,
    isAuthenticated: () => true,
    getSnapshot: () => snapshot,
    update: (change) => {
      snapshot = { ...snapshot, ...change };
    },
    showChanges: () => undefined,
    now: () => 1,
    arriving: {
      prepare: (envelope): Promise<PreparedEnvelope> => Promise.resolve({ finish: () => Promise.resolve().then(() => decide(envelope)) }),
    },
  };
  const catchUp = new CatchUpSync(host);
  catchUp.useAccount(account);
  return { catchUp, asked, decisions, commits, snapshot: () => snapshot };
}

const page = (numbers: number[], hasMore = false) => ({ envelopes: numbers.map(envelope), nextCursor: SERVER_CURSOR, hasMore });
const storedCursor = () => loadCursor(ME, DEVICE);

setUpChatTests();

beforeEach(() => {
  installFakeShell({ local_store_init: OPENED_STORE });
});

describe('the sync pages', () => {
  it('asks from the stored cursor, stores the cursor a page leaves once committed, and reads the next page from there', async () => {
    storeCursor(ME, DEVICE, cursorOf(0));
    const h = harness();
    await h.catchUp.startSync();
    expect([h.asked, h.snapshot().syncStatus]).toEqual([[cursorOf(0)], 'syncing']);
    await h.catchUp.applySyncBatch(page([1, 2], true));
    expect([storedCursor(), h.commits.count, h.asked]).toEqual([cursorOf(2), 1, [cursorOf(0), cursorOf(2)]]);
    await h.catchUp.applySyncBatch(page([]));
    expect([h.snapshot().syncStatus, h.snapshot().lastSyncAt]).toEqual(['idle', 1]);
  });

  it('a held envelope keeps the cursor before it, and the same page is asked again after a while', async () => {
    const h = harness();
    await h.catchUp.startSync();
    h.decisions.set(id(2), HELD);
    await h.catchUp.applySyncBatch(page([1, 2, 3], true));
    expect(storedCursor()).toBe(cursorOf(1));
    expect(h.asked).toEqual([null]);
    await vi.advanceTimersByTimeAsync(SYNC_RETRY_MS);
    expect(h.asked).toEqual([null, cursorOf(1)]);
  });

  it('a commit that fails leaves the stored cursor where it was', async () => {
    storeCursor(ME, DEVICE, cursorOf(0));
    const h = harness();
    await h.catchUp.startSync();
    h.commits.fail = true;
    await h.catchUp.applySyncBatch(page([1, 2]));
    expect([storedCursor(), h.snapshot().syncStatus]).toEqual([cursorOf(0), 'idle']);
  });

  it('a parked envelope keeps the stored cursor before it while it has tries; a sender key asks the catch-up again once the page is done', async () => {
    const h = harness();
    await h.catchUp.startSync();
    h.decisions.set(id(1), PARKED);
    await h.catchUp.applySyncBatch(page([1, 2], true));
    // the page is asked again for the parked one's tries, and not stored past it
    expect(storedCursor()).toBeNull();
    await vi.advanceTimersByTimeAsync(SYNC_RETRY_MS);
    expect(h.asked).toEqual([null, null]);
    h.decisions.set(id(1), STORED);
    h.catchUp.retryParked();
    await h.catchUp.applySyncBatch(page([1, 2]));
    expect(storedCursor()).toBe(cursorOf(2));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.asked).toEqual([null, null, cursorOf(2)]);
  });

  it('a sync that hears no page fails after the watchdog', async () => {
    const h = harness();
    await h.catchUp.startSync();
    await vi.advanceTimersByTimeAsync(SYNC_WATCHDOG_MS);
    expect([h.snapshot().syncStatus, h.snapshot().syncError]).toEqual(['error', 'Sync timed out waiting for batch']);
  });
});

describe('envelopes outside a page', () => {
  it('live envelopes are committed once; the cursor passes those before a held one, which a catch-up fetches again', async () => {
    const h = harness();
    h.decisions.set(id(2), HELD);
    await h.catchUp.applyLiveBatch([1, 2, 3].map(envelope));
    expect([h.commits.count, storedCursor()]).toEqual([1, cursorOf(1)]);
    await vi.advanceTimersByTimeAsync(SYNC_RETRY_MS);
    expect(h.asked).toEqual([cursorOf(1)]);
  });

  it('a live envelope whose handling fails is held without failing the others', async () => {
    const h = harness();
    h.decisions.set(id(1), () => {
      throw new Error('boom');
    });
    await h.catchUp.applyLiveBatch([1, 2].map(envelope));
    // the second one's line is committed, and the cursor stays before the held one
    expect([h.commits.count, storedCursor()]).toEqual([1, null]);
    await vi.advanceTimersByTimeAsync(SYNC_RETRY_MS);
    expect(h.asked).toEqual([null]);
  });

  it('live envelopes whose commit fails leave the cursor', async () => {
    const h = harness();
    h.commits.fail = true;
    await h.catchUp.applyLiveBatch([1].map(envelope));
    expect(storedCursor()).toBeNull();
  });

  it('an envelope opened again once trusted moves the cursor when it passes, and asks for nothing when held', async () => {
    const h = harness();
    await h.catchUp.applyDecided([{ envelope: envelope(1), decision: HELD }], { retryHeld: false });
    expect(h.commits.count).toBe(0);
    await h.catchUp.applyDecided([{ envelope: envelope(2), decision: STORED }], { retryHeld: false });
    expect([h.commits.count, storedCursor()]).toEqual([1, cursorOf(2)]);
    await vi.advanceTimersByTimeAsync(SYNC_RETRY_MS);
    expect(h.asked).toEqual([]);
  });
});
