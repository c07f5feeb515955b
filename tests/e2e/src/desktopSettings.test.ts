// The settings in the window of the real messenger: desktop notifications (on a notification
// server stub on Bob's private session bus) and the window's urgency hint for a line arriving
// while the window has no focus, their withdrawal on focus, "Flash the taskbar icon" off, close
// to tray with a tray host on the bus (across a restart), the tray's status choice reaching the
// top bar and the peer, the debug console and the developer panels. Xvfb runs no window
// manager: the keyboard focus is moved with tessarin_x_window (XSetInputFocus), as one would.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { includesAll, registerFriendsInChat, sendLine, waitForBodies, waitForBuddyList } from './messenger/flows';
import type { Messenger } from './messenger/instance';
import type { Screen } from './messenger/screen';
import { alice, bob } from './messenger/people';
import { Rig, useRig } from './messenger/rig';
import type { MessengerServer } from './messenger/testServer';
import { isElementRef } from './webdriver';

const rig = new Rig('settings');
const notificationLog = join(rig.root, 'bob', 'notifications.jsonl');
// Bob's bus carries a notification server and a tray host (both end with the installation).
const BOB_BUS = `"$TESSARIN_NOTIFICATION_STUB" "$TESSARIN_E2E_ROOT/notifications.jsonl" &
"$TESSARIN_TRAY_HOST" serve &`;

let server: MessengerServer;
let aliceApp: Messenger;
let bobApp: Messenger;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const env = (name: string) => process.env[name] ?? '';

interface NotifyCall {
  call: 'notify' | 'close';
  id: number;
  summary?: string;
  body?: string;
  icon?: string;
  actions?: number;
}

function notifications(): NotifyCall[] {
  if (!existsSync(notificationLog)) return [];
  return readFileSync(notificationLog, 'utf8')
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => JSON.parse(line) as NotifyCall);
}

const shown = () => notifications().filter((n) => n.call === 'notify');

function bobWindow(verb: 'focus' | 'close' | 'state' | 'urgent'): string {
  const pid = bobApp.desktopPid();
  if (pid === null) throw new Error('Bob is not running');
  return execFileSync(env('TESSARIN_X_WINDOW'), [`${verb}-pid`, String(pid), 'Tessarin'], { encoding: 'utf8' }).trim();
}

function onBobsBus(tool: string, ...args: string[]): void {
  execFileSync(tool, args, { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bobApp.busAddress() }, timeout: 40_000 });
}

async function waitFor(what: string, check: () => boolean | Promise<boolean>, timeoutMs = 20_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(150);
  }
}

const pageHasFocus = (page: Screen) => page.session.execute<boolean>('return document.hasFocus()');

async function unfocusBob(): Promise<void> {
  execFileSync(env('TESSARIN_X_WINDOW'), ['away']);
  await waitFor("Bob's page to lose the focus", async () => !(await pageHasFocus(bobApp.page)));
}

async function focusBob(): Promise<void> {
  bobWindow('focus');
  await waitFor("Bob's page to have the focus", () => pageHasFocus(bobApp.page));
}

/** Clicks the checkbox whose label reads `label`. */
async function clickCheckbox(page: Screen, label: string): Promise<boolean> {
  const box = await page.session.execute<unknown>(
    `return Array.from(document.querySelectorAll('label')).find((l) => l.textContent.trim() === arguments[0])?.querySelector('input[type=checkbox]') ?? null;`,
    [label],
  );
  if (!isElementRef(box)) throw new Error(`no checkbox ${label}`);
  await page.session.elementClick(box);
  return page.session.execute<boolean>('return arguments[0].checked', [box]);
}

async function inSettings<T>(page: Screen, work: () => Promise<T>): Promise<T> {
  await page.click('button', 'Settings');
  await page.waitFor('dialog', 'Settings');
  const result = await work();
  await page.click('button', 'Close');
  return result;
}

async function checkboxState(page: Screen, label: string): Promise<boolean> {
  return page.session.execute<boolean>(
    `return Array.from(document.querySelectorAll('label')).find((l) => l.textContent.trim() === arguments[0])?.querySelector('input').checked ?? false;`,
    [label],
  );
}

/** Picks an option of the select named `name` by clicking it, as a person would. */
async function choose(page: Screen, name: string, value: string): Promise<void> {
  const select = await page.waitFor('combobox', name);
  const option = await page.session.execute<unknown>('return arguments[0].querySelector(`option[value="${arguments[1]}"]`)', [
    select,
    value,
  ]);
  if (!isElementRef(option)) throw new Error(`no option ${value} in ${name}`);
  await page.session.elementClick(select);
  await page.session.elementClick(option);
  await page.waitUntil(`${name} to read ${value}`, () => page.session.execute<boolean>('return arguments[0].value === arguments[1]', [select, value]));
}

/** Clicks a button, again when the page drew it anew between finding and clicking it. */
async function press(page: Screen, name: string): Promise<void> {
  for (let attempt = 1; ; attempt++) {
    try {
      await page.click('button', name);
      return;
    } catch (error) {
      if (attempt >= 3 || !String(error).includes('stale element')) throw error;
    }
  }
}

const outputOf = (page: Screen, panel: string) =>
  page.session.execute<string>(`return document.querySelector('section[aria-label="${panel}"] pre')?.textContent ?? '';`);

useRig(
  rig,
  async () => {
    server = await rig.startServer();
    [aliceApp, bobApp] = await rig.startInstallations(['settings-alice', 'alice'], ['settings-bob', 'bob', BOB_BUS]);
    await registerFriendsInChat(server.baseUrl, aliceApp.page, alice, bobApp.page, bob);
    // a first line sets up the pairwise session while Bob watches
    await focusBob();
    await sendLine(aliceApp.page, 'hello Bob');
    await waitForBodies(bobApp.page, includesAll(['hello Bob']), 'Bob to read the first line', 60_000);
  },
  { setUpMs: 240_000 },
);

describe('settings, notifications and the developer surface', { timeout: 120_000 }, () => {
  it('with the window focused a line raises neither a notification nor the urgency hint', async () => {
    await focusBob();
    const before = shown().length;
    await sendLine(aliceApp.page, 'seen while focused');
    await waitForBodies(bobApp.page, includesAll(['seen while focused']), 'Bob to read the line');
    await sleep(1500);
    expect(shown()).toHaveLength(before);
    expect(bobWindow('urgent')).toBe('calm');
  });

  it('unfocused, a line raises a plain notification and the urgency hint; focus withdraws both', async () => {
    await unfocusBob();
    await sendLine(aliceApp.page, 'look <b>here</b> & now');
    // the page passes plain text; the native side escapes it for the server's body markup
    const escaped = 'look &lt;b&gt;here&lt;/b&gt; &amp; now';
    await waitFor('the notification', () => shown().some((n) => n.body === escaped), 30_000);
    const notice = shown().find((n) => n.body === escaped);
    expect(notice).toMatchObject({ summary: alice.displayName, icon: '', actions: 0 });
    await waitFor('the urgency hint', () => bobWindow('urgent') === 'urgent');

    await focusBob();
    const ids = shown().map((n) => n.id);
    await waitFor('the notifications to be withdrawn', () => {
      const closed = new Set(notifications().filter((n) => n.call === 'close').map((n) => n.id));
      return ids.every((id) => closed.has(id));
    });
    await waitFor('the urgency hint to clear', () => bobWindow('urgent') === 'calm');
  });

  it('"Flash the taskbar icon" off keeps the notification and drops the hint', async () => {
    await focusBob();
    expect(await inSettings(bobApp.page, () => clickCheckbox(bobApp.page, 'Flash the taskbar icon'))).toBe(false);
    await unfocusBob();
    await sendLine(aliceApp.page, 'no flash please');
    await waitFor('the notification', () => shown().some((n) => n.body === 'no flash please'), 30_000);
    await sleep(500);
    expect(bobWindow('urgent')).toBe('calm');
    await focusBob();
  });

  it('the tray\'s "busy" reaches the top bar, the footer and the peer', async () => {
    onBobsBus(env('TESSARIN_TRAY_HOST'), 'click', 'busy');
    await bobApp.page.waitUntil('the top bar to read Busy', () =>
      bobApp.page.session.execute<boolean>(
        `return document.querySelector('select[aria-label="Your status"]').value === 'busy' &&
                Array.from(document.querySelectorAll('footer')).some((f) => f.textContent.includes('bob · Busy ·'));`,
      ),
    );
    await aliceApp.page.waitFor('button', /^Bob Builder\b.*busy/, 30_000);
  });

  it('"Minimize to tray when the window is closed" hides the window, the tray brings it back, across a restart', async () => {
    expect(await inSettings(bobApp.page, () => clickCheckbox(bobApp.page, 'Minimize to tray when the window is closed'))).toBe(true);
    bobWindow('close');
    await waitFor('the window to hide', () => bobWindow('state') === 'hidden');
    expect(bobApp.desktopPid()).not.toBeNull();
    onBobsBus(env('TESSARIN_TRAY_HOST'), 'activate');
    await waitFor('the tray to show the window', () => bobWindow('state') === 'viewable');

    await bobApp.restart();
    await waitForBuddyList(bobApp.page);
    expect(await inSettings(bobApp.page, () => checkboxState(bobApp.page, 'Minimize to tray when the window is closed'))).toBe(true);
    bobWindow('close');
    await waitFor('the window to hide after the restart', () => bobWindow('state') === 'hidden');
    onBobsBus(env('TESSARIN_TRAY_HOST'), 'activate');
    await waitFor('the tray to show the window again', () => bobWindow('state') === 'viewable');
  });

  it('the debug console opens with Ctrl+Shift+L, filters by category and copies every entry', async () => {
    const page = bobApp.page;
    await page.session.execute(
      `window.__copied = null;
       const clipboard = navigator.clipboard;
       if (clipboard) {
         const write = clipboard.writeText.bind(clipboard);
         clipboard.writeText = (text) => { window.__copied = text; return write(text); };
       }
       const exec = document.execCommand.bind(document);
       document.execCommand = (command, ...rest) => {
         if (command === 'copy') window.__copied = document.activeElement.value;
         return exec(command, ...rest);
       };`,
    );
    const body = await page.session.execute<unknown>('return document.body');
    if (!isElementRef(body)) throw new Error('no body');
    await page.session.elementSendKeys(body, '\uE009\uE008L\uE000');
    await page.waitFor('dialog', 'Debug console');
    const lines = () =>
      page.session.execute<string[]>(
        `return Array.from(document.querySelectorAll('[role=dialog][aria-label="Debug console"] .font-mono > div')).map((d) => d.textContent);`,
      );
    expect((await lines()).some((line) => / lifecycle {2}boot unclean=false/.test(line))).toBe(true);
    await choose(page, 'Filter', 'lifecycle');
    const filtered = await lines();
    expect(filtered.length).toBeGreaterThan(0);
    expect(filtered.every((line) => / (INFO|WARN|DEBUG|ERROR) +lifecycle {2}/.test(line))).toBe(true);
    await page.click('button', 'Copy all');
    await page.waitUntil('the copy', () => page.session.execute<boolean>('return typeof window.__copied === "string"'));
    const copied = await page.session.execute<string>('return window.__copied');
    expect(copied.split('\n').length).toBeGreaterThan(filtered.length);
    expect(copied).toMatch(/ (system|updates|native) /);
    await page.session.elementSendKeys(body, '\uE00C');
    await page.waitUntil('the console to close', async () => !(await page.has('dialog', 'Debug console')));
  });

  it('the three developer panels run and print their lines', async () => {
    const page = bobApp.page;
    await page.waitFor('heading', 'Welcome to Tessarin');
    const store = 'Session store (sealed local store and trust on first use)';
    const listed = async () => {
      await press(page, 'Run session store demo');
      let text = '';
      await page.waitUntil('the store demo', async () => {
        if (await page.has('dialog', 'Safety number changed')) await press(page, 'Keep blocked');
        text = await outputOf(page, store);
        return /local store listed \d+ message\(s\) for demo-conv|error: /.test(text) && !(await page.has('dialog', 'Safety number changed'));
      }, 30_000);
      expect(text).toMatch(/^local store ready dek=true root=\S+\nping engine=\S+ identities=\d+ sessions=\d+ store=true\noffline roundtrip plaintext=/);
      return Number(/listed (\d+) message/.exec(text)?.[1]);
    };
    const first = await listed();
    expect(await listed()).toBe(first + 1);

    const crypto = 'Native crypto engine (identity and session spike)';
    await press(page, 'Run crypto demo');
    await page.waitUntil('the crypto demo', async () => (await outputOf(page, crypto)).includes('roundtrip ok='), 30_000);
    expect(await outputOf(page, crypto)).toMatch(
      /^ping ok engine=\S+ identities=\d+\nidentity handle=\S+\n {2}pub=.{24}…\n {2}\(private key NOT returned — check response has no secret fields\)\nroundtrip ok=true out="hello from tessarin spike"\n/,
    );

    await press(page, 'Run API probes');
    const rows = () =>
      page.session.execute<Record<string, string>>(
        `return Object.fromEntries(Array.from(document.querySelectorAll('[data-probe]')).map((r) => [r.dataset.probe, r.textContent]));`,
      );
    await page.waitUntil('the probe rows', async () => Object.keys(await rows()).length === 5, 15_000);
    const found = await rows();
    expect(found['api-RTCPeerConnection']).toMatch(/^UNSUPPORTED/);
    expect(found['secure-context']).toMatch(/^(PASS|UNSUPPORTED)secure context \/ mediaDevices API/);
    expect(await page.has('button', 'Copy markdown')).toBe(true);
  });
});
