import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { AuthContextValue } from '../auth';
import { SETTINGS_STORAGE_KEY, SettingsStore } from './localSettings';
import { DISMISSED_VERSION_KEY } from './updateCheck';
import { EMPTY_NAME_TEXT, SAVE_FAILED_TEXT, SettingsDialog } from './SettingsDialog';
import { DEFAULT_UPDATE_NOTES, UpdateBanner } from './UpdateBanner';
import { UpdateState, type UpdateOperations } from './updateState';

let auth: Partial<AuthContextValue>;
vi.mock('../auth/authContext', async (original) => ({
  ...(await original<typeof import('../auth/authContext')>()),
  useAuth: () => auth,
}));

const settle = () =>
  act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

function operations(overrides: Partial<UpdateOperations> = {}): UpdateOperations {
  return {
    checkForUpdate: () => Promise.resolve({ status: 'up-to-date' }),
    softUpdateCheck: () => Promise.resolve(null),
    installUpdate: () => Promise.resolve({ status: 'no-update' }),
    dismissVersion: (version) => {
      localStorage.setItem(DISMISSED_VERSION_KEY, version);
    },
    ...overrides,
  };
}

function openDialog(updates = new UpdateState(operations()), closeToTray = false) {
  const settings = new SettingsStore();
  const onCloseToTrayChange = vi.fn();
  const onClose = vi.fn();
  render(
    <SettingsDialog
      open
      onClose={onClose}
      settings={settings}
      updates={updates}
      theme="dark"
      onThemeChange={vi.fn()}
      closeToTray={closeToTray}
      onCloseToTrayChange={onCloseToTrayChange}
    />,
  );
  return { settings, onCloseToTrayChange, onClose };
}

const box = (name: string) => screen.getByRole<HTMLInputElement>('checkbox', { name });
const stored = () => JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY) ?? 'null') as unknown;

beforeEach(() => {
  localStorage.clear();
  auth = {
    session: { displayName: 'Alice', username: 'alice' } as AuthContextValue['session'],
    updateDisplayName: vi.fn(() => Promise.resolve(true)),
  };
});

afterEach(() => {
  delete window.__TESSARIN__;
});

describe('the settings dialog', () => {
  it('opens on the defaults: both notification boxes checked, the tray box as the app shell holds it', () => {
    openDialog();
    const dialog = screen.getByRole('dialog', { name: 'Settings' });
    expect(dialog.textContent).toContain('Shown to your contacts. Your username (@alice) is not editable.');
    expect(dialog.textContent).toContain('Notifications appear only while the window is not focused.');
    expect(box('Show notification pop-ups').checked).toBe(true);
    expect(box('Flash the taskbar icon').checked).toBe(true);
    expect(box('Minimize to tray when the window is closed').checked).toBe(false);
    expect(screen.getByRole<HTMLInputElement>('textbox', { name: 'Display name' }).value).toBe('Alice');
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Display name' }));
  });

  it('ignores stored settings without a version and stores the whole settings on a toggle', () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, '{"toastEnabled": false}');
    const { onCloseToTrayChange } = openDialog();
    expect(box('Show notification pop-ups').checked).toBe(true);
    fireEvent.click(box('Flash the taskbar icon'));
    expect(box('Flash the taskbar icon').checked).toBe(false);
    expect(stored()).toEqual({ version: 1, toastEnabled: true, taskbarFlashEnabled: false, closeToTray: false });
    fireEvent.click(box('Minimize to tray when the window is closed'));
    expect(onCloseToTrayChange).toHaveBeenCalledWith(true);
  });

  it.each([
    ['a name of blanks is refused without sending', '   ', null, EMPTY_NAME_TEXT],
    ['a saved name', '  Ally ', true, 'Saved.'],
    ['a refused save', 'Ally', false, SAVE_FAILED_TEXT],
  ])('%s', async (_case, typed, answer, line) => {
    auth.updateDisplayName = vi.fn(() => Promise.resolve(answer === true));
    openDialog();
    fireEvent.change(screen.getByRole('textbox', { name: 'Display name' }), { target: { value: typed } });
    fireEvent.click(screen.getByRole('button', { name: 'Save profile' }));
    await settle();
    expect(screen.getByText(line)).toBeTruthy();
    if (answer === null) expect(auth.updateDisplayName).not.toHaveBeenCalled();
    else expect(auth.updateDisplayName).toHaveBeenCalledWith('Ally');
  });

  it('closes only through "Close"', () => {
    const { onClose } = openDialog();
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByRole('dialog').parentElement as HTMLElement);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it.each([
    ['up to date', { status: 'up-to-date' } as const, 'Tessarin is up to date.'],
    ['a failure', { status: 'error', message: 'feed gone' } as const, 'Could not check for updates: feed gone'],
  ])('"Check" reports %s', async (_case, result, text) => {
    openDialog(new UpdateState(operations({ checkForUpdate: () => Promise.resolve(result) })));
    fireEvent.click(screen.getByRole('button', { name: 'Check' }));
    await settle();
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('offers a dismissed version on "Check", and after installing says a restart finishes it', async () => {
    localStorage.setItem(DISMISSED_VERSION_KEY, '0.2.0');
    const updates = new UpdateState(
      operations({
        checkForUpdate: () => Promise.resolve({ status: 'available', version: '0.2.0', notes: 'Fixes.' }),
        installUpdate: () => Promise.resolve({ status: 'installed', version: '0.2.0', restartRequired: true }),
      }),
    );
    openDialog(updates);
    fireEvent.click(screen.getByRole('button', { name: 'Check' }));
    await settle();
    expect(screen.getByText('Version 0.2.0 is available. Fixes.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Download & install' }));
    await settle();
    expect(screen.getByText('Version 0.2.0 is installed. Restart Tessarin to finish the update.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Quit now' })).toBeTruthy();
  });
});

describe('the update banner', () => {
  const offered = (overrides: Partial<UpdateOperations> = {}, notes: string | null = null) =>
    new UpdateState(operations({ softUpdateCheck: () => Promise.resolve({ version: '0.2.0', notes }), ...overrides }));

  it('offers the version with the default text for blank notes; "Later" dismisses that version', async () => {
    const updates = offered({}, '  ');
    render(<UpdateBanner updates={updates} />);
    await act(() => updates.softCheck());
    const banner = screen.getByRole('status');
    expect(banner.textContent).toContain('Update available — v0.2.0');
    expect(banner.textContent).toContain(DEFAULT_UPDATE_NOTES);
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    expect(screen.queryByRole('status')).toBeNull();
    expect(localStorage.getItem(DISMISSED_VERSION_KEY)).toBe('0.2.0');
  });

  it('shows a failed installation on the banner and keeps it', async () => {
    let finish: (value: { status: 'failed'; message: string }) => void = () => undefined;
    const updates = offered({ installUpdate: () => new Promise((resolve) => (finish = resolve)) }, 'Faster.');
    render(<UpdateBanner updates={updates} />);
    await act(() => updates.softCheck());
    fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Updating…' }).disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Later' }).disabled).toBe(true);
    await act(async () => {
      finish({ status: 'failed', message: 'update signature check failed: bad signature' });
      await Promise.resolve();
    });
    expect(screen.getByRole('status').textContent).toContain('Faster.update signature check failed: bad signature');
  });

  it('after an installation that needs a restart, offers to quit through the graceful shutdown', async () => {
    const invoke = vi.fn(() => Promise.resolve(null));
    window.__TESSARIN__ = { invoke, listen: () => () => undefined };
    const updates = offered({ installUpdate: () => Promise.resolve({ status: 'installed', version: '0.2.0', restartRequired: true }) });
    render(<UpdateBanner updates={updates} />);
    await act(() => updates.softCheck());
    fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    await settle();
    expect(screen.getByRole('status').textContent).toContain('Restart Tessarin to finish the update.');
    fireEvent.click(screen.getByRole('button', { name: 'Quit now' }));
    await settle();
    expect(invoke).toHaveBeenCalledWith('lifecycle_graceful_shutdown', {});
  });
});
