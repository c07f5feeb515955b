// Giving the window its turn during long stretches of page work, so that typed keys and paints
// are not held up behind them.

/** The longest stretch of work before the window gets its turn (a frame is 16 ms). */
export const PAGE_SLICE_MS = 8;

/** How long work that waits for a paint waits for a frame that does not come (a hidden window paints none). */
const PAINT_WAIT_MS = 100;

/** Resolves after the window has had its turn: a task of its own, after pending input and paint. */
export function yieldToWindow(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Resolves once the window has painted what the state holds now, or after PAINT_WAIT_MS. */
export function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    const fallback = setTimeout(resolve, PAINT_WAIT_MS);
    if (typeof requestAnimationFrame !== 'function') return;
    requestAnimationFrame(() => {
      clearTimeout(fallback);
      setTimeout(resolve, 0);
    });
  });
}
