// The page's one set of desktop actions: the notification permission answer is kept for the
// page's life, whoever shows the next notification.
import { createDesktopActions, type DesktopActions } from './desktopActions';

let actions: DesktopActions | null = null;

export function pageDesktopActions(): DesktopActions {
  actions ??= createDesktopActions();
  return actions;
}
