// What the window benchmarks share around their measurements: the outputs' folder, a temporary
// folder for their installations, removed at the end (named when it cannot be), the test server,
// the stopping of all they started, and their main run, whose failure is printed and ends the
// process with status 1.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { type MessengerServer, startMessengerServer } from '../../tests/e2e/src/messenger/testServer';

export interface BenchStart {
  /** The outputs' folder (TESSARIN_E2E_OUT), made when missing; the server's log is there. */
  out: string;
  /** A new folder tessarin-bench-NAME-… under the temporary directory. */
  root: string;
  server: MessengerServer;
}

/** The outputs' folder, the benchmark's temporary folder and the test server, started. */
export async function startBench(name: string): Promise<BenchStart> {
  const out = process.env.TESSARIN_E2E_OUT ?? '';
  mkdirSync(out, { recursive: true });
  const root = mkdtempSync(join(tmpdir(), `tessarin-bench-${name}-`));
  return { out, root, server: await startMessengerServer(out) };
}

/** Removes the folder; one that cannot be removed is named on stderr and left. */
export function removeBenchFolder(root: string): void {
  try {
    rmSync(root, { recursive: true, force: true });
  } catch (error) {
    console.error('left behind:', root, error);
  }
}

/** What a benchmark starts and stops at its end: a window or a scripted member. */
export interface Stoppable {
  stop(): Promise<unknown>;
}

/**
 * The end of a run: stops what it started one after the other, in the order given (one that
 * fails to stop is passed over), then the test server, and removes the benchmark's folder.
 */
export async function endBench(start: Pick<BenchStart, 'root' | 'server'>, running: readonly Stoppable[]): Promise<void> {
  for (const one of running) await one.stop().catch(() => undefined);
  await start.server.stop();
  removeBenchFolder(start.root);
}

/** Runs the benchmark; a failure is printed and ends the process with status 1. */
export function runBench(main: () => Promise<void>): void {
  main().catch((error: unknown) => {
    console.error(error);
    process.exit(1);
  });
}
