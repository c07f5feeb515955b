// The real tools/test-server as its own process on a free 127.0.0.1 port, with its fault
// switches (duplicate delivery, dropped acknowledgements, …) reachable over HTTP.
import { spawn } from 'node:child_process';
import { createWriteStream } from 'node:fs';
import { join, resolve } from 'node:path';

export interface MessengerServer {
  baseUrl: string;
  port: number;
  faults(switches: {
    droppedAcks?: number;
    duplicateDeliveries?: number;
    prekeysExhausted?: boolean;
    unacknowledgedUsernames?: string[];
    stalledSync?: boolean;
    /** REST requests whose path begins with one of these are never answered. */
    heldPaths?: string[];
  }): Promise<void>;
  resetFaults(): Promise<void>;
  /**
   * Pushes the newest envelope addressed to the user again, as it was, then as a kept copy under a
   * new envelope id and client message id; answers how many of the user's sockets it reached.
   */
  replayNewest(username: string): Promise<{ original: string; copy: string; reached: number }>;
  /** Sends the frames, as given, `repeat` times over to every socket of that user, all at once. */
  push(username: string, frames: object[], repeat: number): Promise<void>;
  /** Pushes to one user a member list the server does not hold ("membership.updated"). */
  pushMembership(forged: { to: string; conversationId: string; members: string[]; addedBy: string }): Promise<void>;
  /** The server's counters (sync requests answered so far, REST requests held unanswered). */
  stats(): Promise<{ syncRequests: number; heldRequests: number }>;
  stop(): Promise<void>;
  /** Ends the server with SIGKILL: nothing of it runs on the way out. */
  kill(): Promise<void>;
}

const serverDir = resolve(import.meta.dirname, '../../../../tools/test-server');

/** `stateDir`: keep the state there across restarts; `port`: listen there (default: any free one). */
export async function startMessengerServer(
  logDir: string,
  options: { stateDir?: string; port?: number } = {},
): Promise<MessengerServer> {
  const args = ['--import', 'tsx', 'src/main.ts', '--port', String(options.port ?? 0), '--test-controls'];
  if (options.stateDir !== undefined) args.push('--state-dir', options.stateDir);
  const child = spawn(process.execPath, args, { cwd: serverDir, stdio: ['ignore', 'pipe', 'pipe'] });
  const log = createWriteStream(join(logDir, 'test-server.log'), { flags: 'a' });
  child.stderr.pipe(log);
  const baseUrl = await new Promise<string>((done, fail) => {
    let seen = '';
    const timer = setTimeout(() => {
      fail(new Error(`test server did not start: ${seen}`));
    }, 30_000);
    child.stdout.on('data', (chunk: Buffer) => {
      seen += chunk.toString();
      const found = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(seen);
      if (found?.[1]) {
        clearTimeout(timer);
        done(found[1]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`test server ended with ${String(code)}: ${seen}`));
    });
  });
  const ended = (signal: NodeJS.Signals) =>
    new Promise<void>((done) => {
      if (child.exitCode !== null || child.signalCode !== null) {
        done();
        return;
      }
      child.once('exit', () => {
        done();
      });
      child.kill(signal);
    });
  const post = async (path: string, body: unknown) => {
    const response = await fetch(`${baseUrl}${path}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${path}: ${String(response.status)} ${await response.text()}`);
    return response.json() as Promise<unknown>;
  };
  return {
    baseUrl,
    port: Number(new URL(baseUrl).port),
    faults: async (switches) => {
      await post('/__test/faults', switches);
    },
    resetFaults: async () => {
      await post('/__test/reset', {});
    },
    replayNewest: async (username) => (await post('/__test/replay', { username })) as Awaited<ReturnType<MessengerServer['replayNewest']>>,
    push: async (username, frames, repeat) => {
      await post('/__test/push', { username, frames, repeat });
    },
    pushMembership: async (forged) => {
      await post('/__test/push-membership', forged);
    },
    stats: async () => {
      const response = await fetch(`${baseUrl}/__test/stats`);
      return (await response.json()) as { syncRequests: number; heldRequests: number };
    },
    stop: () => ended('SIGTERM'),
    kill: () => ended('SIGKILL'),
  };
}
