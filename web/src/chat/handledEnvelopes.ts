// Envelopes already decided, kept per account across restarts, so that an envelope delivered
// twice (live and again by sync, or re-fetched after a cursor rewind) is never opened twice.
// A line that was stored already names its envelope; this list covers the envelopes that left
// no line (call keys, own-device copies, hidden failures). Ids are not secret.
import { readStored, writeStored } from '../storage/pageStorage';

export const HANDLED_LIMIT = 4_000;
export const handledKey = (userId: string, deviceId: string) => `tessarin.handledEnvelopes:${userId}:${deviceId}`;

export class HandledEnvelopes {
  private readonly ids: string[];
  private readonly set: Set<string>;

  constructor(
    private readonly key: string,
    private readonly limit = HANDLED_LIMIT,
  ) {
    let stored: unknown = [];
    try {
      stored = JSON.parse(readStored(key) ?? '[]');
    } catch {
      stored = [];
    }
    this.ids = Array.isArray(stored) ? stored.filter((id): id is string => typeof id === 'string') : [];
    this.set = new Set(this.ids);
  }

  has(id: string): boolean {
    return this.set.has(id);
  }

  add(id: string): void {
    if (this.set.has(id)) return;
    this.ids.push(id);
    this.set.add(id);
    while (this.ids.length > this.limit) {
      const dropped = this.ids.shift();
      if (dropped !== undefined) this.set.delete(dropped);
    }
    writeStored(this.key, JSON.stringify(this.ids));
  }
}
