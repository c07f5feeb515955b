// Test-only fault injection. Reachable only when the server was started with test controls.

export interface TicketRefusal {
  /** How many ticket requests to refuse before answering normally again. */
  remaining: number;
  status: number;
  code: string;
  message: string;
}

export class Faults {
  ticketRefusal: TicketRefusal | null = null;
  /** The next n "message.sent" acknowledgements are not sent (the envelopes are still kept). */
  droppedAcks = 0;
  /** The next n live deliveries are sent twice. */
  duplicateDeliveries = 0;
  /** While set, handed-out bundles carry no one-time prekey. */
  prekeysExhausted = false;
  /** Sends addressed to these usernames are kept but never acknowledged, until reset. */
  unacknowledgedUsernames: string[] = [];
  /** While set, every sync request is answered with no envelopes, the cursor asked for and hasMore true. */
  stalledSync = false;
  /**
   * REST requests whose path begins with one of these are read and then never answered (until
   * the server stops and drops their connections); `heldRequests` counts them.
   */
  heldPaths: string[] = [];
  heldRequests = 0;

  reset(): void {
    this.ticketRefusal = null;
    this.droppedAcks = 0;
    this.duplicateDeliveries = 0;
    this.prekeysExhausted = false;
    this.unacknowledgedUsernames = [];
    this.stalledSync = false;
    this.heldPaths = [];
  }

  snapshot() {
    return {
      ticketRefusal: this.ticketRefusal,
      droppedAcks: this.droppedAcks,
      duplicateDeliveries: this.duplicateDeliveries,
      prekeysExhausted: this.prekeysExhausted,
      unacknowledgedUsernames: this.unacknowledgedUsernames,
      stalledSync: this.stalledSync,
      heldPaths: this.heldPaths,
    };
  }

  takeTicketRefusal(): TicketRefusal | null {
    const r = this.ticketRefusal;
    if (!r) return null;
    r.remaining -= 1;
    if (r.remaining <= 0) this.ticketRefusal = null;
    return r;
  }

  takeDroppedAck(): boolean {
    if (this.droppedAcks <= 0) return false;
    this.droppedAcks -= 1;
    return true;
  }

  /** Whether a request of this path is to be held unanswered (and counts it when it is). */
  takeHeldRequest(path: string): boolean {
    if (!this.heldPaths.some((prefix) => path.startsWith(prefix))) return false;
    this.heldRequests += 1;
    return true;
  }

  takeDuplicateDelivery(): boolean {
    if (this.duplicateDeliveries <= 0) return false;
    this.duplicateDeliveries -= 1;
    return true;
  }
}
