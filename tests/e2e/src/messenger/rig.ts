// The test server and the installations of one test file, all under one temporary folder that
// goes with them when the file ends.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, afterEach, beforeAll } from 'vitest';

import { outDir } from '../desktop';
import { picturesOfFailure } from './flows';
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

  /** Ends the server at once, as a crash or a kill -9 would. */
  async killServer(): Promise<void> {
    const server = this.running;
    this.running = null;
    await server?.kill();
  }

  /** A new installation (not started yet) in the folder `folder` below the root. */
  installation(name: string, folder: string, busSetup?: string): Messenger {
    const app = new Messenger(name, join(this.root, folder), busSetup);
    this.installations.push(app);
    return app;
  }

  /** New installations, each `[name, folder]` or `[name, folder, busSetup]`, started together. */
  async startInstallations<T extends [string, string, string?][]>(...which: T): Promise<{ [K in keyof T]: Messenger }> {
    const apps = which.map(([name, folder, busSetup]) => this.installation(name, folder, busSetup));
    await Promise.all(apps.map((app) => app.start()));
    return apps as { [K in keyof T]: Messenger };
  }

  /** Every installation made here so far, in the order they were made. */
  get made(): readonly Messenger[] {
    return this.installations;
  }

  /** Stops every installation made here, whether running or not, then the server; removes the folder. */
  async end(): Promise<void> {
    await Promise.allSettled(this.installations.map((app) => app.stop()));
    await this.stopServer();
    rmSync(this.root, { recursive: true, force: true });
  }
}

export interface RigHookOptions {
  /** How long `setUp` may take (120 s unless told). */
  setUpMs?: number;
  /** Run before the rig ends, after the last case (what the file started beside the rig). */
  beforeEnd?: () => Promise<unknown>;
  /** How long ending may take (the hook timeout of the configuration unless told). */
  endMs?: number;
}

/**
 * The hooks of a test file on one rig: `setUp` before its cases (it starts the server and the
 * installations), after a failed case a picture of each running window beside the logs, and
 * after the last case `beforeEnd` and then the end of the rig.
 */
export function useRig(rig: Rig, setUp: () => Promise<void>, options: RigHookOptions = {}): void {
  beforeAll(setUp, options.setUpMs ?? 120_000);
  afterEach(async (context) => {
    await picturesOfFailure(context, rig.made);
  });
  afterAll(async () => {
    try {
      await options.beforeEnd?.();
    } finally {
      await rig.end();
    }
  }, options.endMs);
}

/**
 * Alice's and Bob's installations beside a server that keeps its state in a folder of the rig, so
 * that a test can stop or kill it and start it again on the same state and port (`server` is then
 * the new one).
 */
export interface StatefulPair {
  readonly rig: Rig;
  readonly stateDir: string;
  server: MessengerServer;
  alice: Messenger;
  bob: Messenger;
}

/** The file's stateful pair; `prefix` names the installations (`<prefix>-alice`, `<prefix>-bob`). */
export function useStatefulPair(name: string, prefix: string): StatefulPair {
  const rig = new Rig(name);
  const pair = { rig, stateDir: join(rig.root, 'server-state') } as StatefulPair;
  useRig(rig, async () => {
    pair.server = await rig.startServer({ stateDir: pair.stateDir });
    [pair.alice, pair.bob] = await rig.startInstallations([`${prefix}-alice`, 'alice'], [`${prefix}-bob`, 'bob']);
  });
  return pair;
}
