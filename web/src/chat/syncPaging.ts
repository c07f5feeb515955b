// Paging through a catch-up: the next page is asked for while the server says there is more, but
// only while the pages move the cursor on. A server that answers "more" without moving it would
// otherwise be asked again at once, for ever: such a page ends the paging, and the catch-up is
// asked again after the realtime connection's back-off (0.5 s doubled per stalled page, at most
// 15 s), logged once until a page moves again.
import { backoffDelay, PROVIDER_BACKOFF_CAP_MS } from '../realtime/backoff';
import { isCursorNewer } from './syncCursor';

/** Whether the cursor the next page would be asked with lies past the one this page was asked with. */
export function pageMovedOn(asked: string | null, next: string | null): boolean {
  return next !== null && next !== asked && isCursorNewer(next, asked);
}

export class StalledPaging {
  private stalls = 0;

  constructor(
    private readonly log: (message: string) => void,
    private readonly random: () => number = Math.random,
  ) {}

  /** A page moved the cursor, or the paging ended: the next stall starts the back-off afresh. */
  moved(): void {
    this.stalls = 0;
  }

  /** A page that says "more" but left the cursor where it was: the wait before asking again. */
  stalled(cursor: string | null): number {
    if (this.stalls === 0) {
      this.log(`sync page did not move the cursor (${cursor ?? 'none'}) — paging stopped, asking again after a back-off`);
    }
    const delay = backoffDelay(this.stalls, PROVIDER_BACKOFF_CAP_MS, this.random);
    this.stalls += 1;
    return delay;
  }

  get stalledPages(): number {
    return this.stalls;
  }
}
