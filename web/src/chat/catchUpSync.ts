// The catch-up: the sync cursor and its hold ceiling, the sync requests with their watchdog and
// retries, the paging through the server's batches, and the group envelopes parked until a
// sender key arrives. What one envelope becomes is decided by the session (processEnvelope).
import type { Envelope } from '../contract/serverContract';
import { ensureLocalStore } from '../native/store';
import type { SyncBatchEvent } from '../realtime/realtimeTypes';
import type { ChatHistory } from './chatHistory';
import type { ChatAccount, ChatClient } from './chatPorts';
import type { ChatSnapshot } from './chatTypes';
import {
  batchCursor,
  comparePositions,
  cursorFor,
  type CursorPosition,
  isCursorNewer,
  loadCursor,
  parseCursor,
  processingOrder,
  storeCursor,
} from './syncCursor';
import { pageMovedOn, StalledPaging } from './syncPaging';
import { type Decision, type OpeningTurn, openInOrder, type PreparedEnvelope } from './openingAhead';
import { noteStep, timedStep } from './catchUpTiming';

export const SYNC_WATCHDOG_MS = 15_000;
export const SYNC_RETRY_MS = 1_200;
export const HOLD_LIMIT = 4;

export function log(message: string, detail?: unknown): void {
  if (detail === undefined) console.info(`[tessarin] ${message}`);
  else console.info(`[tessarin] ${message}`, detail);
}

export const positionOf = (envelope: Envelope): CursorPosition => {
  const ms = Date.parse(envelope.serverTs);
  return { serverTs: Number.isNaN(ms) ? 0 : ms, id: envelope.id };
};

export type { Decision, PreparedEnvelope } from './openingAhead';

export interface CatchUpHost {
  readonly history: ChatHistory;
  account(): ChatAccount | null;
  client(): ChatClient | null;
  isAuthenticated(): boolean;
  getSnapshot(): ChatSnapshot;
  update(change: Partial<ChatSnapshot>): void;
  /** The window hears of the changes so far, in the middle of a batch. */
  showChanges(): void;
  now(): number;
  /**
   * `lastTry`: the envelope was held before, and this is its last try. `inTurn` sends the
   * envelope's opening once the envelopes before it have sent theirs.
   */
  prepareEnvelope(envelope: Envelope, lastTry: boolean, inTurn?: OpeningTurn['inTurn']): Promise<PreparedEnvelope>;
}

export class CatchUpSync {
  private cursor: string | null = null;
  private cursorRepaired = false;
  /** Group envelopes waiting for a sender key: retried when a key arrives. */
  private readonly parkedGroupEnvelopes = new Set<string>();
  private parkedRetryWanted = false;
  private readonly holdCounts = new Map<string, number>();
  /** The oldest envelope held for a retry: the stored cursor never moves past it. */
  private holdCeiling: CursorPosition | null = null;
  private syncInFlight = false;
  private awaitingBatch = false;
  private watchdog: ReturnType<typeof setTimeout> | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private batchRetryTimer: ReturnType<typeof setTimeout> | null = null;
  /** The cursor the last sync request asked with: a page that does not move past it stalls. */
  private askedCursor: string | null = null;
  private readonly stalledPaging = new StalledPaging((message) => {
    log(message);
  });
  private stallTimer: ReturnType<typeof setTimeout> | null = null;
  private generation = 0;
  /** The groups' senders whose live lines opened: their next live lines open ahead. */
  private readonly liveGroupSenders = new Set<string>();

  constructor(private readonly host: CatchUpHost) {}

  /** Everything of the account is forgotten (the stored cursor stays). */
  reset(): void {
    this.parkedGroupEnvelopes.clear();
    this.liveGroupSenders.clear();
    this.parkedRetryWanted = false;
    this.generation += 1;
    this.cursor = null;
    this.cursorRepaired = false;
    this.holdCounts.clear();
    this.holdCeiling = null;
    this.syncInFlight = false;
    this.awaitingBatch = false;
    this.stopWatchdog();
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    if (this.batchRetryTimer !== null) clearTimeout(this.batchRetryTimer);
    this.batchRetryTimer = null;
    if (this.stallTimer !== null) clearTimeout(this.stallTimer);
    this.stallTimer = null;
    this.stalledPaging.moved();
  }

  /** The account's stored cursor. */
  useAccount(account: ChatAccount): void {
    this.cursor = loadCursor(account.userId, account.deviceId);
  }

  // Cursor

  private setCursor(value: string | null): void {
    this.cursor = value;
    const account = this.host.account();
    if (account) storeCursor(account.userId, account.deviceId, value);
  }

  advanceCursorIfNewer(position: CursorPosition): void {
    if (this.holdCeiling !== null && comparePositions(position, this.holdCeiling) >= 0) return;
    const candidate = cursorFor(position.serverTs, position.id);
    if (isCursorNewer(candidate, this.cursor)) this.setCursor(candidate);
  }

  raiseCeiling(position: CursorPosition): void {
    if (this.holdCeiling === null || comparePositions(position, this.holdCeiling) < 0) this.holdCeiling = position;
  }

  /** Called with the cursor a batch left: a ceiling it reached is lifted. */
  private settleCeiling(cursor: string | null): void {
    const reached = parseCursor(cursor);
    if (this.holdCeiling !== null && reached !== null && comparePositions(reached, this.holdCeiling) >= 0) {
      this.holdCeiling = null;
    }
  }

  currentCursor(): string | null {
    return this.cursor;
  }

  // Sync

  private stopWatchdog(): void {
    if (this.watchdog !== null) clearTimeout(this.watchdog);
    this.watchdog = null;
  }

  private startWatchdog(): void {
    this.stopWatchdog();
    this.watchdog = setTimeout(() => {
      this.watchdog = null;
      if (this.syncInFlight && this.awaitingBatch) {
        this.syncInFlight = false;
        this.awaitingBatch = false;
        this.host.update({ syncStatus: 'error', syncError: 'Sync timed out waiting for batch' });
      }
    }, SYNC_WATCHDOG_MS);
  }

  private syncFailed(text: string): void {
    this.stopWatchdog();
    this.syncInFlight = false;
    this.awaitingBatch = false;
    this.host.update({ syncStatus: 'error', syncError: text });
  }

  /** A connection error that names no request fails the sync under way. */
  onConnectionError(text: string): void {
    if (this.syncInFlight) this.syncFailed(text);
  }

  private syncIdle(): void {
    this.stopWatchdog();
    this.syncInFlight = false;
    this.awaitingBatch = false;
    if (this.host.getSnapshot().syncStatus !== 'idle') this.host.update({ syncStatus: 'idle' });
    if (this.parkedRetryWanted) {
      this.parkedRetryWanted = false;
      setTimeout(() => {
        this.requestCatchUpSync();
      }, 0);
    }
  }

  async startSync(): Promise<void> {
    const client = this.host.client();
    if (!this.host.account() || !client || !client.isAuthenticated()) {
      this.generation += 1;
      this.syncInFlight = false;
      this.awaitingBatch = false;
      this.stopWatchdog();
      if (this.host.getSnapshot().syncStatus === 'syncing') this.host.update({ syncStatus: 'idle' });
      return;
    }
    const generation = ++this.generation;
    this.syncInFlight = true;
    this.awaitingBatch = true;
    this.host.update({ syncStatus: 'syncing', syncError: null });
    await this.host.history.hydrate();
    if (generation !== this.generation) return;
    if (!this.cursorRepaired) {
      this.cursorRepaired = true;
      const newest = this.host.history.newestInboundCursor();
      if (this.cursor !== null && (newest === null || isCursorNewer(this.cursor, newest))) {
        // Envelopes opened but not stored before the last exit are fetched again; the handled
        // list and the stored lines keep the others from being opened twice.
        log('repairing sync cursor for offline catch-up');
        this.setCursor(newest);
      }
    }
    if (generation !== this.generation) return;
    if (!this.host.isAuthenticated()) {
      this.syncIdle();
      return;
    }
    this.startWatchdog();
    if (!this.askSync(this.cursor)) this.syncFailed('WebSocket not ready for sync');
  }

  private askSync(cursor: string | null): boolean {
    this.askedCursor = cursor;
    return this.host.client()?.requestSync(cursor) === true;
  }

  requestCatchUpSync = (): void => {
    const client = this.host.client();
    if (!client?.isAuthenticated() || this.syncInFlight || this.awaitingBatch) return;
    this.syncInFlight = true;
    this.awaitingBatch = true;
    this.host.update({ syncStatus: 'syncing' });
    this.startWatchdog();
    if (!this.askSync(this.cursor)) this.syncIdle();
  };

  /** A held live envelope: a catch-up fetches it again after a while. */
  scheduleRetry(): void {
    if (this.retryTimer !== null) return;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.requestCatchUpSync();
    }, SYNC_RETRY_MS);
  }

  /** A live group envelope waits for its sender's key. */
  park(envelopeId: string): void {
    this.parkedGroupEnvelopes.add(envelopeId);
  }

  /** A sender key arrived: group envelopes that waited for one are fetched and tried again. */
  retryParked(): void {
    if (this.parkedGroupEnvelopes.size === 0) return;
    for (const id of this.parkedGroupEnvelopes) this.holdCounts.delete(id);
    setTimeout(() => {
      if (this.syncInFlight || this.awaitingBatch) this.parkedRetryWanted = true;
      else this.requestCatchUpSync();
    }, 0);
  }

  /**
   * Live envelopes that arrived together, in arrival order: opened as a sync page's are (see
   * openInOrder), their lines stored with one commit, and then, in their order, the cursor moved
   * past each that may be passed, and each held one kept for a retry.
   */
  async applyLiveBatch(envelopes: readonly Envelope[]): Promise<void> {
    const decided: { envelope: Envelope; decision: Decision }[] = [];
    // an envelope whose handling failed is held, and fetched again, without failing the others
    const held = (envelope: Envelope, reason: unknown): Decision => {
      console.warn('[tessarin] live envelope failed — holding it for a catch-up', envelope.id.slice(0, 8), reason);
      return { ready: true, advance: false };
    };
    const prepare = async (envelope: Envelope, inTurn: OpeningTurn['inTurn']): Promise<PreparedEnvelope> => {
      try {
        const prepared = await this.host.prepareEnvelope(envelope, false, inTurn);
        if ('decision' in prepared) return prepared;
        return { finish: () => prepared.finish().catch((reason: unknown) => held(envelope, reason)) };
      } catch (reason) {
        return { decision: held(envelope, reason) };
      }
    };
    await openInOrder(envelopes, {
      prepare,
      settle: (envelope, decision) => {
        decided.push({ envelope, decision });
        return true;
      },
      openedGroupSenders: this.liveGroupSenders,
    });
    const passing = decided.some(({ decision }) => decision.ready && decision.advance);
    // the lines are stored: they are shown while the store makes them durable
    this.host.showChanges();
    const committed = passing && (await timedStep('commit', () => this.host.history.commitStore()));
    for (const { envelope, decision } of decided) {
      if (!decision.ready) continue;
      if (decision.advance) {
        if (committed) this.advanceCursorIfNewer(positionOf(envelope));
        continue;
      }
      if (decision.parked === true) this.park(envelope.id);
      // held: the cursor may not pass it, and a catch-up fetches it again
      this.raiseCeiling(positionOf(envelope));
      this.scheduleRetry();
    }
  }

  async applySyncBatch({ envelopes, nextCursor, hasMore }: SyncBatchEvent): Promise<void> {
    const pageStart = performance.now();
    this.awaitingBatch = false;
    this.stopWatchdog();
    try {
      await ensureLocalStore();
    } catch (reason) {
      console.warn('[tessarin] sync: local store unavailable', reason);
    }
    const ordered = processingOrder(envelopes);
    if (ordered.length > 0) {
      const groupCount = ordered.filter((envelope) => envelope.contentType === 'signal_sender_key').length;
      log(`sync batch: ${String(ordered.length)} envelopes, ${String(groupCount)} group ciphertexts`);
    }
    const passed = new Set<string>();
    // what the page's envelopes came to (written by settle below)
    const tally = { held: false, waitingRetry: false, parkedAny: false };
    /** Takes what became of one envelope; false: the page stops here (held for a retry). */
    const settle = (envelope: Envelope, decision: Decision): boolean => {
      if (!decision.ready) {
        tally.held = true;
        return false;
      }
      if (decision.advance) {
        this.holdCounts.delete(envelope.id);
        this.parkedGroupEnvelopes.delete(envelope.id);
        passed.add(envelope.id);
        return true;
      }
      if (decision.parked === true) {
        // never dropped: it keeps the cursor and is retried when a sender key arrives; the
        // envelopes after it are still opened (and skipped as handled when fetched again)
        tally.parkedAny = true;
        this.parkedGroupEnvelopes.add(envelope.id);
        const count = (this.holdCounts.get(envelope.id) ?? 0) + 1;
        this.holdCounts.set(envelope.id, count);
        if (count < HOLD_LIMIT) tally.waitingRetry = true;
        return true;
      }
      const count = (this.holdCounts.get(envelope.id) ?? 0) + 1;
      if (count >= HOLD_LIMIT) {
        log('sync hold exhausted — advancing past', envelope.id.slice(0, 8));
        this.holdCounts.delete(envelope.id);
        passed.add(envelope.id);
        return true;
      }
      this.holdCounts.set(envelope.id, count);
      log(`holding sync cursor for retry attempt ${String(count)}/${String(HOLD_LIMIT)}`, envelope.id.slice(0, 8));
      tally.held = true;
      return false;
    };
    await openInOrder(ordered, {
      prepare: (envelope, inTurn) =>
        this.host.prepareEnvelope(envelope, (this.holdCounts.get(envelope.id) ?? 0) + 1 >= HOLD_LIMIT, inTurn),
      settle,
    });
    const candidate = batchCursor(envelopes, passed);
    if (tally.parkedAny && !tally.held) {
      const firstParked = envelopes
        .filter((envelope) => !passed.has(envelope.id))
        .map(positionOf)
        .sort(comparePositions)[0];
      if (firstParked) this.raiseCeiling(firstParked);
      tally.held = tally.waitingRetry;
    }
    if (tally.held) {
      const firstHeld = envelopes
        .filter((envelope) => !passed.has(envelope.id))
        .map(positionOf)
        .sort(comparePositions)[0];
      if (firstHeld) this.raiseCeiling(firstHeld);
    }
    const reached = parseCursor(candidate);
    const pastParked =
      this.parkedGroupEnvelopes.size > 0 &&
      this.holdCeiling !== null &&
      reached !== null &&
      comparePositions(reached, this.holdCeiling) >= 0;
    if (candidate !== null && !pastParked && (await timedStep('commit', () => this.host.history.commitStore()))) {
      this.setCursor(candidate);
      this.settleCeiling(candidate);
    }
    this.host.update({ lastSyncAt: this.host.now() });
    noteStep('page', pageStart);
    if (tally.held && this.host.isAuthenticated()) {
      this.awaitingBatch = true;
      this.startWatchdog();
      if (this.batchRetryTimer !== null) clearTimeout(this.batchRetryTimer);
      this.batchRetryTimer = setTimeout(() => {
        this.batchRetryTimer = null;
        if (!this.host.isAuthenticated()) {
          this.syncIdle();
          return;
        }
        if (!this.askSync(this.cursor)) this.syncFailed('WebSocket not ready for sync retry');
      }, SYNC_RETRY_MS);
      return;
    }
    if (!tally.held && hasMore && this.host.isAuthenticated()) {
      // past a waiting group envelope the next page is read from the server's cursor; the
      // stored cursor stays before the waiting envelope
      const next = tally.parkedAny ? nextCursor : (candidate ?? nextCursor);
      if (!pageMovedOn(this.askedCursor, next)) {
        this.afterStalledPage(next);
        return;
      }
      this.stalledPaging.moved();
      this.awaitingBatch = true;
      this.startWatchdog();
      if (!this.askSync(next)) this.syncFailed('WebSocket not ready for next sync page');
      return;
    }
    if (!tally.held) this.stalledPaging.moved();
    this.syncIdle();
  }

  /** The paging ends here; the catch-up is asked again after the back-off. */
  private afterStalledPage(cursor: string | null): void {
    const delay = this.stalledPaging.stalled(cursor);
    this.syncIdle();
    if (this.stallTimer !== null) clearTimeout(this.stallTimer);
    this.stallTimer = setTimeout(() => {
      this.stallTimer = null;
      this.requestCatchUpSync();
    }, delay);
  }
}
