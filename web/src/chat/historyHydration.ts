// The order in which the sign-in's reading of the stored history takes the conversations: one
// at a time, in the order listed, except that a conversation the person opens meanwhile is read
// next. Opening one waits here for its reading instead of reading it a second time.

export class HistoryHydration {
  private pending: string[] | null = null;
  private wanted: string | null = null;
  private current: string | undefined;
  private readonly waiters = new Map<string, () => void>();
  private readonly waits = new Map<string, Promise<void>>();
  private finished = false;

  /** The conversations to read, once listed; a wait for one not among them ends. */
  listed(conversationIds: readonly string[]): void {
    this.pending = [...conversationIds];
    for (const conversationId of [...this.waiters.keys()]) {
      if (!this.pending.includes(conversationId)) this.done(conversationId);
    }
  }

  /** The next conversation to read (the one opened meanwhile first), or undefined when none is left. */
  next(): string | undefined {
    const pending = this.pending ?? [];
    const wantedAt = this.wanted === null ? -1 : pending.indexOf(this.wanted);
    this.wanted = null;
    this.current = pending.splice(Math.max(0, wantedAt), 1)[0];
    return this.current;
  }

  /**
   * Resolves once this reading has read the conversation, or has ended without it; the
   * conversation is read next.
   */
  read(conversationId: string): Promise<void> {
    const ahead = this.pending === null || this.pending.includes(conversationId);
    if (this.finished || (!ahead && conversationId !== this.current)) return Promise.resolve();
    if (ahead) this.wanted = conversationId;
    let wait = this.waits.get(conversationId);
    if (wait === undefined) {
      wait = new Promise<void>((resolve) => {
        this.waiters.set(conversationId, resolve);
      });
      this.waits.set(conversationId, wait);
    }
    return wait;
  }

  /** Whether the person waits for this conversation (it was opened while this reading ran). */
  awaited(conversationId: string): boolean {
    return this.waiters.has(conversationId);
  }

  /** The conversation is read (or its reading failed): its waits end. */
  done(conversationId: string): void {
    if (this.current === conversationId) this.current = undefined;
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
