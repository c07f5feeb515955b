// The scripts the desktop shell injects (src/platform/host/scripts), run against a fake
// message channel, together with the typed bridge module on top of them.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { afterEach, describe, expect, it } from 'vitest';

import { invoke, isDesktop, listen, onFocusChanged } from './bridge';
import { invokeNative } from './nativeInvoke';

const scriptDir = fileURLToPath(new URL('../../../src/platform/host/scripts/', import.meta.url));
const SECRET = 'f'.repeat(64);
const bridgeSource = readFileSync(`${scriptDir}bridge.js`, 'utf8').replace('@TESSARIN_LAUNCH_SECRET@', SECRET);
const windowSource = readFileSync(`${scriptDir}window.js`, 'utf8');

type Reply = (message: Record<string, unknown>) => Promise<unknown>;

interface FakeWindow {
  top?: unknown;
  webkit: { messageHandlers: { tessarin: { postMessage(text: string): Promise<unknown> } } };
  __TESSARIN__?:
    | {
        emit(event: string, payload: unknown): void;
        invoke(cmd: string, args?: unknown): Promise<unknown>;
      }
    | undefined;
}

function loadShell(reply: Reply, topFrame = true): { win: FakeWindow; sent: Record<string, unknown>[] } {
  const sent: Record<string, unknown>[] = [];
  const win: FakeWindow = {
    webkit: {
      messageHandlers: {
        tessarin: {
          postMessage(text: string) {
            const message = JSON.parse(text) as Record<string, unknown>;
            sent.push(message);
            return reply(message);
          },
        },
      },
    },
  };
  win.top = topFrame ? win : {};
  for (const source of [bridgeSource, windowSource]) {
    // eslint-disable-next-line @typescript-eslint/no-implied-eval -- running the injected script as the web view does
    const inject = new Function('window', source) as (target: FakeWindow) => void;
    inject(win);
  }
  (globalThis as { window?: unknown }).window = win;
  return { win, sent };
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('injected bridge', () => {
  it('sends the command, its arguments and the launch secret, and resolves with the answer', async () => {
    const { sent } = loadShell(() => Promise.resolve(JSON.stringify({ ok: { uncleanExit: false } })));
    expect(isDesktop()).toBe(true);
    await expect(invoke('lifecycle_take_boot_status')).resolves.toEqual({ uncleanExit: false });
    await expect(invoke('shell_set_close_to_tray', { enabled: true })).resolves.toEqual({ uncleanExit: false });
    expect(sent).toEqual([
      { secret: SECRET, cmd: 'lifecycle_take_boot_status', args: {}, raw: false },
      { secret: SECRET, cmd: 'shell_set_close_to_tray', args: { enabled: true }, raw: false },
    ]);
  });

  it('resolves null answers and rejects with the plain error text', async () => {
    const answers = [{ ok: null }, { err: 'Command nope not found' }];
    loadShell(() => Promise.resolve(JSON.stringify(answers.shift())));
    await expect(invoke('shell_show_window')).resolves.toBeNull();
    const failure = await invoke('nope').catch((reason: unknown) => reason);
    expect(failure).toBe('Command nope not found');
  });

  it('turns a failed channel into a text rejection', async () => {
    loadShell(() => Promise.reject(new Error('channel closed')));
    await expect(invoke('shell_show_window')).rejects.toBe('channel closed');
  });

  it('marks a bytes payload as raw without sending its contents', async () => {
    const { sent } = loadShell(() => Promise.resolve('{"ok":null}'));
    await invoke('crypto_encrypt', new Uint8Array([1, 2, 3]));
    expect(sent[0]).toMatchObject({ args: null, raw: true });
  });

  it('routes plugin commands under the plugin:NAME|COMMAND name', async () => {
    const { sent } = loadShell(() => Promise.resolve('{"ok":true}'));
    await invokeNative('plugin:notification|is_permission_granted');
    await invokeNative('plugin:updater|check');
    expect(sent.map((m) => m.cmd)).toEqual(['plugin:notification|is_permission_granted', 'plugin:updater|check']);
  });

  it('delivers events to their listeners until they unlisten', () => {
    const { win } = loadShell(() => Promise.resolve('{"ok":null}'));
    const seen: unknown[] = [];
    const unlisten = listen<{ status: string }>('tessarin-tray-status', (event) => seen.push(event));
    const focus: boolean[] = [];
    onFocusChanged((focused) => focus.push(focused));
    win.__TESSARIN__?.emit('tessarin-tray-status', { status: 'away' });
    win.__TESSARIN__?.emit('other', { status: 'busy' });
    win.__TESSARIN__?.emit('window://focus-changed', { label: 'main', focused: false });
    win.__TESSARIN__?.emit('window://focus-changed', { label: 'main', focused: true });
    unlisten();
    win.__TESSARIN__?.emit('tessarin-tray-status', { status: 'busy' });
    expect(seen).toEqual([{ event: 'tessarin-tray-status', payload: { status: 'away' } }]);
    expect(focus).toEqual([false, true]);
  });

  it('is frozen once injected and cannot be replaced by the page', () => {
    const { win } = loadShell(() => Promise.resolve('{"ok":null}'));
    const original = win.__TESSARIN__;
    expect(Object.isFrozen(original)).toBe(true);
    expect(() => {
      'use strict';
      win.__TESSARIN__ = undefined;
    }).toThrow();
    expect(win.__TESSARIN__).toBe(original);
  });

  it('gives a sub-frame no bridge', () => {
    const { win } = loadShell(() => Promise.resolve('{"ok":null}'), false);
    expect(win.__TESSARIN__).toBeUndefined();
  });
});

describe('bridge module outside the shell', () => {
  it('reports no desktop and rejects invocations', async () => {
    expect(isDesktop()).toBe(false);
    await expect(invoke('shell_show_window')).rejects.toBe('the desktop shell is not available');
    expect(typeof listen('x', () => undefined)).toBe('function');
  });
});
