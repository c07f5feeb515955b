// A message added to a conversation while the window is not focused: the attention hint first,
// then the pop-up, each when its setting is on (read now, so a change counts for the next message).
import type { DesktopActions } from './desktopActions';
import { readSetting } from './localSettings';

export interface ArrivingMessage {
  title: string;
  body: string;
}

export async function announceArrivingMessage(
  message: ArrivingMessage,
  windowFocused: boolean,
  actions: Pick<DesktopActions, 'requestAttention' | 'notifyNewMessage'>,
): Promise<void> {
  if (windowFocused) return;
  if (readSetting('taskbarFlashEnabled')) await actions.requestAttention();
  if (readSetting('toastEnabled')) await actions.notifyNewMessage(message);
}
