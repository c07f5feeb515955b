// The typed face of the desktop shell's bridge. The shell injects `window.__TESSARIN__` at
// document start into our own top frame; this module is the only place that touches it.
//
// Commands:
//   invoke(name, args) calls one of the application's commands (for example
//   "lifecycle_take_boot_status") with one argument object whose keys are camelCase. It resolves
//   with the command's JSON answer (null for none) and rejects with the command's error text, a
//   plain string, for example "invalid args `enabled` for command `shell_set_close_to_tray`:
//   invalid type: string \"yes\", expected a boolean" or "Command foo not found".
//
// Plugin commands go through the same invoke under the name "plugin:<plugin>|<command>", for
// example "plugin:notification|notify"; the ones the shell answers are in the generated command
// map (contract/nativeCommands.ts) beside the application's commands.
// The window "main" may call the sixteen notification commands (batch, cancel,
// check_permissions, create_channel, delete_channel, get_active, get_pending,
// is_permission_granted, list_channels, notify, permission_state, register_action_types,
// register_listener, remove_active, request_permission, show) and the four updater commands
// (check, download, install, download_and_install); any other plugin name is "not found".
//
// Events:
//   listen(name, handler) registers a handler for a native event and returns the function that
//   removes it. The handler receives {event, payload}. Native events: "tessarin-tray-status",
//   "tessarin-debug-log", "call://state", "call://participants", "call://event", and the main
//   window's focus change "window://focus-changed" with the payload {label, focused}
//   (onFocusChanged below).

import { noteCommand } from './commandTrace';

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

export type InvokeArgs = Record<string, unknown> | unknown[] | ArrayBuffer | ArrayBufferView;

interface InjectedBridge {
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent<unknown>) => void): Unlisten;
  currentWindow?: {
    label: string;
    onFocusChanged(handler: (focused: boolean) => void): Unlisten;
  };
}

declare global {
  interface Window {
    __TESSARIN__?: InjectedBridge;
  }
}

export const FOCUS_CHANGED_EVENT = 'window://focus-changed';

function injected(): InjectedBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TESSARIN__;
}

/** True when the page runs inside the desktop shell (its bridge object is present). */
export function isDesktop(): boolean {
  return injected() !== undefined;
}

/** The text form of a rejection, as the callers match on it. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const bridge = injected();
  // eslint-disable-next-line @typescript-eslint/only-throw-error -- the shell's errors are plain texts
  if (!bridge) throw 'the desktop shell is not available';
  try {
    noteCommand(`> ${cmd}`);
    const answer = (await bridge.invoke(cmd, args)) as T;
    noteCommand(`< ${cmd}`);
    return answer;
  } catch (reason) {
    // eslint-disable-next-line @typescript-eslint/only-throw-error -- the shell's errors are plain texts
    throw errorText(reason);
  }
}

export function listen<T = unknown>(event: string, handler: (event: ShellEvent<T>) => void): Unlisten {
  const bridge = injected();
  if (!bridge) return () => undefined;
  return bridge.listen(event, handler as (event: ShellEvent<unknown>) => void);
}

/** The main window's focus changes; the handler gets true when the window gains focus. */
export function onFocusChanged(handler: (focused: boolean) => void): Unlisten {
  return listen<{ label?: string; focused?: boolean }>(FOCUS_CHANGED_EVENT, (event) => {
    handler(event.payload.focused === true);
  });
}
