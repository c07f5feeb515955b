// What the app shell hands on of the page's settings and update state: both stores, and the
// close-to-tray value with its setter for the settings screen.
import { useSyncExternalStore } from 'react';

import type { SettingsStore } from './localSettings';
import type { UpdateState } from './updateState';

export interface DesktopSettings {
  settings: SettingsStore;
  updates: UpdateState;
  closeToTray: boolean;
  setCloseToTray: (enabled: boolean) => void;
}

export function useDesktopSettings(settings: SettingsStore, updates: UpdateState): DesktopSettings {
  const { closeToTray } = useSyncExternalStore(settings.subscribe, settings.getSnapshot);
  return {
    settings,
    updates,
    closeToTray,
    setCloseToTray: (enabled) => {
      settings.set('closeToTray', enabled);
    },
  };
}
