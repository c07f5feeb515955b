// What the app shell keeps of the settings for the page's life: the stored settings (the
// close-to-tray value among them, sent to the shell at start and after every change), the
// update state with its quiet check at start, and the notifications withdrawn when the window
// gains focus.
import { useEffect, useState, useSyncExternalStore } from 'react';

import { onFocusChanged } from '../platform/bridge';
import { syncCloseToTray } from './closeToTraySync';
import type { DesktopActions } from './desktopActions';
import { SettingsStore } from './localSettings';
import { pageDesktopActions } from './pageDesktop';
import { UpdateState } from './updateState';

export interface DesktopSettings {
  settings: SettingsStore;
  updates: UpdateState;
  closeToTray: boolean;
  setCloseToTray: (enabled: boolean) => void;
}

export function useDesktopSettings(actions: DesktopActions = pageDesktopActions()): DesktopSettings {
  const [settings] = useState(() => new SettingsStore());
  const [updates] = useState(() => new UpdateState());
  const { closeToTray } = useSyncExternalStore(settings.subscribe, settings.getSnapshot);

  useEffect(() => syncCloseToTray(settings, actions), [settings, actions]);
  useEffect(
    () =>
      onFocusChanged((focused) => {
        if (focused) void actions.cancelNotifications();
      }),
    [actions],
  );
  useEffect(() => {
    void updates.softCheck();
  }, [updates]);

  return {
    settings,
    updates,
    closeToTray,
    setCloseToTray: (enabled) => {
      settings.set('closeToTray', enabled);
    },
  };
}
