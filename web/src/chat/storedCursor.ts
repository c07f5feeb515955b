// The account's sync cursor, kept in local storage, and the ceiling it may not pass: the oldest
// envelope held for a retry, which the cursor stays before until a page passes it.
import { log } from './chatLog';
import type { ChatAccount } from './chatTypes';
import {
  comparePositions,
  cursorFor,
  type CursorPosition,
  isCursorNewer,
  loadCursor,
  parseCursor,
  storeCursor,
} from './syncCursor';

export class StoredCursor {
  private value: string | null = null;
  private repaired = false;
  /** The oldest envelope held for a retry: the stored cursor never moves past it. */
  private ceiling: CursorPosition | null = null;

  constructor(private readonly account: () => ChatAccount | null) {}

  /** Everything of the account is forgotten (the stored cursor stays stored). */
  clear(): void {
    this.value = null;
    this.repaired = false;
    this.ceiling = null;
  }

  /** The account's stored cursor. */
  load(account: ChatAccount): void {
    this.value = loadCursor(account.userId, account.deviceId);
  }

  current(): string | null {
    return this.value;
  }

  private set(value: string | null): void {
    this.value = value;
    const account = this.account();
    if (account) storeCursor(account.userId, account.deviceId, value);
  }

  /**
   * Once per account, before the first sync: a cursor past the newest inbound line stored is set
   * back to it. Envelopes opened but not stored before the last exit are fetched again; the
   * handled list and the stored lines keep the others from being opened twice.
   */
  repairOnce(newestStored: () => string | null): void {
    if (this.repaired) return;
    this.repaired = true;
    const newest = newestStored();
    if (this.value !== null && (newest === null || isCursorNewer(this.value, newest))) {
      log('repairing sync cursor for offline catch-up');
      this.set(newest);
    }
  }

  /** Moves the cursor past the envelope, unless a held one before it keeps it back. */
  advancePast(position: CursorPosition): void {
    if (this.ceiling !== null && comparePositions(position, this.ceiling) >= 0) return;
    const candidate = cursorFor(position.serverTs, position.id);
    if (isCursorNewer(candidate, this.value)) this.set(candidate);
  }

  /** An envelope is held: the cursor stays before it. */
  raiseCeiling(position: CursorPosition): void {
    if (this.ceiling === null || comparePositions(position, this.ceiling) < 0) this.ceiling = position;
  }

  /** Whether the cursor reaches the held envelope the ceiling stands at. */
  reachesCeiling(cursor: string | null): boolean {
    const reached = parseCursor(cursor);
    return this.ceiling !== null && reached !== null && comparePositions(reached, this.ceiling) >= 0;
  }

  /** Stores the cursor a page left; a ceiling it reached is lifted. */
  storePage(cursor: string): void {
    this.set(cursor);
    if (this.reachesCeiling(cursor)) this.ceiling = null;
  }
}
