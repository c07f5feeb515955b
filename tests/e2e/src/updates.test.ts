// The self-updater in the window of the real program: a feed served over HTTPS on 127.0.0.1 and
// signed with a minisign key made here, reached by tessarin_desktop_update_feed (the program
// with the feed, key and certificate authority from the environment). The program runs from a
// copy in a temporary folder, so installing replaces that copy.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { startDesktop, type DesktopRun } from './desktop';
import { Screen } from './messenger/screen';
import { isElementRef } from './webdriver';
import { makeMinisignKey, startUpdateFeedServer, type MinisignKey, type UpdateFeedServer } from './updateFeed';

const root = mkdtempSync(join(tmpdir(), 'tessarin-e2e-updates-'));
const dataDir = join(root, 'data');
const program = join(root, 'bin', 'tessarin_desktop');
// The program the feed offers: a script that says which version it is.
const newProgram = (version: string) => Buffer.from(`#!/bin/sh\necho "tessarin ${version}"\n`);

let feed: UpdateFeedServer;
let key: MinisignKey;
let run: DesktopRun | null = null;

const banner = (version: string) => new RegExp(`^Update available — v${version.replace(/\./g, '\\.')}`);

// Programs started from the copy (also once it has been replaced) for this test's data folder.
function programsOfThisTest(): number[] {
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .filter((entry) => {
      try {
        return (
          readlinkSync(`/proc/${entry}/exe`).startsWith(program) &&
          readFileSync(`/proc/${entry}/environ`, 'latin1').includes(dataDir)
        );
      } catch {
        return false;
      }
    })
    .map(Number);
}

async function start(): Promise<Screen> {
  const feedRequests = feed.feedRequests();
  run = await startDesktop('updates', dataDir);
  const page = new Screen(run.session, 'updates');
  await page.waitUntil('the quiet update check', () => Promise.resolve(feed.feedRequests() > feedRequests), 30_000);
  return page;
}

/** Opens the debug console (Ctrl+Shift+L) and waits for an entry matching `line`. */
async function waitForConsoleLine(page: Screen, line: RegExp): Promise<void> {
  const body = await page.session.execute<unknown>('return document.body');
  if (!isElementRef(body)) throw new Error('no body');
  await page.session.elementSendKeys(body, '\uE009\uE008L\uE000');
  await page.waitFor('dialog', 'Debug console');
  await page.waitUntil(`a console entry ${line.source}`, async () =>
    (
      await page.session.execute<string[]>(
        `return Array.from(document.querySelectorAll('[role=dialog][aria-label="Debug console"] .font-mono > div')).map((d) => d.textContent);`,
      )
    ).some((entry) => line.test(entry)),
  );
}

async function stop(): Promise<void> {
  await run?.stop();
  run = null;
  for (const pid of programsOfThisTest()) process.kill(pid, 'SIGKILL');
}

beforeAll(async () => {
  mkdirSync(dataDir, { recursive: true });
  mkdirSync(join(root, 'bin'));
  copyFileSync(process.env.TESSARIN_DESKTOP_UPDATE_FEED ?? '', program);
  chmodSync(program, 0o755);
  key = makeMinisignKey();
  feed = await startUpdateFeedServer(root);
  process.env.TESSARIN_DESKTOP = program;
  process.env.TESSARIN_TEST_UPDATE_ENDPOINT = feed.endpoint;
  process.env.TESSARIN_TEST_UPDATE_PUBKEY = key.publicKeyBase64;
  process.env.TESSARIN_TEST_UPDATE_CA_FILE = feed.caFile;
});

// A failed case leaves no program on the data folder for the next one.
afterEach(stop);

afterAll(async () => {
  await feed.close();
  rmSync(root, { recursive: true, force: true });
});

describe('updates from a signed feed', () => {
  it('offers an update, and "Later" silences that version across a restart', async () => {
    const v2 = newProgram('0.2.0');
    feed.offer('0.2.0', v2, key.signatureBase64(v2));
    let page = await start();
    await page.waitFor('status', banner('0.2.0'));
    expect(await page.hasText('Release 0.2.0')).toBe(true);
    await page.click('button', 'Later');
    await page.waitUntil('the banner to go', async () => !(await page.has('status', /^Update available/)));
    await stop();

    page = await start();
    await waitForConsoleLine(page, /soft check: 0\.2\.0 available but dismissed/);
    expect(await page.has('status', /^Update available/)).toBe(false);
  }, 150_000);

  it('offers a newer version, refuses a wrongly signed download and installs a correctly signed one', async () => {
    const original = readFileSync(program);
    const v3 = newProgram('0.3.0');
    // Signed, but the download is not the file that was signed.
    const tampered = Buffer.concat([v3, Buffer.from('rm -rf "$HOME"\n')]);
    feed.offer('0.3.0', tampered, key.signatureBase64(v3));
    const page = await start();
    await page.waitFor('status', banner('0.3.0'));
    await page.click('button', 'Update now');
    await page.waitFor('status', /signature does not match the file/, 30_000);
    expect(readFileSync(program).equals(original)).toBe(true);

    feed.offer('0.3.0', v3, key.signatureBase64(v3));
    await page.click('button', 'Update now');
    await page.waitFor('status', /^Update installed — v0\.3\.0/, 30_000);
    expect(await page.has('button', 'Update now')).toBe(false);
    expect(readFileSync(program).equals(v3)).toBe(true);
    expect(execFileSync(program, { encoding: 'utf8' }).trim()).toBe('tessarin 0.3.0');
  }, 150_000);
});
