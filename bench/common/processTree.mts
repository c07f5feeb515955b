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

const CLOCK_TICKS_PER_S = 100; // USER_HZ, the unit of /proc's utime and stime on Linux

/**
 * Calls `visit` with "<process name>/<thread name>" and the /proc folder of each thread of the
 * process and its descendants; a process or thread gone meanwhile is passed over.
 */
function eachThread(pid: number, visit: (name: string, taskDir: string) => void): void {
  for (const one of descendants(pid)) {
    try {
      const process = readFileSync(`/proc/${String(one)}/comm`, 'latin1').trim();
      for (const tid of readdirSync(`/proc/${String(one)}/task`)) {
        const taskDir = `/proc/${String(one)}/task/${tid}`;
        visit(`${process}/${readFileSync(`${taskDir}/comm`, 'latin1').trim()}`, taskDir);
      }
    } catch {
      // gone
    }
  }
}

/**
 * CPU time (user and system, in ms) spent so far by the threads of the process and its
 * descendants, summed by "<process name>/<thread name>".
 */
export function threadCpuMs(pid: number): Map<string, number> {
  const out = new Map<string, number>();
  eachThread(pid, (name, taskDir) => {
    const stat = readFileSync(`${taskDir}/stat`, 'latin1');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const ticks = Number(fields[11]) + Number(fields[12]);
    out.set(name, (out.get(name) ?? 0) + (ticks * 1000) / CLOCK_TICKS_PER_S);
  });
  return out;
}

/** What each thread name spent between two readings of threadCpuMs. */
export function cpuSince(before: Map<string, number>, after: Map<string, number>): Map<string, number> {
  const spent = new Map<string, number>();
  for (const [name, ms] of after) spent.set(name, ms - (before.get(name) ?? 0));
  return spent;
}

/** A thread's time on a CPU and its time waiting for one (runnable, not running), in ms. */
export interface SchedMs {
  runMs: number;
  waitMs: number;
}

/**
 * As threadCpuMs, from the scheduler's own nanosecond counts (/proc/<pid>/task/<tid>/schedstat):
 * fine enough for the work of one key, and with the time each thread stood ready to run while
 * others held the CPUs.
 */
export function threadSchedMs(pid: number): Map<string, SchedMs> {
  const out = new Map<string, SchedMs>();
  eachThread(pid, (name, taskDir) => {
    const [run = '0', wait = '0'] = readFileSync(`${taskDir}/schedstat`, 'latin1').trim().split(' ');
    const was = out.get(name) ?? { runMs: 0, waitMs: 0 };
    out.set(name, { runMs: was.runMs + Number(run) / 1e6, waitMs: was.waitMs + Number(wait) / 1e6 });
  });
  return out;
}

/** What each thread name spent between two readings of threadSchedMs, added into `into`. */
export function addSchedSince(into: Map<string, SchedMs>, before: Map<string, SchedMs>, after: Map<string, SchedMs>): void {
  for (const [name, now] of after) {
    const was = before.get(name) ?? { runMs: 0, waitMs: 0 };
    const sum = into.get(name) ?? { runMs: 0, waitMs: 0 };
    into.set(name, { runMs: sum.runMs + now.runMs - was.runMs, waitMs: sum.waitMs + now.waitMs - was.waitMs });
  }
}
