// The text forms of debug entries: "09:05:03.007  WARN   lifecycle  message".
import { type DebugLogEntry, getDebugEntries } from './debugLog';

const two = (n: number) => String(n).padStart(2, '0');

export function formatDebugEntry(entry: DebugLogEntry): string {
  const time = new Date(entry.ts);
  const clock = `${two(time.getHours())}:${two(time.getMinutes())}:${two(time.getSeconds())}.${String(
    time.getMilliseconds(),
  ).padStart(3, '0')}`;
  return `${clock}  ${entry.level.toUpperCase().padEnd(5)}  ${entry.category.padEnd(9)}  ${entry.message}`;
}

export function formatDebugLog(): string {
  return getDebugEntries().map(formatDebugEntry).join('\n');
}

/** The first characters of an id for log lines, or "—" for an empty id. */
export function shortId(id: string | null | undefined, length = 8): string {
  return id ? id.slice(0, length) : '—';
}
