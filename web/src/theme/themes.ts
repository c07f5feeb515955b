// The four themes: their ids in cycle order, the stored choice and the document attribute that
// switches the stylesheet's palettes.
import { isOneOf } from '../lib/choices';

export const THEME_IDS = ['light', 'dark', 'black', 'classic-blue'] as const;
export type ThemeId = (typeof THEME_IDS)[number];

export const THEME_LABELS: Readonly<Record<ThemeId, string>> = Object.freeze({
  light: 'Light',
  dark: 'Dark',
  black: 'Black',
  'classic-blue': 'Classic blue',
});

export const THEME_STORAGE_KEY = 'tessarin.theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

export const isThemeId = isOneOf(THEME_IDS);

function storedTheme(): string | null {
  try {
    return globalThis.localStorage.getItem(THEME_STORAGE_KEY);
  } catch {
    return null;
  }
}

function systemPrefersDark(): boolean {
  try {
    return typeof globalThis.matchMedia === 'function' && globalThis.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

/** The stored theme when valid, else "dark" when the system prefers dark, else the fallback. */
export function initialTheme(fallback: ThemeId = 'light'): ThemeId {
  const stored = storedTheme();
  if (isThemeId(stored)) return stored;
  return systemPrefersDark() ? 'dark' : fallback;
}

type ThemeTarget = Document | Node;

function documentOf(target: ThemeTarget | undefined): Document | null {
  if (target === undefined) return typeof document === 'undefined' ? null : document;
  if ('documentElement' in target) return target;
  return target.ownerDocument;
}

/** Sets `data-theme` on the target's document element and stores the id. */
export function applyTheme(id: ThemeId, target?: ThemeTarget): void {
  documentOf(target)?.documentElement.setAttribute('data-theme', id);
  try {
    globalThis.localStorage.setItem(THEME_STORAGE_KEY, id);
  } catch {
    // a storage that cannot be written keeps the theme for this page only
  }
}

/** The next theme of the cycle; an unknown id gives "light". */
export function nextTheme(id: string): ThemeId {
  const index = (THEME_IDS as readonly string[]).indexOf(id);
  return index < 0 ? 'light' : (THEME_IDS[(index + 1) % THEME_IDS.length] ?? 'light');
}
