// The page's one store of call room keys by call id, with a time-to-live and waiters. The page's
// composition root takes it from the global object (or makes it there) and hands it to the chat
// layer (which installs arriving keys) and to the call layer, so both share one instance. Each key remembers who sent it (null for a key this page made), so that a
// call uses only the key its creator sent: a key from anyone else for the same call id is kept
// apart and never handed out in the creator's place.

export const CALL_KEY_TTL_MS = 120_000;
export const WAIT_FOR_KEY_TIMEOUT_MS = 30_000;
export const WAIT_WITH_POLL_TIMEOUT_MS = 45_000;
export const WAIT_POLL_INTERVAL_MS = 4_000;

export const KEY_WAIT_TIMED_OUT = 'encryption setup timed out';
export const CALL_ENDED_BEFORE_KEY = 'call ended before encryption key arrived';
export const CALL_KEY_STORE_CLEARED = 'call key store cleared';

interface StoredKey {
  roomKeyB64: string;
  expiresAt: number;
  /** The user who sent the key; null for a key made on this page. */
  fromUserId: string | null;
}

interface KeyWaiter {
  resolve: (roomKeyB64: string) => void;
  reject: (reason: Error) => void;
  timer: ReturnType<typeof setTimeout>;
  /** Only a key from this sender wakes the waiter; undefined: any key. */
  fromUserId: string | null | undefined;
}

export interface WaitWithPollOptions {
  timeoutMs?: number;
  pollMs?: number;
  onPoll?: () => void;
  /** Only a key from this sender counts; undefined: the key made on this page. */
  fromUserId?: string | null;
}

/** Told of every install, with the key's sender. */
export type KeyInstallListener = (callId: string, roomKeyB64: string, fromUserId: string | null) => void;

const matchesSender = (entry: StoredKey, fromUserId: string | null | undefined) =>
  entry.fromUserId === (fromUserId ?? null);

const errorMessage = (reason: unknown) => (reason instanceof Error ? reason.message : String(reason));

export class CallKeyStore {
  /** By call id, one entry per sender. */
  readonly keys = new Map<string, StoredKey[]>();
  readonly waiters = new Map<string, KeyWaiter[]>();
  private readonly listeners = new Set<KeyInstallListener>();

  /** Installs a key; `fromUserId` is its sender, absent or null for a key made on this page. */
  install(callId: string, roomKeyB64: string, fromUserId: string | null = null): void {
    if (!callId || !roomKeyB64) return;
    this.purgeExpired();
    const entries = (this.keys.get(callId) ?? []).filter((entry) => entry.fromUserId !== fromUserId);
    entries.push({ roomKeyB64, expiresAt: Date.now() + CALL_KEY_TTL_MS, fromUserId });
    this.keys.set(callId, entries);
    const waiting = this.waiters.get(callId);
    if (waiting) {
      const woken = waiting.filter((waiter) => waiter.fromUserId === undefined || waiter.fromUserId === fromUserId);
      const rest = waiting.filter((waiter) => !woken.includes(waiter));
      if (rest.length === 0) this.waiters.delete(callId);
      else this.waiters.set(callId, rest);
      for (const waiter of woken) {
        clearTimeout(waiter.timer);
        waiter.resolve(roomKeyB64);
      }
    }
    for (const listener of [...this.listeners]) listener(callId, roomKeyB64, fromUserId);
  }

  /** Tells `listener` of every later install until the returned function is called. */
  onInstall(listener: KeyInstallListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  touch(callId: string): void {
    this.purgeExpired();
    const expiresAt = Date.now() + CALL_KEY_TTL_MS;
    for (const entry of this.keys.get(callId) ?? []) entry.expiresAt = expiresAt;
  }

  /** The key from `fromUserId` (absent or null: the key made on this page). */
  get(callId: string, fromUserId?: string | null): string | undefined {
    this.purgeExpired();
    return this.keys.get(callId)?.find((entry) => matchesSender(entry, fromUserId))?.roomKeyB64;
  }

  has(callId: string, fromUserId?: string | null): boolean {
    return this.get(callId, fromUserId) !== undefined;
  }

  /** Who sent the keys held for a call (null for the page's own). */
  sendersOf(callId: string): (string | null)[] {
    this.purgeExpired();
    return (this.keys.get(callId) ?? []).map((entry) => entry.fromUserId);
  }

  purgeExpired(): void {
    const now = Date.now();
    for (const [callId, entries] of this.keys) {
      const live = entries.filter((entry) => entry.expiresAt > now);
      if (live.length === 0) this.keys.delete(callId);
      else if (live.length !== entries.length) this.keys.set(callId, live);
    }
  }

  /** Waits for a key from `fromUserId` (undefined: the first key from anyone). */
  waitForKey(callId: string, timeoutMs = WAIT_FOR_KEY_TIMEOUT_MS, fromUserId?: string | null): Promise<string> {
    this.purgeExpired();
    const stored =
      fromUserId === undefined ? this.keys.get(callId)?.[0]?.roomKeyB64 : this.get(callId, fromUserId);
    if (stored !== undefined) return Promise.resolve(stored);
    return new Promise<string>((resolve, reject) => {
      const timer = setTimeout(() => {
        const list = this.waiters.get(callId);
        if (list) {
          const rest = list.filter((waiter) => waiter.timer !== timer);
          if (rest.length === 0) this.waiters.delete(callId);
          else this.waiters.set(callId, rest);
        }
        reject(new Error(KEY_WAIT_TIMED_OUT));
      }, timeoutMs);
      const list = this.waiters.get(callId) ?? [];
      list.push({ resolve, reject, timer, fromUserId });
      this.waiters.set(callId, list);
    });
  }

  /** Waits in slices of at most `pollMs`, calling `onPoll` at the start and after each slice. */
  async waitForKeyWithPoll(callId: string, options: WaitWithPollOptions = {}): Promise<string> {
    const { timeoutMs = WAIT_WITH_POLL_TIMEOUT_MS, pollMs = WAIT_POLL_INTERVAL_MS, onPoll, fromUserId = null } = options;
    const deadline = Date.now() + timeoutMs;
    onPoll?.();
    for (;;) {
      const stored = this.get(callId, fromUserId);
      if (stored !== undefined) return stored;
      const remaining = deadline - Date.now();
      if (remaining <= 0) throw new Error(KEY_WAIT_TIMED_OUT);
      try {
        return await this.waitForKey(callId, Math.min(pollMs, remaining), fromUserId);
      } catch (reason) {
        if (!/encryption setup timed out/i.test(errorMessage(reason))) throw reason;
      }
      if (Date.now() >= deadline) throw new Error(KEY_WAIT_TIMED_OUT);
      onPoll?.();
    }
  }

  clear(callId: string): void {
    this.keys.delete(callId);
    const waiting = this.waiters.get(callId);
    this.waiters.delete(callId);
    for (const waiter of waiting ?? []) {
      clearTimeout(waiter.timer);
      waiter.reject(new Error(CALL_ENDED_BEFORE_KEY));
    }
  }

  hasWaiters(callId: string): boolean {
    return (this.waiters.get(callId)?.length ?? 0) > 0;
  }

  clearAll(): void {
    for (const callId of [...this.keys.keys()]) this.clear(callId);
    this.keys.clear();
    for (const waiting of this.waiters.values()) {
      for (const waiter of waiting) {
        clearTimeout(waiter.timer);
        waiter.reject(new Error(CALL_KEY_STORE_CLEARED));
      }
    }
    this.waiters.clear();
  }
}

const GLOBAL_PROPERTY = '__tessarinCallKeyStore';

type GlobalWithStore = typeof globalThis & { [GLOBAL_PROPERTY]?: CallKeyStore };

/** The page's one room-key store: the one already under its global property, or a new one put there. */
export function pageCallKeyStore(): CallKeyStore {
  const scope = globalThis as GlobalWithStore;
  const store = scope[GLOBAL_PROPERTY] ?? new CallKeyStore();
  scope[GLOBAL_PROPERTY] = store;
  return store;
}
