// The test server and the installations of one test file, all under one temporary folder that
// goes with them when the file ends.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { outDir } from '../desktop';
import { Messenger } from './instance';
import { startMessengerServer, type MessengerServer } from './testServer';

export class Rig {
  /** The folder below which the installations (and anything else of the file) live. */
  readonly root: string;
  private running: MessengerServer | null = null;
  private readonly installations: Messenger[] = [];

  /** `name` tells the temporary folder apart (tessarin-e2e-NAME-…). */
  constructor(name: string) {
    this.root = mkdtempSync(join(tmpdir(), `tessarin-e2e-${name}-`));
  }

  /** Starts the test server, its log beside the other outputs; again after `stopServer`. */
  async startServer(options: { stateDir?: string; port?: number } = {}): Promise<MessengerServer> {
    mkdirSync(outDir(), { recursive: true });
    this.running = await startMessengerServer(outDir(), options);
    return this.running;
  }

  async stopServer(): Promise<void> {
    const server = this.running;
    this.running = null;
    await server?.stop();
  }

  /** A new installation (not started yet) in the folder `folder` below the root. */
  installation(name: string, folder: string, busSetup?: string): Messenger {
    const app = new Messenger(name, join(this.root, folder), busSetup);
    this.installations.push(app);
    return app;
  }

  /** Stops every installation made here, whether running or not, then the server; removes the folder. */
  async end(): Promise<void> {
    await Promise.allSettled(this.installations.map((app) => app.stop()));
    await this.stopServer();
    rmSync(this.root, { recursive: true, force: true });
  }
}
