// Start-up and exit of the real program, without WebDriver.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterEach, describe, expect, it } from 'vitest';

import { desktopBinary } from './desktop';

interface Exit {
  code: number | null;
  stdout: string;
  stderr: string;
}

const dirs: string[] = [];

afterEach(() => {
  for (const dir of dirs.splice(0)) rmSync(dir, { recursive: true, force: true });
});

// `onStderr` sees the standard error so far (the page console goes there with TESSARIN_PAGE_CONSOLE).
function launch(env: NodeJS.ProcessEnv, onStderr?: (text: string) => void): Promise<Exit> {
  const dataDir = mkdtempSync(join(tmpdir(), 'tessarin-start-'));
  dirs.push(dataDir);
  const child = spawn(desktopBinary(), [], {
    env: { ...env, LOCALAPPDATA: dataDir, XDG_DATA_HOME: dataDir },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const exit: Exit = { code: null, stdout: '', stderr: '' };
  child.stdout.on('data', (chunk: Buffer) => (exit.stdout += chunk.toString()));
  child.stderr.on('data', (chunk: Buffer) => {
    exit.stderr += chunk.toString();
    onStderr?.(exit.stderr);
  });
  const timer = setTimeout(() => child.kill('SIGKILL'), 30_000);
  return new Promise((resolve) => {
    child.on('close', (code) => {
      clearTimeout(timer);
      exit.code = code;
      resolve(exit);
    });
  });
}

describe('tessarin_desktop start-up', () => {
  it('renders, then ends with the loop exit code 0 when the main window is closed', async () => {
    let closed = false;
    const exit = await launch({ ...process.env, TESSARIN_PAGE_CONSOLE: '1' }, (stderr) => {
      if (!closed && stderr.includes('[tessarin] first render')) {
        closed = true;
        execFileSync(process.env.TESSARIN_X_WINDOW ?? '', ['close', 'Tessarin']);
      }
    });
    expect(closed).toBe(true);
    expect(exit.code).toBe(0);
    expect(exit.stderr).not.toContain('[tessarin] window icon');
  });

  it('without a display: "error while running Tessarin" and a failure status', async () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const exit = await launch(env);
    expect(exit.code).toBe(1);
    expect(exit.stderr).toContain('[tessarin] error while running Tessarin: cannot open the display\n');
  });
});
