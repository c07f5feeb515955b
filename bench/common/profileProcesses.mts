// Records call stacks of running processes over a stretch of time (perf record), for finding
// where a benchmarked stretch spends its CPU: `perf report -i <file>` reads the answer. The
// samples carry the monotonic clock, so that the web view's compiled script can be named: run
// the benchmark with JSC_useJITDump=1 JSC_jitDumpDirectory=<dir> and
// WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 (the dump is written outside the web process's
// sandbox), then `perf inject --jit -i <file> -o <file>.jit` (the page's names read best from
// an unminified front-end build).
import { spawn } from 'node:child_process';

/** Starts sampling the processes into `file`; the answer's `stop` ends it. */
export function profileProcesses(pids: number[], file: string): { stop: () => Promise<void> } {
  const perf = spawn('perf', ['record', '-k', '1', '-g', '-F', '499', '-o', file, '-p', pids.join(',')], {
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
