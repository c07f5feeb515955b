// The hold policy of the sync pages: how often each envelope was held (its last try passes it,
// see settleLastTry), the group envelopes parked until a sender key arrives, and where a page
// leaves the cursor once its envelopes are decided.
import type { Envelope } from '../contract/serverContract';
import type { DecisionPolicy } from './arrivingEnvelopes/decision';
import { log } from './chatLog';
import { batchCursor, comparePositions, type CursorPosition, positionOf } from './syncCursor';

/** How often a sync page holds the cursor for one envelope before it passes it. */
export const HOLD_LIMIT = 4;

/** The holds kept from one sync page to the next. */
export class SyncHolds {
  private readonly counts = new Map<string, number>();
  /** Group envelopes waiting for a sender key: retried when a key arrives. */
  private readonly parkedIds = new Set<string>();

  clear(): void {
    this.counts.clear();
    this.parkedIds.clear();
  }

  /** Whether the envelope's next try is its last. */
  isLastTry(envelopeId: string): boolean {
    return (this.counts.get(envelopeId) ?? 0) + 1 >= HOLD_LIMIT;
  }

  /** A live group envelope waits for its sender's key. */
  park(envelopeId: string): void {
    this.parkedIds.add(envelopeId);
  }

  hasParked(): boolean {
    return this.parkedIds.size > 0;
  }

  /** A sender key arrived: the parked envelopes get all their tries again. False: none is parked. */
  unparkTries(): boolean {
    if (this.parkedIds.size === 0) return false;
    for (const id of this.parkedIds) this.counts.delete(id);
    return true;
  }

  /** The policy of one page's run over these holds. */
  page(): SyncPageHolds {
    return new SyncPageHolds(this.counts, this.parkedIds);
  }
}

/** What one sync page's envelopes came to, taken decision by decision in envelope order. */
export class SyncPageHolds implements DecisionPolicy {
  readonly passedIds = new Set<string>();
  /** An envelope holds the page: the run stops, and the page is asked again after a while. */
  stopped = false;
  /** A parked envelope has tries left: the page is asked again after a while. */
  waitingRetry = false;
  parkedAny = false;

  constructor(
    private readonly counts: Map<string, number>,
    private readonly parkedIds: Set<string>,
  ) {}

  passed(envelope: Envelope): boolean {
    this.counts.delete(envelope.id);
    this.parkedIds.delete(envelope.id);
    this.passedIds.add(envelope.id);
    return true;
  }

  /**
   * Never dropped: it keeps the cursor and is retried when a sender key arrives; the envelopes
   * after it are still opened (and skipped as handled when fetched again).
   */
  parked(envelope: Envelope): boolean {
    this.parkedAny = true;
    this.parkedIds.add(envelope.id);
    const count = (this.counts.get(envelope.id) ?? 0) + 1;
    this.counts.set(envelope.id, count);
    if (count < HOLD_LIMIT) this.waitingRetry = true;
    return true;
  }

  held(envelope: Envelope): boolean {
    const count = (this.counts.get(envelope.id) ?? 0) + 1;
    if (count >= HOLD_LIMIT) {
      log('sync hold exhausted — advancing past', envelope.id.slice(0, 8));
      this.counts.delete(envelope.id);
      this.passedIds.add(envelope.id);
      return true;
    }
    this.counts.set(envelope.id, count);
    log(`holding sync cursor for retry attempt ${String(count)}/${String(HOLD_LIMIT)}`, envelope.id.slice(0, 8));
    this.stopped = true;
    return false;
  }

  untried(): boolean {
    this.stopped = true;
    return false;
  }
}

/** Where a decided page leaves the cursor and the paging. */
export interface PageEnd {
  /** The cursor the page leaves behind (see batchCursor), or null. */
  cursor: string | null;
  /** The first envelope the page did not pass, when one holds or waits: the stored cursor stays before it. */
  ceiling: CursorPosition | null;
  /** The page is asked again after a while. */
  retry: boolean;
  /**
   * Where the next page is read from: past a waiting group envelope from the server's cursor,
   * as the stored cursor stays before the waiting envelope.
   */
  nextFrom: string | null;
}

export function pageEnd(envelopes: readonly Envelope[], holds: SyncPageHolds, serverCursor: string | null): PageEnd {
  const cursor = batchCursor(envelopes, holds.passedIds);
  const ceiling =
    holds.parkedAny || holds.stopped
      ? (envelopes
          .filter((envelope) => !holds.passedIds.has(envelope.id))
          .map(positionOf)
          .sort(comparePositions)[0] ?? null)
      : null;
  return {
    cursor,
    ceiling,
    retry: holds.stopped || (holds.parkedAny && holds.waitingRetry),
    nextFrom: holds.parkedAny ? serverCursor : (cursor ?? serverCursor),
  };
}
