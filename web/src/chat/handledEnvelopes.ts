// Envelopes already decided, kept per account across restarts, so that an envelope delivered
// twice (live and again by sync, or re-fetched after a cursor rewind) is never opened twice.
// A line that was stored already names its envelope; this list covers the envelopes that left
// no line (call keys, own-device copies, hidden failures). Ids are not secret.
//
// The ids are kept in numbered blocks of HANDLED_BLOCK ("<key>#<n>"), so that marking one
// envelope rewrites only the newest block, not the whole list: a burst of envelopes without a
// line would otherwise rewrite up to HANDLED_LIMIT ids once per envelope. Whole blocks are
// dropped from the oldest end, so at least the newest HANDLED_LIMIT ids are kept.
import { readStored, removeStored, storedKeysWithPrefix, writeStored } from '../storage/pageStorage';

export const HANDLED_LIMIT = 4_000;
export const HANDLED_BLOCK = 200;
export const handledKey = (userId: string, deviceId: string) => `tessarin.handledEnvelopes:${userId}:${deviceId}`;

const idsOf = (text: string | null): string[] => {
  let stored: unknown = [];
  try {
    stored = JSON.parse(text ?? '[]');
  } catch {
    stored = [];
  }
  return Array.isArray(stored) ? stored.filter((id): id is string => typeof id === 'string') : [];
};

export class HandledEnvelopes {
  /** Block number → its ids, oldest block first. */
  private readonly blocks = new Map<number, string[]>();
  private readonly set = new Set<string>();
  private newest = 0;

  constructor(
    private readonly key: string,
    private readonly limit = HANDLED_LIMIT,
    private readonly blockSize = HANDLED_BLOCK,
  ) {
    const numbers = storedKeysWithPrefix(`${key}#`)
      .map((name) => Number(name.slice(key.length + 1)))
      .filter((n) => Number.isSafeInteger(n) && n >= 0)
      .sort((a, b) => a - b);
    for (const n of numbers) {
      const ids = idsOf(readStored(this.blockKey(n)));
      this.blocks.set(n, ids);
      for (const id of ids) this.set.add(id);
    }
    this.newest = numbers[numbers.length - 1] ?? 0;
    // the earlier form: one key holding the whole list, moved into blocks once
    const legacy = readStored(key);
    if (legacy !== null) {
      const touched = new Set<number>();
      for (const id of idsOf(legacy)) if (this.remember(id)) touched.add(this.newest);
      for (const n of touched) writeStored(this.blockKey(n), JSON.stringify(this.blocks.get(n) ?? []));
      this.dropOldBlocks();
      removeStored(key);
    }
  }

  private blockKey(n: number): string {
    return `${this.key}#${String(n)}`;
  }

  has(id: string): boolean {
    return this.set.has(id);
  }

  add(id: string): void {
    if (!this.remember(id)) return;
    writeStored(this.blockKey(this.newest), JSON.stringify(this.blocks.get(this.newest) ?? []));
    this.dropOldBlocks();
  }

  /** Adds the id to the newest block in memory (a new block when it is full); false when known. */
  private remember(id: string): boolean {
    if (this.set.has(id)) return false;
    let block = this.blocks.get(this.newest);
    if (block === undefined || block.length >= this.blockSize) {
      if (block !== undefined) this.newest += 1;
      block = [];
      this.blocks.set(this.newest, block);
    }
    block.push(id);
    this.set.add(id);
    return true;
  }

  private dropOldBlocks(): void {
    let kept = [...this.blocks.values()].reduce((n, ids) => n + ids.length, 0);
    for (const [n, ids] of this.blocks) {
      if (n === this.newest || kept - ids.length < this.limit) break;
      kept -= ids.length;
      this.blocks.delete(n);
      for (const id of ids) this.set.delete(id);
      removeStored(this.blockKey(n));
    }
  }
}
