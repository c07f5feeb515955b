// Counts the calls that flush files to the disk (fsync, fdatasync, syncfs, sync_file_range, sync)
// of a set of running processes over a stretch of time, through the kernel's system-call
// tracepoints (perf stat): no stop of the traced program per call, as a tracer would make.
import { spawn } from 'node:child_process';

const CALLS = ['fsync', 'fdatasync', 'syncfs', 'sync_file_range', 'sync'];

export interface SyncCallCount {
  total: number;
  byCall: Record<string, number>;
}

/** Starts counting for the processes; the answer's `stop` ends it and answers the counts. */
export function countSyncCalls(pids: number[]): { stop: () => Promise<SyncCallCount> } {
  const events = CALLS.map((call) => `syscalls:sys_enter_${call}`).join(',');
  const perf = spawn('perf', ['stat', '-x', ',', '-e', events, '-p', pids.join(',')], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let output = '';
  perf.stderr.on('data', (chunk: Buffer) => {
    output += chunk.toString();
  });
  const ended = new Promise<number | null>((resolve) => perf.once('exit', resolve));
  return {
    stop: async () => {
      perf.kill('SIGINT');
      await ended;
      const byCall: Record<string, number> = {};
      for (const line of output.split('\n')) {
        const [value, , event] = line.split(',');
        const call = /sys_enter_(\w+)/.exec(event ?? '')?.[1];
        if (call !== undefined && /^\d+$/.test(value ?? '')) byCall[call] = Number(value);
      }
      if (Object.keys(byCall).length === 0) throw new Error(`perf stat gave no counts: ${output}`);
      return { total: Object.values(byCall).reduce((a, b) => a + b, 0), byCall };
    },
  };
}
