import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, rejectWith } from '../testing/fakeShell';
import { installMemoryStorage } from '../testing/memoryStorage';
import { announceArrivingMessage } from './arrivingMessage';
import { syncCloseToTray } from './closeToTraySync';
import { createDesktopActions } from './desktopActions';
import { SETTINGS_STORAGE_KEY, SettingsStore } from './localSettings';
import { NOTIFICATION_BODY_MAX, NOTIFICATION_TITLE_MAX, notificationText } from './notificationText';

const GRANTED = 'plugin:notification|is_permission_granted';
const REQUEST = 'plugin:notification|request_permission';
const NOTIFY = 'plugin:notification|notify';

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const warned = () => warn.mock.calls.map((call) => call[0] as string);

describe('notification permission and pop-ups', () => {
  it('shows only the title and body, asking the shell about permission once', async () => {
    const shell = installFakeShell({ [GRANTED]: true, [NOTIFY]: null });
    const actions = createDesktopActions();
    await actions.notifyNewMessage({ title: 'Alice', body: 'hi' });
    await actions.notifyNewMessage({ title: 'Alice', body: 'again' });
    expect(shell.commandsCalled()).toEqual([GRANTED, NOTIFY, NOTIFY]);
    expect(shell.calls[1]?.args).toEqual({ options: { title: 'Alice', body: 'hi' } });
  });

  it.each([
    ['granted on request', 'granted', true],
    ['refused', 'denied', false],
    ['left open', 'default', false],
  ])('asks the user when not yet granted: %s, and remembers it', async (_case, answer, shown) => {
    const shell = installFakeShell({ [GRANTED]: false, [REQUEST]: answer, [NOTIFY]: null });
    const actions = createDesktopActions();
    await actions.notifyNewMessage({ title: 'Bob', body: 'one' });
    await actions.notifyNewMessage({ title: 'Bob', body: 'two' });
    expect(shell.commandsCalled()).toEqual([GRANTED, REQUEST, ...(shown ? [NOTIFY, NOTIFY] : [])]);
  });

  it('caches a failed permission check as a refusal', async () => {
    const shell = installFakeShell({ [GRANTED]: rejectWith('no bus'), [NOTIFY]: null });
    const actions = createDesktopActions();
    expect(await actions.ensureNotificationPermission()).toBe(false);
    expect(await actions.ensureNotificationPermission()).toBe(false);
    expect(shell.commandsCalled()).toEqual([GRANTED]);
    expect(warned()).toEqual(['[tessarin] notification permission check failed']);
  });

  it('writes each failing action to the console and goes on', async () => {
    installFakeShell({
      [GRANTED]: true,
      [NOTIFY]: rejectWith('server gone'),
      'plugin:notification|cancel': rejectWith('server gone'),
      shell_new_message_attention: rejectWith('no window'),
      shell_set_close_to_tray: rejectWith('bad args'),
    });
    const actions = createDesktopActions();
    await actions.notifyNewMessage({ title: 'a', body: 'b' });
    await actions.cancelNotifications();
    await actions.requestAttention();
    await actions.setCloseToTray(true);
    expect(warned()).toEqual([
      '[tessarin] send notification failed',
      '[tessarin] cancel notifications failed',
      '[tessarin] request attention failed',
      '[tessarin] set close-to-tray failed',
    ]);
  });

  it('sends the shell commands with their arguments', async () => {
    const shell = installFakeShell({
      'plugin:notification|cancel': null,
      shell_new_message_attention: null,
      shell_set_close_to_tray: null,
    });
    const actions = createDesktopActions();
    await actions.cancelNotifications();
    await actions.requestAttention();
    await actions.setCloseToTray(false);
    expect(shell.calls).toEqual([
      { cmd: 'plugin:notification|cancel', args: {} },
      { cmd: 'shell_new_message_attention', args: {} },
      { cmd: 'shell_set_close_to_tray', args: { enabled: false } },
    ]);
  });

  it('does nothing outside the shell', async () => {
    vi.stubGlobal('window', {});
    const actions = createDesktopActions();
    expect(await actions.ensureNotificationPermission()).toBe(false);
    await actions.notifyNewMessage({ title: 'a', body: 'b' });
    await actions.requestAttention();
    await actions.setCloseToTray(true);
    expect(warn).not.toHaveBeenCalled();
  });
});

describe('the text of a notification from a peer', () => {
  const long = (n: number) => 'x'.repeat(n);
  it.each([
    ['plain text passes unchanged', 'Alice', 'see <b>this</b>', 'Alice', 'see <b>this</b>'],
    ['line breaks and tabs in a name become one blank', 'Al\n\tice ', 'a\tb', 'Al ice', 'a b'],
    ['line feeds in the body stay, runs are shortened', 'A', 'one\n\n\n\ntwo\r\n', 'A', 'one\n\ntwo'],
    ['control characters become blanks', 'A\u0007\u009bB', 'x\u0000y', 'A B', 'x y'],
    ['a long title is cut with an ellipsis', long(200), 'b', `${long(NOTIFICATION_TITLE_MAX - 1)}…`, 'b'],
    ['a long body is cut with an ellipsis', 'a', long(5000), 'a', `${long(NOTIFICATION_BODY_MAX - 1)}…`],
    ['text at the limit is kept', long(NOTIFICATION_TITLE_MAX), long(NOTIFICATION_BODY_MAX), long(NOTIFICATION_TITLE_MAX), long(NOTIFICATION_BODY_MAX)],
  ])('%s', (_case, title, body, wantTitle, wantBody) => {
    expect(notificationText(title, body)).toEqual({ title: wantTitle, body: wantBody });
  });

  it('cuts between whole characters, never inside one', () => {
    const { title } = notificationText('😀'.repeat(NOTIFICATION_TITLE_MAX + 5), '');
    expect(Array.from(title)).toHaveLength(NOTIFICATION_TITLE_MAX);
    expect(title.endsWith('😀…')).toBe(true);
  });

  it('turns what is not text into empty text', () => {
    expect(notificationText({ icon: 'x' }, undefined)).toEqual({ title: '', body: '' });
  });
});

describe('a message arriving', () => {
  it.each([
    ['focused: neither', true, {}, []],
    ['unfocused, defaults: attention then pop-up', false, {}, ['attention', 'notify']],
    ['flash off: pop-up only', false, { taskbarFlashEnabled: false }, ['notify']],
    ['pop-ups off: attention only', false, { toastEnabled: false }, ['attention']],
    ['both off: neither', false, { toastEnabled: false, taskbarFlashEnabled: false }, []],
  ])('%s', async (_case, focused, settings, expected) => {
    installMemoryStorage({ [SETTINGS_STORAGE_KEY]: JSON.stringify({ version: 1, ...settings }) });
    const done: string[] = [];
    const actions = {
      requestAttention: () => Promise.resolve(void done.push('attention')),
      notifyNewMessage: (message: { title: string; body: string }) => {
        expect(message).toEqual({ title: 'Alice', body: 'hi' });
        return Promise.resolve(void done.push('notify'));
      },
    };
    await announceArrivingMessage({ title: 'Alice', body: 'hi' }, focused, actions);
    expect(done).toEqual(expected);
  });
});

describe('close-to-tray sync', () => {
  it('sends the value at start and after each change, not for other fields', () => {
    installMemoryStorage({ [SETTINGS_STORAGE_KEY]: '{"version":1,"closeToTray":true}' });
    const store = new SettingsStore();
    const sent: boolean[] = [];
    const stop = syncCloseToTray(store, { setCloseToTray: (enabled) => Promise.resolve(void sent.push(enabled)) });
    store.toggle('toastEnabled');
    store.toggle('closeToTray');
    store.toggle('closeToTray');
    stop();
    store.toggle('closeToTray');
    expect(sent).toEqual([true, false, true]);
  });
});
