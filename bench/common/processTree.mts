// The process tree under one process, read from /proc: the benchmarks measure a program together
// with its web and network processes.
import { readdirSync, readFileSync } from 'node:fs';

/** The process and every descendant of it that is still running. */
export function descendants(pid: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // gone
    }
  }
  const out: number[] = [];
  const todo = [pid];
  while (todo.length > 0) {
    const next = todo.pop() ?? 0;
    out.push(next);
    todo.push(...(children.get(next) ?? []));
  }
  return out;
}
