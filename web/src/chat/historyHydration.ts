// The order in which the sign-in's reading of the stored history takes the conversations: one
// at a time, in the order listed, except that a conversation the person opens meanwhile is read
// next. Opening one waits here for its reading instead of reading it a second time.

export class HistoryHydration {
  private pending: string[] | null = null;
  /** Listed and not yet read in full. */
  private readonly unread = new Set<string>();
  private wanted: string | null = null;
  private readonly waiters = new Map<string, () => void>();
  private readonly waits = new Map<string, Promise<void>>();
  private finished = false;

  /** The conversations to read, once listed; a wait for one not among them ends. */
  listed(conversationIds: readonly string[]): void {
    this.pending = [...conversationIds];
    for (const conversationId of conversationIds) this.unread.add(conversationId);
    for (const conversationId of [...this.waiters.keys()]) {
      if (!this.unread.has(conversationId)) this.done(conversationId);
    }
  }

  /** The next conversation to read (the one opened meanwhile first), or undefined when none is left. */
  next(): string | undefined {
    const pending = this.pending ?? [];
    const wantedAt = this.wanted === null ? -1 : pending.indexOf(this.wanted);
    this.wanted = null;
    return pending.splice(Math.max(0, wantedAt), 1)[0];
  }

  /**
   * Resolves once this reading has read the conversation in full, or has ended without it; a
   * conversation not yet taken is read next.
   */
  read(conversationId: string): Promise<void> {
    if (this.finished || (this.pending !== null && !this.unread.has(conversationId))) return Promise.resolve();
    this.wanted = conversationId;
    let wait = this.waits.get(conversationId);
    if (wait === undefined) {
      wait = new Promise<void>((resolve) => {
        this.waiters.set(conversationId, resolve);
      });
      this.waits.set(conversationId, wait);
    }
    return wait;
  }

  /** The conversation is read in full (or its reading failed): its waits end. */
  done(conversationId: string): void {
    this.unread.delete(conversationId);
    this.waiters.get(conversationId)?.();
    this.waiters.delete(conversationId);
    this.waits.delete(conversationId);
  }

  /** The reading ended: every wait ends. */
  finish(): void {
    this.finished = true;
    for (const conversationId of [...this.waiters.keys()]) this.done(conversationId);
  }
}
