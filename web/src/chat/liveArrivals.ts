// Live envelopes are applied in batches: those that arrive while the envelope queue is busy with
// the batch before them, or in the same turn of the window, are opened, stored with one commit
// and drawn in one render together, as a sync page is. A task of another kind put on the queue
// meanwhile closes the batch, so that what arrives after it waits for it: envelopes and sync
// pages are still applied in arrival order.
import type { Envelope } from '../contract/serverContract';
import type { EnvelopeQueue } from './envelopeQueue';
import { yieldToWindow } from './windowTurns';

/** The most envelopes of one batch: as many as a sync page holds. */
export const LIVE_BATCH_LIMIT = 100;

export class LiveArrivals {
  /** The batch on the queue that has not started yet: an arriving envelope joins it. */
  private gathering: Envelope[] | null = null;

  constructor(
    private readonly queue: EnvelopeQueue,
    private readonly apply: (batch: readonly Envelope[]) => Promise<void>,
  ) {}

  add(envelope: Envelope): void {
    const open = this.gathering;
    if (open !== null) {
      open.push(envelope);
      if (open.length >= LIVE_BATCH_LIMIT) this.gathering = null;
      return;
    }
    const batch = [envelope];
    this.gathering = batch;
    void this.queue.enqueue(async () => {
      // the frames already on their way to the page in this turn join the batch
      await yieldToWindow();
      if (this.gathering === batch) this.gathering = null;
      await this.apply(batch);
    });
  }

  /** Another task is put on the queue: envelopes that arrive later go after it. */
  close(): void {
    this.gathering = null;
  }
}
