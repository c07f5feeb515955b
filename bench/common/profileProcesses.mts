// Records call stacks of running processes over a stretch of time (perf record), for finding
// where a benchmarked stretch spends its CPU: `perf report -i <file>` reads the answer.
import { spawn } from 'node:child_process';

/** Starts sampling the processes into `file`; the answer's `stop` ends it. */
export function profileProcesses(pids: number[], file: string): { stop: () => Promise<void> } {
  const perf = spawn('perf', ['record', '-g', '-F', '499', '-o', file, '-p', pids.join(',')], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const ended = new Promise<void>((resolve) => perf.once('exit', () => resolve()));
  return {
    stop: async () => {
      perf.kill('SIGINT');
      await ended;
    },
  };
}
