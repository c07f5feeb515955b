// The page's own diagnostic log: the last 1,500 entries in memory, a console line per entry,
// and subscribers told after every change. Logging never fails the caller.

export type DebugLevel = 'debug' | 'info' | 'warn' | 'error';

export interface DebugLogEntry {
  id: number;
  ts: number;
  level: DebugLevel;
  category: string;
  message: string;
}

export const DEBUG_LOG_CAPACITY = 1500;

const entries: DebugLogEntry[] = [];
const listeners = new Set<() => void>();
let nextId = 1;

function notify(): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch {
      // a failing subscriber does not stop the log
    }
  }
}

function writeConsole(level: DebugLevel, line: string): void {
  switch (level) {
    case 'error':
      console.error(line);
      break;
    case 'warn':
      console.warn(line);
      break;
    case 'debug':
      console.debug(line);
      break;
    default:
      console.info(line);
  }
}

export function debugLog(category: string, message: string, level: DebugLevel = 'info'): void {
  entries.push({ id: nextId++, ts: Date.now(), level, category, message });
  if (entries.length > DEBUG_LOG_CAPACITY) entries.splice(0, entries.length - DEBUG_LOG_CAPACITY);
  writeConsole(level, `[tessarin:${category}] ${message}`);
  notify();
}

export function getDebugEntries(): DebugLogEntry[] {
  return entries.map((entry) => ({ ...entry }));
}

export function clearDebugLog(): void {
  entries.length = 0;
  notify();
}

/** Adds a subscriber; answers the function that removes it. */
export function subscribeDebugLog(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
