import { randomBytes, randomUUID } from "node:crypto";

export function newId(): string {
  return randomUUID();
}

/** Opaque random token text (URL-safe base64). */
export function newToken(bytes = 32): string {
  return randomBytes(bytes).toString("base64url");
}

/**
 * Time-ordered ids for envelopes: the millisecond time in the first 48 bits, then a counter,
 * so that ids made later always sort after earlier ones in plain text order, even within one
 * millisecond. Together with a server time that never goes back, (serverTs, id) grows strictly
 * in creation order, which is what sync cursors rely on.
 */
export class OrderedIds {
  private lastMs = 0;
  private counter = 0;

  next(ms: number): string {
    if (ms > this.lastMs) {
      this.lastMs = ms;
      this.counter = 0;
    } else {
      this.counter += 1;
      if (this.counter > 0xfff) {
        this.lastMs += 1;
        this.counter = 0;
      }
    }
    const time = this.lastMs.toString(16).padStart(12, "0");
    const rand = randomBytes(8);
    const variant = ((rand[0] ?? 0) & 0x3f) | 0x80;
    const tail = Buffer.from([variant, ...rand.subarray(1)]).toString("hex");
    const seq = this.counter.toString(16).padStart(3, "0");
    return `${time.slice(0, 8)}-${time.slice(8, 12)}-7${seq}-${tail.slice(0, 4)}-${tail.slice(4, 16)}`;
  }
}

/** Server time in milliseconds that never goes back. */
export class ServerClock {
  private last = 0;

  now(): number {
    const t = Date.now();
    if (t > this.last) this.last = t;
    return this.last;
  }

  /** Continues a clock that had reached `ms`: every later time is greater, even if the wall clock went back. */
  resumeAfter(ms: number): void {
    if (ms + 1 > this.last) this.last = ms + 1;
  }
}

export function iso(ms: number): string {
  return new Date(ms).toISOString();
}
