// Where a catch-up's time goes, for the catch-up benchmark: when the page's window holds an
// object `__catchUpTiming` (the benchmark puts one there), each step of applying a sync page adds
// its milliseconds and its count there under the step's name; otherwise nothing is kept.

type StepTotals = Record<string, { n: number; ms: number } | undefined>;

function totals(): StepTotals | undefined {
  const holder = globalThis as { __catchUpTiming?: unknown };
  const found = holder.__catchUpTiming;
  return typeof found === 'object' && found !== null ? (found as StepTotals) : undefined;
}

/** Adds the time since `start` (performance.now()) to the step. */
export function noteStep(step: string, start: number): void {
  const kept = totals();
  if (kept === undefined) return;
  const entry = (kept[step] ??= { n: 0, ms: 0 });
  entry.n += 1;
  entry.ms += performance.now() - start;
}

/** Runs `work`, adding its time to the step whatever its outcome. */
export async function timedStep<T>(step: string, work: () => Promise<T>): Promise<T> {
  if (totals() === undefined) return work();
  const start = performance.now();
  try {
    return await work();
  } finally {
    noteStep(step, start);
  }
}
