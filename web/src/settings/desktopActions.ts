// What the settings switch on the desktop: notification pop-ups, the taskbar attention hint and
// close-to-tray. Each action does nothing outside the shell, and a failure only writes a console
// line: the message flow never stops for a notification.
import { isDesktop } from '../platform/bridge';
import { invokeNative } from '../platform/nativeInvoke';
import { notificationText } from './notificationText';

function logFailure(line: string, reason: unknown): void {
  console.warn(`[tessarin] ${line}`, reason);
}

/** Runs a shell command whose failure is only logged as `line`. */
async function quietly(line: string, run: () => Promise<unknown>): Promise<void> {
  try {
    await run();
  } catch (reason) {
    logFailure(line, reason);
  }
}

export interface DesktopActions {
  ensureNotificationPermission(): Promise<boolean>;
  notifyNewMessage(message: { title: string; body: string }): Promise<void>;
  cancelNotifications(): Promise<void>;
  requestAttention(): Promise<void>;
  setCloseToTray(enabled: boolean): Promise<void>;
}

/** Made once per page: the notification permission answer is kept for the page's life. */
export function createDesktopActions(): DesktopActions {
  let permission: Promise<boolean> | null = null;

  async function askPermission(): Promise<boolean> {
    try {
      const granted: unknown = await invokeNative('plugin:notification|is_permission_granted');
      if (granted === true) return true;
      return (await invokeNative('plugin:notification|request_permission')) === 'granted';
    } catch (reason) {
      logFailure('notification permission check failed', reason);
      return false;
    }
  }

  const actions: DesktopActions = {
    ensureNotificationPermission() {
      if (!isDesktop()) return Promise.resolve(false);
      permission ??= askPermission();
      return permission;
    },

    async notifyNewMessage({ title, body }) {
      if (!isDesktop() || !(await actions.ensureNotificationPermission())) return;
      // only the two texts: no icon, attachment, action or extra from the peer
      await quietly('send notification failed', () =>
        invokeNative('plugin:notification|notify', { options: notificationText(title, body) }),
      );
    },

    async cancelNotifications() {
      if (isDesktop()) await quietly('cancel notifications failed', () => invokeNative('plugin:notification|cancel'));
    },

    async requestAttention() {
      if (isDesktop()) await quietly('request attention failed', () => invokeNative('shell_new_message_attention'));
    },

    async setCloseToTray(enabled) {
      if (isDesktop()) await quietly('set close-to-tray failed', () => invokeNative('shell_set_close_to_tray', { enabled }));
    },
  };
  return actions;
}
