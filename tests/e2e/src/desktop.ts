// Starts the real tessarin_desktop through WebKitWebDriver (with --automation) in a private
// data folder, and cleans up after it.
import { spawn, type ChildProcess } from 'node:child_process';
import { createWriteStream, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { freePort } from './servers';
import { waitForDriver, WebDriverSession } from './webdriver';

export interface DesktopRun {
  session: WebDriverSession;
  dataDir: string;
  stop(): Promise<void>;
}

function env(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

export const desktopBinary = (): string => env('TESSARIN_DESKTOP');
export const outDir = (): string => env('TESSARIN_E2E_OUT');

// Programs still running from `binary` whose environment names `marker`.
function leftovers(binary: string, marker: string): number[] {
  const pids: number[] = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== binary) continue;
      if (readFileSync(`/proc/${entry}/environ`, 'latin1').includes(marker)) pids.push(Number(entry));
    } catch {
      // gone already, or not ours to read
    }
  }
  return pids;
}

export async function startDesktop(logName: string): Promise<DesktopRun> {
  const dataDir = mkdtempSync(join(tmpdir(), 'tessarin-e2e-'));
  const port = await freePort();
  const log = createWriteStream(join(outDir(), `${logName}.log`));
  const driver: ChildProcess = spawn('WebKitWebDriver', [`--port=${String(port)}`, '--host=127.0.0.1'], {
    env: { ...process.env, LOCALAPPDATA: dataDir, XDG_DATA_HOME: dataDir },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  driver.stdout?.pipe(log);
  driver.stderr?.pipe(log);
  const base = `http://127.0.0.1:${String(port)}`;
  const stop = async () => {
    driver.kill('SIGTERM');
    await new Promise((resolve) => setTimeout(resolve, 300));
    for (const pid of leftovers(desktopBinary(), dataDir)) process.kill(pid, 'SIGKILL');
    rmSync(dataDir, { recursive: true, force: true });
  };
  try {
    await waitForDriver(base, 10_000);
    const session = await WebDriverSession.create(base, {
      'webkitgtk:browserOptions': { binary: desktopBinary(), args: ['--automation'] },
    });
    return {
      session,
      dataDir,
      stop: async () => {
        await session.delete();
        await stop();
      },
    };
  } catch (error) {
    await stop();
    throw error;
  }
}
