// The wait before a reconnect: 500 ms doubled per failed attempt, capped, plus up to 200 ms.
export const DEFAULT_BACKOFF_CAP_MS = 30_000;
export const PROVIDER_BACKOFF_CAP_MS = 15_000;
export const BACKOFF_BASE_MS = 500;
export const BACKOFF_JITTER_MS = 200;

export function backoffDelay(attempt: number, capMs: number, random: () => number = Math.random): number {
  return Math.min(capMs, BACKOFF_BASE_MS * 2 ** attempt) + random() * BACKOFF_JITTER_MS;
}
