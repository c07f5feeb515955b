// The debug console's logic without its panel: the categories of its filter, the lines it shows,
// the text "Copy all" puts on the clipboard, and the keys that open and close it.
import { isOneOf } from '../lib/choices';
import type { DebugLogEntry } from './debugLog';
import { formatDebugEntry } from './formatDebugEntry';

export const CONSOLE_FILTERS = ['all', 'lifecycle', 'group', 'skdm', 'crypto', 'ws', 'system', 'native', 'updates'] as const;
export type ConsoleFilter = (typeof CONSOLE_FILTERS)[number];

export const EMPTY_CONSOLE_TEXT = 'No log lines yet.';

export const isConsoleFilter = isOneOf(CONSOLE_FILTERS);

/** The entries the console shows for a filter: all of them for "all", else those of its category. */
export function filterConsoleEntries(entries: readonly DebugLogEntry[], filter: ConsoleFilter): DebugLogEntry[] {
  return filter === 'all' ? [...entries] : entries.filter((entry) => entry.category === filter);
}

/** "Copy all": every entry, whatever the filter shows. */
export function consoleCopyText(entries: readonly DebugLogEntry[]): string {
  return entries.map(formatDebugEntry).join('\n');
}

export interface ConsoleKey {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
}

/** Ctrl+Shift+L (either case of the letter) toggles the console. */
export function isConsoleToggleKey(event: ConsoleKey): boolean {
  return event.ctrlKey && event.shiftKey && (event.key === 'L' || event.key === 'l');
}

/** What a key press on the window does to the console: toggle it, close it, or nothing. */
export function consoleKeyAction(event: ConsoleKey, open: boolean): 'toggle' | 'close' | null {
  if (isConsoleToggleKey(event)) return 'toggle';
  if (open && event.key === 'Escape') return 'close';
  return null;
}

interface ClipboardTarget {
  clipboard?: { writeText(text: string): Promise<void> } | undefined;
  document?: Document | undefined;
}

/**
 * Puts the text on the clipboard; when the clipboard interface refuses, copies through a
 * temporary text area. Answers whether either way worked.
 */
export async function copyConsoleText(text: string, target: ClipboardTarget): Promise<boolean> {
  try {
    if (target.clipboard) {
      await target.clipboard.writeText(text);
      return true;
    }
  } catch {
    // fall through to the text area
  }
  const doc = target.document;
  if (!doc?.body) return false;
  const area = doc.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  doc.body.appendChild(area);
  try {
    area.select();
    // eslint-disable-next-line @typescript-eslint/no-deprecated -- the fallback when the clipboard interface refuses
    return doc.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
  }
}
