// The most recently picked emoji, most recent first, kept in the page's local storage across
// runs and accounts.
import { readStored, writeStored } from '../../storage/pageStorage';

export const RECENT_EMOJI_KEY = 'tessarin.emoji.recent';
export const RECENT_EMOJI_LIMIT = 32;

/** The stored list's text elements, at most the first 32; anything unreadable is empty. */
export function readRecentEmoji(): string[] {
  const stored = readStored(RECENT_EMOJI_KEY);
  if (stored === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter((item): item is string => typeof item === 'string').slice(0, RECENT_EMOJI_LIMIT);
}

/** Puts the emoji first without earlier copies, keeps 32, stores the list (failures ignored). */
export function rememberRecentEmoji(recent: readonly string[], emoji: string): string[] {
  const next = [emoji, ...recent.filter((item) => item !== emoji)].slice(0, RECENT_EMOJI_LIMIT);
  writeStored(RECENT_EMOJI_KEY, JSON.stringify(next));
  return next;
}
