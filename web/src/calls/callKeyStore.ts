// The page's one store of call room keys by call id, with a time-to-live and waiters. It lives
// on the global object so that the chat layer (which installs arriving keys) and the call layer
// share one instance.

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
}

interface KeyWaiter {
  resolve: (roomKeyB64: string) => void;
  reject: (reason: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

export interface WaitWithPollOptions {
  timeoutMs?: number;
  pollMs?: number;
  onPoll?: () => void;
}

const errorMessage = (reason: unknown) => (reason instanceof Error ? reason.message : String(reason));

export class CallKeyStore {
  readonly keys = new Map<string, StoredKey>();
  readonly waiters = new Map<string, KeyWaiter[]>();

  install(callId: string, roomKeyB64: string): void {
    if (!callId || !roomKeyB64) return;
    this.purgeExpired();
    this.keys.set(callId, { roomKeyB64, expiresAt: Date.now() + CALL_KEY_TTL_MS });
    const waiting = this.waiters.get(callId);
    if (!waiting) return;
    this.waiters.delete(callId);
    for (const waiter of waiting) {
      clearTimeout(waiter.timer);
      waiter.resolve(roomKeyB64);
    }
  }

  touch(callId: string): void {
    this.purgeExpired();
    const entry = this.keys.get(callId);
    if (entry) entry.expiresAt = Date.now() + CALL_KEY_TTL_MS;
  }

  get(callId: string): string | undefined {
    this.purgeExpired();
    return this.keys.get(callId)?.roomKeyB64;
  }

  has(callId: string): boolean {
    return this.get(callId) !== undefined;
  }

  purgeExpired(): void {
    const now = Date.now();
    for (const [callId, entry] of this.keys) if (entry.expiresAt <= now) this.keys.delete(callId);
  }

  waitForKey(callId: string, timeoutMs = WAIT_FOR_KEY_TIMEOUT_MS): Promise<string> {
    const stored = this.get(callId);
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
      list.push({ resolve, reject, timer });
      this.waiters.set(callId, list);
    });
  }

  /** Waits in slices of at most `pollMs`, calling `onPoll` at the start and after each slice. */
  async waitForKeyWithPoll(callId: string, options: WaitWithPollOptions = {}): Promise<string> {
    const { timeoutMs = WAIT_WITH_POLL_TIMEOUT_MS, pollMs = WAIT_POLL_INTERVAL_MS, onPoll } = options;
    const deadline = Date.now() + timeoutMs;
    onPoll?.();
    for (;;) {
      const stored = this.get(callId);
      if (stored !== undefined) return stored;
      const remaining = deadline - Date.now();
      if (remaining <= 0) throw new Error(KEY_WAIT_TIMED_OUT);
      try {
        return await this.waitForKey(callId, Math.min(pollMs, remaining));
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

function sharedStore(): CallKeyStore {
  const scope = globalThis as GlobalWithStore;
  const store = scope[GLOBAL_PROPERTY] ?? new CallKeyStore();
  scope[GLOBAL_PROPERTY] = store;
  return store;
}

/** The page's one room-key store. */
export const callKeyStore: CallKeyStore = sharedStore();
