import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { clearDebugLog, getDebugEntries } from '../debug/debugLog';
import type { UpdateAvailable } from '../contract/nativeCommands';
import { type FakeAnswers, installFakeShell, offContract, rejectWith } from '../testing/fakeShell';
import { installMemoryStorage } from '../testing/memoryStorage';
import {
  checkForUpdate,
  DISMISSED_VERSION_KEY,
  dismissVersion,
  installUpdate,
  NO_SHELL_TEXT,
  quitToFinishUpdate,
  readDismissedVersion,
  softUpdateCheck,
} from './updateCheck';
import { manualResultText, UpdateState, type UpdateOperations } from './updateState';

const CHECK = 'plugin:updater|check' as const;
const INSTALL = 'plugin:updater|download_and_install' as const;
const feed = (version: string, body: string | null = 'Fixes.'): UpdateAvailable => ({
  rid: 7,
  currentVersion: '0.1.0',
  version,
  body,
  date: null,
  rawJson: null,
});

beforeEach(() => {
  clearDebugLog();
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const updateEntries = () =>
  getDebugEntries()
    .filter((entry) => entry.category === 'updates')
    .map((entry) => [entry.level, entry.message]);

describe('the check', () => {
  it.each([
    ['an update with notes', feed('0.2.0'), { status: 'available', version: '0.2.0', notes: 'Fixes.' }],
    ['an update without notes', feed('0.2.0', null), { status: 'available', version: '0.2.0', notes: null }],
    ['no update', null, { status: 'up-to-date' }],
    ['a failure', rejectWith('signature feed unreachable'), { status: 'error', message: 'signature feed unreachable' }],
    ['an answer without a version', offContract({ rid: 1 }), { status: 'error', message: 'the updater answered without a usable update' }],
  ])('%s', async (_case, answer, result) => {
    installFakeShell({ [CHECK]: answer });
    expect(await checkForUpdate()).toEqual(result);
  });

  it('reports that there is no shell outside it', async () => {
    vi.stubGlobal('window', {});
    expect(await checkForUpdate()).toEqual({ status: 'error', message: NO_SHELL_TEXT });
    expect(await softUpdateCheck()).toBeNull();
    expect(updateEntries()).toEqual([]);
  });
});

describe('the soft check and the dismissed version', () => {
  it.each([
    ['nothing dismissed', {}, feed('0.2.0'), { version: '0.2.0', notes: 'Fixes.' }, ['info', 'soft check: 0.2.0 available']],
    ['the offered version dismissed', { [DISMISSED_VERSION_KEY]: '0.2.0' }, feed('0.2.0'), null, ['info', 'soft check: 0.2.0 available but dismissed']],
    ['an older version dismissed', { [DISMISSED_VERSION_KEY]: '0.2.0' }, feed('0.3.0'), { version: '0.3.0', notes: 'Fixes.' }, ['info', 'soft check: 0.3.0 available']],
    ['an empty dismissed value', { [DISMISSED_VERSION_KEY]: '' }, feed('0.2.0'), { version: '0.2.0', notes: 'Fixes.' }, ['info', 'soft check: 0.2.0 available']],
    ['up to date', {}, null, null, ['info', 'soft check: up to date']],
    ['a failing check', {}, rejectWith('timed out'), null, ['warn', 'soft check failed: timed out']],
  ])('%s', async (_case, stored, answer, offer, entry) => {
    installMemoryStorage(stored);
    installFakeShell({ [CHECK]: answer });
    expect(await softUpdateCheck()).toEqual(offer);
    expect(updateEntries()).toEqual([entry]);
  });

  it('stays silent for a version installed in this run', async () => {
    installMemoryStorage();
    installFakeShell({ [CHECK]: feed('0.2.0') });
    expect(await softUpdateCheck(['0.2.0'])).toBeNull();
  });

  it('"Later" stores the version as plain text', () => {
    const storage = installMemoryStorage();
    dismissVersion('0.2.0');
    expect(storage.getItem(DISMISSED_VERSION_KEY)).toBe('0.2.0');
    expect(readDismissedVersion()).toBe('0.2.0');
  });
});

describe('installing', () => {
  it('checks again and installs that update without a progress channel', async () => {
    const shell = installFakeShell({ [CHECK]: feed('0.2.0'), [INSTALL]: { restartRequired: true } });
    expect(await installUpdate()).toEqual({ status: 'installed', version: '0.2.0', restartRequired: true });
    expect(shell.calls).toEqual([
      { cmd: CHECK, args: {} },
      { cmd: INSTALL, args: { rid: 7 } },
    ]);
  });

  it.each<[string, FakeAnswers, unknown]>([
    ['no update any more', { [CHECK]: null }, { status: 'no-update' }],
    ['an install without a restart answer', { [CHECK]: feed('0.2.0'), [INSTALL]: offContract(null) }, { status: 'installed', version: '0.2.0', restartRequired: false }],
    ['a wrongly signed download', { [CHECK]: feed('0.2.0'), [INSTALL]: rejectWith('signature does not verify') }, { status: 'failed', message: 'signature does not verify' }],
    ['a failing second check', { [CHECK]: rejectWith('feed gone') }, { status: 'failed', message: 'feed gone' }],
  ])('%s', async (_case, answers, outcome) => {
    installFakeShell(answers);
    expect(await installUpdate()).toEqual(outcome);
  });

  it('quits through the graceful shutdown', async () => {
    const shell = installFakeShell({ lifecycle_graceful_shutdown: null });
    expect(await quitToFinishUpdate()).toEqual({ ok: true });
    expect(shell.commandsCalled()).toEqual(['lifecycle_graceful_shutdown']);
  });
});

function operations(overrides: Partial<UpdateOperations>): UpdateOperations & { dismissed: string[] } {
  const dismissed: string[] = [];
  return {
    dismissed,
    checkForUpdate: () => Promise.resolve({ status: 'up-to-date' }),
    softUpdateCheck: () => Promise.resolve(null),
    installUpdate: () => Promise.resolve({ status: 'no-update' }),
    dismissVersion: (version) => void dismissed.push(version),
    ...overrides,
  };
}

const offer = { version: '0.2.0', notes: null };

describe('the update state of the banner and the dialog', () => {
  it('after a restart-required install: the banner goes, a restart is pending, the version is not offered again', async () => {
    const skipped: (readonly string[])[] = [];
    const state = new UpdateState(
      operations({
        softUpdateCheck: (skip) => {
          skipped.push(skip);
          return Promise.resolve(skip.includes('0.2.0') ? null : offer);
        },
        installUpdate: () => Promise.resolve({ status: 'installed', version: '0.2.0', restartRequired: true }),
        checkForUpdate: () => Promise.resolve({ status: 'available', version: '0.2.0', notes: null }),
      }),
    );
    await state.softCheck();
    expect(state.getSnapshot().offer).toEqual(offer);
    await state.installFromBanner();
    await state.softCheck();
    await state.manualCheck();
    expect(skipped).toEqual([[], ['0.2.0']]);
    expect(state.getSnapshot()).toMatchObject({
      offer: null,
      busy: null,
      bannerNote: null,
      restartPending: '0.2.0',
      manual: { status: 'restart-required', version: '0.2.0' },
    });
  });

  it('when the second check finds nothing, the banner says so instead of vanishing', async () => {
    const state = new UpdateState(operations({ softUpdateCheck: () => Promise.resolve(offer) }));
    await state.softCheck();
    await state.installFromBanner();
    expect(state.getSnapshot()).toMatchObject({ offer, bannerNote: { kind: 'no-longer-offered' }, restartPending: null });
  });

  it('a failing install keeps the banner with its error; "Later" dismisses the version and clears it', async () => {
    const ops = operations({
      softUpdateCheck: () => Promise.resolve(offer),
      installUpdate: () => Promise.resolve({ status: 'failed', message: 'signature does not verify' }),
    });
    const state = new UpdateState(ops);
    await state.softCheck();
    await state.installFromBanner();
    expect(state.getSnapshot().bannerNote).toEqual({ kind: 'error', text: 'signature does not verify' });
    state.later();
    expect(ops.dismissed).toEqual(['0.2.0']);
    expect(state.getSnapshot()).toMatchObject({ offer: null, bannerNote: null });
  });

  it.each([
    ['installed, restart required', { status: 'installed', version: '0.3.0', restartRequired: true }, { status: 'restart-required', version: '0.3.0' }],
    ['installed without a restart answer', { status: 'installed', version: '0.3.0', restartRequired: false }, null],
    ['nothing offered any more', { status: 'no-update' }, { status: 'no-longer-offered' }],
    ['failed', { status: 'failed', message: 'disk full' }, { status: 'error', message: 'disk full' }],
  ] as const)('the dialog install: %s', async (_case, outcome, manual) => {
    const state = new UpdateState(
      operations({
        checkForUpdate: () => Promise.resolve({ status: 'available', version: '0.3.0', notes: null }),
        installUpdate: () => Promise.resolve(outcome),
      }),
    );
    await state.manualCheck();
    await state.installFromDialog();
    expect(state.getSnapshot().manual).toEqual(manual);
    state.resetManual();
    expect(state.getSnapshot().manual).toBeNull();
  });

  it('shows one operation at a time', async () => {
    let finish: (value: { status: 'up-to-date' }) => void = () => undefined;
    const install = vi.fn(() => Promise.resolve({ status: 'no-update' as const }));
    const state = new UpdateState(
      operations({
        checkForUpdate: () => new Promise((resolve) => (finish = resolve)),
        installUpdate: install,
      }),
    );
    const checking = state.manualCheck();
    expect(state.getSnapshot().busy).toBe('checking');
    await state.installFromDialog();
    expect(install).not.toHaveBeenCalled();
    finish({ status: 'up-to-date' });
    await checking;
    expect(state.getSnapshot()).toMatchObject({ busy: null, manual: { status: 'up-to-date' } });
  });

  it.each([
    [{ status: 'up-to-date' }, 'Tessarin is up to date.'],
    [{ status: 'available', version: '0.2.0', notes: 'Faster start.' }, 'Version 0.2.0 is available. Faster start.'],
    [{ status: 'available', version: '0.2.0', notes: null }, 'Version 0.2.0 is available.'],
    [{ status: 'error', message: 'offline' }, 'Could not check for updates: offline'],
    [{ status: 'restart-required', version: '0.2.0' }, 'Version 0.2.0 is installed. Restart Tessarin to finish the update.'],
    [{ status: 'no-longer-offered' }, 'The update is no longer offered; nothing was installed.'],
  ] as const)('the dialog line for %o', (result, text) => {
    expect(manualResultText(result)).toBe(text);
  });
});
