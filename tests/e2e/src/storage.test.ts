// The page's local storage lives in the application data folder and outlasts the program.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, describe, expect, it } from 'vitest';

import { startDesktop } from './desktop';

const dataDir = mkdtempSync(join(tmpdir(), 'tessarin-storage-'));

afterAll(() => {
  rmSync(dataDir, { recursive: true, force: true });
});

describe('tessarin_desktop storage', () => {
  it('keeps local storage across runs, under the application data folder', async () => {
    const first = await startDesktop('storage-1', dataDir);
    try {
      // Written right before the program is closed.
      await first.session.execute("localStorage.setItem('tessarin.e2e', 'kept')");
    } finally {
      await first.stop();
    }
    expect(existsSync(join(dataDir, 'app.tessarin.desktop', 'webview'))).toBe(true);
    const second = await startDesktop('storage-2', dataDir);
    try {
      expect(await second.session.execute("return localStorage.getItem('tessarin.e2e')")).toBe('kept');
    } finally {
      await second.stop();
    }
  });
});
