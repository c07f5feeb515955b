// Close-to-tray is the shell's: it is sent at start and again after every change of the setting.
import type { DesktopActions } from './desktopActions';
import type { SettingsStore } from './localSettings';

/** Sends the current value now and on each change; answers the function that stops it. */
export function syncCloseToTray(
  store: Pick<SettingsStore, 'getSnapshot' | 'subscribe'>,
  actions: Pick<DesktopActions, 'setCloseToTray'>,
): () => void {
  let sent = store.getSnapshot().closeToTray;
  void actions.setCloseToTray(sent);
  return store.subscribe(() => {
    const value = store.getSnapshot().closeToTray;
    if (value === sent) return;
    sent = value;
    void actions.setCloseToTray(value);
  });
}
