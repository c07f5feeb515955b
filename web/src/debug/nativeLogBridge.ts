// Native log lines ("tessarin-debug-log" events) filed into the page's debug log.
import { isDesktop, listen } from '../platform/bridge';
import { debugLog, type DebugLevel } from './debugLog';

export const NATIVE_LOG_EVENT = 'tessarin-debug-log';
export const NATIVE_CATEGORY = 'native';

const LEVELS: readonly string[] = ['debug', 'info', 'warn', 'error'];
const NATIVE_KNOWN_CATEGORIES: readonly string[] = ['lifecycle', 'group', 'skdm', 'crypto', 'ws', 'system'];

interface NativeLogPayload {
  level?: unknown;
  category?: unknown;
  message?: unknown;
}

const textOr = (value: unknown, fallback: string) => (typeof value === 'string' ? value : fallback);

/** Files one native log event; an empty message is dropped. */
export function fileNativeLogEntry(payload: NativeLogPayload | null | undefined): void {
  const level = textOr(payload?.level, 'info');
  const category = textOr(payload?.category, NATIVE_CATEGORY);
  const message = textOr(payload?.message, '');
  if (message === '') return;
  debugLog(
    NATIVE_KNOWN_CATEGORIES.includes(category) ? category : NATIVE_CATEGORY,
    message,
    (LEVELS.includes(level) ? level : 'info') as DebugLevel,
  );
}

let detachBridge: (() => void) | null = null;

/**
 * Listens to the native log until the returned function is called; does nothing outside the
 * desktop shell. Attaching again while attached adds no second listener (React's strict mode
 * runs a host effect twice), so every native line is filed once.
 */
export function attachNativeLogBridge(): () => void {
  if (detachBridge) return detachBridge;
  if (!isDesktop()) return () => undefined;
  try {
    const unlisten = listen<NativeLogPayload | null>(NATIVE_LOG_EVENT, (event) => {
      fileNativeLogEntry(event.payload);
    });
    const detach = () => {
      if (detachBridge !== detach) return;
      detachBridge = null;
      unlisten();
    };
    detachBridge = detach;
    debugLog('system', 'native log bridge attached', 'debug');
    return detach;
  } catch (reason) {
    const message = reason instanceof Error ? reason.message : String(reason);
    debugLog('system', `attaching the native log bridge failed: ${message}`, 'warn');
    return () => undefined;
  }
}
