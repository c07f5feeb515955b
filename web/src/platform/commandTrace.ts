// Where the page's waits go, for the benchmarks: when the page's window holds an array
// `__commandTrace` (a benchmark puts one there), every native command notes its start ("> name")
// and its answer ("< name") there, each with the time in ms since the epoch; otherwise nothing
// is kept.

export function noteCommand(label: string): void {
  const kept = (globalThis as { __commandTrace?: unknown }).__commandTrace;
  if (Array.isArray(kept)) kept.push([performance.timeOrigin + performance.now(), label]);
}
