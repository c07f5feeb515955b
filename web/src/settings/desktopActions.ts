// What the settings switch on the desktop: notification pop-ups, the taskbar attention hint and
// close-to-tray. Each action does nothing outside the shell, and a failure only writes a console
// line: the message flow never stops for a notification.
import { isDesktop } from '../platform/bridge';
import { invokeNative } from '../platform/nativeInvoke';
import { notificationText } from './notificationText';

function logFailure(line: string, reason: unknown): void {
  console.warn(`[tessarin] ${line}`, reason);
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
      try {
        // only the two texts: no icon, attachment, action or extra from the peer
        await invokeNative('plugin:notification|notify', { options: notificationText(title, body) });
      } catch (reason) {
        logFailure('send notification failed', reason);
      }
    },

    async cancelNotifications() {
      if (!isDesktop()) return;
      try {
        await invokeNative('plugin:notification|cancel');
      } catch (reason) {
        logFailure('cancel notifications failed', reason);
      }
    },

    async requestAttention() {
      if (!isDesktop()) return;
      try {
        await invokeNative('shell_new_message_attention');
      } catch (reason) {
        logFailure('request attention failed', reason);
      }
    },

    async setCloseToTray(enabled) {
      if (!isDesktop()) return;
      try {
        await invokeNative('shell_set_close_to_tray', { enabled });
      } catch (reason) {
        logFailure('set close-to-tray failed', reason);
      }
    },
  };
  return actions;
}
