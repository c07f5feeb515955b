// The catch-up: the sync requests with their watchdog and retries, the paging through the
// server's batches, and what the decided envelopes do to the stored cursor (StoredCursor). What one envelope becomes is decided by
// ArrivingEnvelopes; how a page's holds move the cursor, by
// SyncHolds; the order envelopes open in, by openInOrder.
import type { Envelope } from '../contract/serverContract';
import { ensureLocalStore } from '../native/store';
import type { SyncBatchEvent } from '../realtime/realtimeTypes';
import type { ArrivingEnvelopes } from './arrivingEnvelopes/arrivingEnvelopes';
import { applyDecision, type Decision, type DecisionPolicy, HELD, passes } from './arrivingEnvelopes/decision';
import { type OpeningTurn, openInOrder, type PreparedEnvelope } from './arrivingEnvelopes/openingAhead';
import { noteStep, timedStep } from './catchUpTiming';
import type { ChatHistory } from './chatHistory';
import { log } from './chatLog';
import type { ChatAccount, ChatClient } from './chatPorts';
import type { ChatSnapshot } from './chatTypes';
import { pageEnd, type PageEnd, SyncHolds } from './syncHolds';
import { StoredCursor } from './storedCursor';
import { positionOf, processingOrder } from './syncCursor';
import { pageMovedOn, StalledPaging } from './syncPaging';

export const SYNC_WATCHDOG_MS = 15_000;
export const SYNC_RETRY_MS = 1_200;

export interface CatchUpHost {
  /** The stored lines: read before the first sync, and committed before the cursor passes them. */
  readonly history: Pick<ChatHistory, 'hydrate' | 'newestInboundCursor' | 'commitStore'>;
  account(): ChatAccount | null;
  client(): ChatClient | null;
  isAuthenticated(): boolean;
  getSnapshot(): ChatSnapshot;
  update(change: Partial<ChatSnapshot>): void;
  /** The window hears of the changes so far, in the middle of a batch. */
  showChanges(): void;
  now(): number;
  /** What becomes of each envelope (see ArrivingEnvelopes.prepare). */
  readonly arriving: Pick<ArrivingEnvelopes, 'prepare'>;
}

/** An envelope and what became of it. */
export interface Decided {
  envelope: Envelope;
  decision: Decision;
}

export class CatchUpSync {
  private readonly cursor: StoredCursor;
  private readonly holds = new SyncHolds();
  private parkedRetryWanted = false;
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

  constructor(private readonly host: CatchUpHost) {
    this.cursor = new StoredCursor(() => host.account());
  }

  /** Everything of the account is forgotten (the stored cursor stays). */
  reset(): void {
    this.holds.clear();
    this.liveGroupSenders.clear();
    this.parkedRetryWanted = false;
    this.generation += 1;
    this.cursor.clear();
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
    this.cursor.load(account);
  }

  currentCursor(): string | null {
    return this.cursor.current();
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
    this.cursor.repairOnce(() => this.host.history.newestInboundCursor());
    if (generation !== this.generation) return;
    if (!this.host.isAuthenticated()) {
      this.syncIdle();
      return;
    }
    this.startWatchdog();
    if (!this.askSync(this.cursor.current())) this.syncFailed('WebSocket not ready for sync');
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
    if (!this.askSync(this.cursor.current())) this.syncIdle();
  };

  /** A held live envelope: a catch-up fetches it again after a while. */
  scheduleRetry(): void {
    if (this.retryTimer !== null) return;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.requestCatchUpSync();
    }, SYNC_RETRY_MS);
  }

  /** A sender key arrived: group envelopes that waited for one are fetched and tried again. */
  retryParked(): void {
    if (!this.holds.unparkTries()) return;
    setTimeout(() => {
      if (this.syncInFlight || this.awaitingBatch) this.parkedRetryWanted = true;
      else this.requestCatchUpSync();
    }, 0);
  }

  /**
   * Live envelopes that arrived together, in arrival order: opened as a sync page's are (see
   * openInOrder), then applied as envelopes outside a page are (see applyDecided).
   */
  async applyLiveBatch(envelopes: readonly Envelope[]): Promise<void> {
    const decided: Decided[] = [];
    await openInOrder(envelopes, {
      prepare: (envelope, inTurn) => this.prepareLive(envelope, inTurn),
      settle: (envelope, decision) => {
        decided.push({ envelope, decision });
        return true;
      },
      openedGroupSenders: this.liveGroupSenders,
    });
    // the lines are stored: they are shown while the store makes them durable
    this.host.showChanges();
    await this.applyDecided(decided, { retryHeld: true });
  }

  /** A live envelope whose handling failed is held, and fetched again, without failing the others. */
  private async prepareLive(envelope: Envelope, inTurn: OpeningTurn['inTurn']): Promise<PreparedEnvelope> {
    const held = (reason: unknown): Decision => {
      console.warn('[tessarin] live envelope failed — holding it for a catch-up', envelope.id.slice(0, 8), reason);
      return HELD;
    };
    try {
      const prepared = await this.host.arriving.prepare(envelope, false, inTurn);
      if ('decision' in prepared) return prepared;
      return { finish: () => prepared.finish().catch(held) };
    } catch (reason) {
      return { decision: held(reason) };
    }
  }

  /**
   * Decisions taken outside a sync page (live envelopes, or envelopes opened again once their
   * sender's key was trusted): their lines are stored with one commit, and then, in their order,
   * the cursor moves past each that passes. With `retryHeld`, each held one keeps the cursor
   * before it (parked: until a sender key arrives) and a catch-up fetches it again.
   */
  async applyDecided(decided: readonly Decided[], { retryHeld }: { retryHeld: boolean }): Promise<void> {
    const committed = decided.some(({ decision }) => passes(decision)) && (await timedStep('commit', () => this.host.history.commitStore()));
    const keep = (envelope: Envelope): boolean => {
      if (!retryHeld) return true;
      // held: the cursor may not pass it, and a catch-up fetches it again
      this.cursor.raiseCeiling(positionOf(envelope));
      this.scheduleRetry();
      return true;
    };
    const policy: DecisionPolicy = {
      passed: (envelope) => {
        if (committed) this.cursor.advancePast(positionOf(envelope));
        return true;
      },
      held: keep,
      parked: (envelope) => {
        if (retryHeld) this.holds.park(envelope.id);
        return keep(envelope);
      },
      untried: () => true,
    };
    for (const { envelope, decision } of decided) applyDecision(envelope, decision, policy);
  }

  /**
   * One page of the catch-up: its envelopes opened and decided in their order (see openInOrder),
   * stopped at one a later try may cure; then the cursor it leaves stored (see pageEnd), and the
   * page asked again, the next one asked, or the catch-up done.
   */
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
    const page = this.holds.page();
    await openInOrder(ordered, {
      prepare: (envelope, inTurn) => this.host.arriving.prepare(envelope, this.holds.isLastTry(envelope.id), inTurn),
      settle: (envelope, decision) => applyDecision(envelope, decision, page),
    });
    const end = pageEnd(envelopes, page, nextCursor);
    if (end.ceiling !== null) this.cursor.raiseCeiling(end.ceiling);
    await this.storePageCursor(end.cursor);
    this.host.update({ lastSyncAt: this.host.now() });
    noteStep('page', pageStart);
    this.afterPage(end, hasMore);
  }

  /** Stores the cursor a page left once its lines are durable, unless it would pass a parked envelope. */
  private async storePageCursor(cursor: string | null): Promise<void> {
    const pastParked = this.holds.hasParked() && this.cursor.reachesCeiling(cursor);
    if (cursor !== null && !pastParked && (await timedStep('commit', () => this.host.history.commitStore()))) {
      this.cursor.storePage(cursor);
    }
  }

  /** After a page: the same page asked again after a while, the next page asked, or the catch-up done. */
  private afterPage(end: PageEnd, hasMore: boolean): void {
    if (end.retry && this.host.isAuthenticated()) {
      this.awaitingBatch = true;
      this.startWatchdog();
      if (this.batchRetryTimer !== null) clearTimeout(this.batchRetryTimer);
      this.batchRetryTimer = setTimeout(() => {
        this.batchRetryTimer = null;
        if (!this.host.isAuthenticated()) {
          this.syncIdle();
          return;
        }
        if (!this.askSync(this.cursor.current())) this.syncFailed('WebSocket not ready for sync retry');
      }, SYNC_RETRY_MS);
      return;
    }
    if (!end.retry && hasMore && this.host.isAuthenticated()) {
      const next = end.nextFrom;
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
    if (!end.retry) this.stalledPaging.moved();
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
