// The user's local preferences under "tessarin.settings": read on every use, so a change takes
// effect for the next message at once, and a store over them for React's useSyncExternalStore.
import { SnapshotStore } from '../lib/snapshotStore';
import { readStored, writeStored } from '../storage/pageStorage';

export interface LocalSettings {
  version: number;
  toastEnabled: boolean;
  taskbarFlashEnabled: boolean;
  closeToTray: boolean;
}

export type SettingName = Exclude<keyof LocalSettings, 'version'>;

export const SETTINGS_STORAGE_KEY = 'tessarin.settings';
export const SETTINGS_VERSION = 1;

export const DEFAULT_SETTINGS: Readonly<LocalSettings> = Object.freeze({
  version: SETTINGS_VERSION,
  toastEnabled: true,
  taskbarFlashEnabled: true,
  closeToTray: false,
});

const BOOLEAN_FIELDS: readonly SettingName[] = ['toastEnabled', 'taskbarFlashEnabled', 'closeToTray'];

function parseStored(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** The defaults, overlaid with every stored field of the right type; anything malformed gives the defaults. */
export function readSettings(): LocalSettings {
  const settings: LocalSettings = { ...DEFAULT_SETTINGS };
  const text = readStored(SETTINGS_STORAGE_KEY);
  if (text === null) return settings;
  const stored = parseStored(text);
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return settings;
  const record = stored as Record<string, unknown>;
  if (typeof record.version !== 'number') return settings;
  for (const field of BOOLEAN_FIELDS) {
    const value = record[field];
    if (typeof value === 'boolean') settings[field] = value;
  }
  return settings;
}

/** Stores the settings with version 1; a storage failure is ignored. */
export function writeSettings(settings: LocalSettings): void {
  const stored: LocalSettings = {
    version: SETTINGS_VERSION,
    toastEnabled: settings.toastEnabled,
    taskbarFlashEnabled: settings.taskbarFlashEnabled,
    closeToTray: settings.closeToTray,
  };
  writeStored(SETTINGS_STORAGE_KEY, JSON.stringify(stored));
}

/** One field, read from storage on this call. */
export function readSetting<K extends keyof LocalSettings>(name: K): LocalSettings[K] {
  return readSettings()[name];
}

const sameSettings = (a: LocalSettings, b: LocalSettings) =>
  a.version === b.version && BOOLEAN_FIELDS.every((field) => a[field] === b[field]);

/**
 * The settings as React reads them: one snapshot object that changes only when a field does.
 * Made once per page; `reload` re-reads storage (the settings dialog does so on every opening).
 */
export class SettingsStore extends SnapshotStore<LocalSettings> {
  constructor() {
    super(readSettings());
  }

  reload(): LocalSettings {
    this.change(readSettings());
    return this.snapshot;
  }

  /** Sets one field, stores the whole settings at once and tells the subscribers. */
  set<K extends SettingName>(name: K, value: LocalSettings[K]): void {
    const next: LocalSettings = { ...this.snapshot, version: SETTINGS_VERSION, [name]: value };
    writeSettings(next);
    this.change(next);
  }

  toggle(name: SettingName): void {
    this.set(name, !this.snapshot[name]);
  }

  private change(next: LocalSettings): void {
    if (!sameSettings(this.snapshot, next)) this.replace(Object.freeze({ ...next }));
  }
}
