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
  }): Promise<void>;
  resetFaults(): Promise<void>;
  stop(): Promise<void>;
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
  const post = async (path: string, body: unknown) => {
    const response = await fetch(`${baseUrl}${path}`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${path}: ${String(response.status)} ${await response.text()}`);
  };
  return {
    baseUrl,
    port: Number(new URL(baseUrl).port),
    faults: (switches) => post('/__test/faults', switches),
    resetFaults: () => post('/__test/reset', {}),
    stop: () =>
      new Promise<void>((done) => {
        if (child.exitCode !== null) {
          done();
          return;
        }
        child.once('exit', () => {
          done();
        });
        child.kill('SIGTERM');
      }),
  };
}
