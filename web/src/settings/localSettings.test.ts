import { afterEach, describe, expect, it, vi } from 'vitest';

import { installMemoryStorage } from '../testing/memoryStorage';
import { DEFAULT_SETTINGS, readSetting, readSettings, SETTINGS_STORAGE_KEY, SettingsStore, writeSettings } from './localSettings';

afterEach(() => {
  vi.unstubAllGlobals();
});

const stored = (text: string) => installMemoryStorage({ [SETTINGS_STORAGE_KEY]: text });

describe('reading the stored settings', () => {
  it.each([
    ['nothing stored', null],
    ['not JSON', '{toastEnabled: false'],
    ['JSON null', 'null'],
    ['a number', '1'],
    ['a string', '"{\\"version\\":1,\\"toastEnabled\\":false}"'],
    ['an array', '[1, false]'],
    ['an object without a version', '{"toastEnabled": false}'],
    ['a version that is not a number', '{"version": "1", "toastEnabled": false}'],
    ['a version of null', '{"version": null, "closeToTray": true}'],
  ])('%s gives the defaults', (_case, text) => {
    if (text === null) installMemoryStorage();
    else stored(text);
    expect(readSettings()).toEqual(DEFAULT_SETTINGS);
  });

  it('overlays only the fields of the right type', () => {
    stored('{"version": 7, "toastEnabled": false, "taskbarFlashEnabled": "no", "closeToTray": 1, "extra": true}');
    expect(readSettings()).toEqual({ version: 1, toastEnabled: false, taskbarFlashEnabled: true, closeToTray: false });
  });

  it('gives the defaults when the storage itself fails', () => {
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new Error('denied');
      },
    });
    expect(readSettings()).toEqual(DEFAULT_SETTINGS);
    expect(readSetting('toastEnabled')).toBe(true);
  });

  it('reads storage on every call, so a change counts at once', () => {
    const storage = installMemoryStorage();
    expect(readSetting('taskbarFlashEnabled')).toBe(true);
    storage.setItem(SETTINGS_STORAGE_KEY, '{"version":1,"taskbarFlashEnabled":false}');
    expect(readSetting('taskbarFlashEnabled')).toBe(false);
    expect(readSetting('toastEnabled')).toBe(true);
  });
});

describe('writing', () => {
  it('writes version 1 and the three fields only', () => {
    const storage = installMemoryStorage();
    writeSettings({ version: 9, toastEnabled: false, taskbarFlashEnabled: true, closeToTray: true, junk: 1 } as never);
    expect(JSON.parse(storage.getItem(SETTINGS_STORAGE_KEY) ?? '')).toEqual({
      version: 1,
      toastEnabled: false,
      taskbarFlashEnabled: true,
      closeToTray: true,
    });
  });

  it('ignores a storage that refuses writes', () => {
    vi.stubGlobal('localStorage', {
      getItem: () => null,
      setItem: () => {
        throw new Error('quota');
      },
    });
    expect(() => {
      writeSettings({ ...DEFAULT_SETTINGS, closeToTray: true });
    }).not.toThrow();
  });
});

describe('the settings store', () => {
  it('keeps one snapshot until a field changes, then stores and tells subscribers', () => {
    const storage = stored('{"toastEnabled": false}');
    const store = new SettingsStore();
    const first = store.getSnapshot();
    expect(first).toEqual(DEFAULT_SETTINGS);
    const heard = vi.fn();
    store.subscribe(heard);

    store.reload();
    store.set('toastEnabled', true);
    expect(store.getSnapshot()).toBe(first);
    expect(heard).not.toHaveBeenCalled();

    store.toggle('closeToTray');
    expect(heard).toHaveBeenCalledTimes(1);
    expect(store.getSnapshot()).toEqual({ ...DEFAULT_SETTINGS, closeToTray: true });
    expect(JSON.parse(storage.getItem(SETTINGS_STORAGE_KEY) ?? '')).toEqual({ ...DEFAULT_SETTINGS, closeToTray: true });
  });

  it('picks up a change made elsewhere on reload', () => {
    const storage = installMemoryStorage();
    const store = new SettingsStore();
    const heard = vi.fn();
    const stop = store.subscribe(heard);
    storage.setItem(SETTINGS_STORAGE_KEY, '{"version":1,"toastEnabled":false}');
    expect(store.reload().toastEnabled).toBe(false);
    expect(heard).toHaveBeenCalledTimes(1);
    stop();
    store.toggle('toastEnabled');
    expect(heard).toHaveBeenCalledTimes(1);
  });
});
