// What each group's sender-key distribution has reached, per conversation and epoch, kept per
// account in the page's storage so that targets still waiting survive a restart. The first
// distribution handle of an epoch is kept in memory only (the native side forgets handles when
// the program ends), so a late target gets the same snapshot as the others of that run.
import { readStored, removeStored, writeStored } from '../storage/pageStorage';

export interface LedgerEntry {
  epoch: number;
  reached: string[];
  pending: string[];
  /** The group state was re-made here after a wipe: a member's newer epoch is adopted by re-making it again. */
  recreated?: boolean;
}

export const ledgerKey = (userId: string) => `tessarin.groupSkdm:${userId}`;

const isEntry = (value: unknown): value is LedgerEntry => {
  if (value === null || typeof value !== 'object') return false;
  const entry = value as Record<string, unknown>;
  const ids = (list: unknown) => Array.isArray(list) && list.every((id) => typeof id === 'string');
  return typeof entry.epoch === 'number' && ids(entry.reached) && ids(entry.pending);
};

export class DistributionLedger {
  private entries = new Map<string, LedgerEntry>();
  private readonly handles = new Map<string, string>();
  private key: string | null = null;

  /** Switches to an account's stored ledger (null: none, nothing stored). */
  useAccount(userId: string | null): void {
    this.entries = new Map();
    this.handles.clear();
    this.key = userId === null ? null : ledgerKey(userId);
    if (this.key === null) return;
    try {
      const stored = JSON.parse(readStored(this.key) ?? '{}') as unknown;
      if (stored !== null && typeof stored === 'object') {
        for (const [conversationId, entry] of Object.entries(stored as Record<string, unknown>)) {
          if (isEntry(entry)) this.entries.set(conversationId, { ...entry });
        }
      }
    } catch {
      // an unreadable ledger counts as empty
    }
  }

  private save(): void {
    if (this.key === null) return;
    if (this.entries.size === 0) removeStored(this.key);
    else writeStored(this.key, JSON.stringify(Object.fromEntries(this.entries)));
  }

  get(conversationId: string): LedgerEntry | undefined {
    return this.entries.get(conversationId);
  }

  /** The entry of the epoch; an entry of another epoch is replaced (its reached targets no longer hold). */
  forEpoch(conversationId: string, epoch: number): LedgerEntry {
    const held = this.entries.get(conversationId);
    if (held?.epoch === epoch) return held;
    const fresh: LedgerEntry = { epoch, reached: [], pending: [] };
    if (held?.recreated === true) fresh.recreated = true;
    this.entries.set(conversationId, fresh);
    this.handles.delete(conversationId);
    this.save();
    return fresh;
  }

  handleFor(conversationId: string, epoch: number): string | undefined {
    return this.entries.get(conversationId)?.epoch === epoch ? this.handles.get(conversationId) : undefined;
  }

  keepHandle(conversationId: string, handle: string): void {
    this.handles.set(conversationId, handle);
  }

  setPending(conversationId: string, targets: readonly string[]): void {
    const entry = this.entries.get(conversationId);
    if (!entry) return;
    entry.pending = [...new Set(targets)].filter((id) => !entry.reached.includes(id));
    this.save();
  }

  markReached(conversationId: string, target: string): void {
    const entry = this.entries.get(conversationId);
    if (!entry) return;
    if (!entry.reached.includes(target)) entry.reached.push(target);
    entry.pending = entry.pending.filter((id) => id !== target);
    this.save();
  }

  /** A send the server refused: the target waits for the key of that epoch again. */
  markUnreached(conversationId: string, epoch: number, target: string): void {
    const entry = this.entries.get(conversationId);
    if (entry?.epoch !== epoch) return;
    entry.reached = entry.reached.filter((id) => id !== target);
    if (!entry.pending.includes(target)) entry.pending.push(target);
    this.save();
  }

  /**
   * Whether a distribution of the epoch has handed its key out: it took the epoch's snapshot,
   * reached a target, or had nobody to send to.
   */
  handedOut(conversationId: string, epoch: number): boolean {
    const entry = this.entries.get(conversationId);
    if (entry?.epoch !== epoch) return false;
    return this.handles.has(conversationId) || entry.reached.length > 0 || entry.pending.length === 0;
  }

  /** Targets of the current epoch that no distribution has reached yet. */
  pendingTargets(conversationId: string): readonly string[] {
    return this.entries.get(conversationId)?.pending ?? [];
  }

  markRecreated(conversationId: string, recreated: boolean): void {
    const entry = this.entries.get(conversationId) ?? { epoch: 0, reached: [], pending: [] };
    if (recreated) entry.recreated = true;
    else delete entry.recreated;
    this.entries.set(conversationId, entry);
    this.save();
  }

  isRecreated(conversationId: string): boolean {
    return this.entries.get(conversationId)?.recreated === true;
  }

  knows(conversationId: string): boolean {
    return this.entries.has(conversationId);
  }

  forget(conversationId: string): void {
    this.entries.delete(conversationId);
    this.handles.delete(conversationId);
    this.save();
  }
}
