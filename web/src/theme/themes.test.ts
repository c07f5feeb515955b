import { readFileSync } from 'node:fs';

import { afterEach, describe, expect, it, vi } from 'vitest';

import { applyTheme, initialTheme, isThemeId, nextTheme, THEME_IDS, THEME_STORAGE_KEY, type ThemeId } from './themes';

function fakeStorage(initial: Record<string, string> = {}, failing = false) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: (key: string) => {
      if (failing) throw new Error('storage unavailable');
      return values.get(key) ?? null;
    },
    setItem: (key: string, value: string) => {
      if (failing) throw new Error('storage unavailable');
      values.set(key, value);
    },
  };
}

function fakeDocument() {
  const attributes = new Map<string, string>();
  const documentElement = { setAttribute: (name: string, value: string) => attributes.set(name, value) };
  return { attributes, doc: { documentElement } };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('initial theme', () => {
  it.each([
    ['a stored id wins over a dark system', { 'tessarin.theme': 'black' }, true, 'black'],
    ['nothing stored, light system', {}, false, 'light'],
    ['nothing stored, dark system', {}, true, 'dark'],
    ['an unknown stored value, dark system', { 'tessarin.theme': 'midnight' }, true, 'dark'],
    ['an unknown stored value, light system', { 'tessarin.theme': 'Dark' }, false, 'light'],
  ])('%s', (_case, stored, prefersDark, theme) => {
    vi.stubGlobal('localStorage', fakeStorage(stored));
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: prefersDark && query === '(prefers-color-scheme: dark)' }));
    expect(initialTheme()).toBe(theme);
  });

  it('takes the fallback when storage fails and no media query exists', () => {
    vi.stubGlobal('localStorage', fakeStorage({}, true));
    vi.stubGlobal('matchMedia', undefined);
    expect(initialTheme('classic-blue')).toBe('classic-blue');
  });
});

describe('applying and cycling', () => {
  it('sets the attribute and stores the id, ignoring a storage failure', () => {
    const storage = fakeStorage();
    vi.stubGlobal('localStorage', storage);
    const { attributes, doc } = fakeDocument();
    applyTheme('dark', doc as unknown as Document);
    expect(attributes.get('data-theme')).toBe('dark');
    expect(storage.values.get(THEME_STORAGE_KEY)).toBe('dark');
    vi.stubGlobal('localStorage', fakeStorage({}, true));
    const element = { ownerDocument: doc } as unknown as Node;
    expect(() => {
      applyTheme('black', element);
    }).not.toThrow();
    expect(attributes.get('data-theme')).toBe('black');
  });

  it.each([
    ['light', 'dark'],
    ['dark', 'black'],
    ['black', 'classic-blue'],
    ['classic-blue', 'light'],
    ['sepia', 'light'],
  ])('goes from %s to %s', (from, to) => {
    expect(nextTheme(from)).toBe(to);
  });

  it('returns to the start after four presses', () => {
    for (const start of THEME_IDS) {
      let theme: ThemeId = start;
      for (let i = 0; i < 4; i++) theme = nextTheme(theme);
      expect(theme).toBe(start);
    }
    expect([isThemeId('light'), isThemeId('Light'), isThemeId(undefined)]).toEqual([true, false, false]);
  });
});

describe('stylesheet palettes', () => {
  const css = readFileSync(new URL('../styles/index.css', import.meta.url), 'utf8');

  function rule(selector: string): Map<string, string> {
    const start = css.indexOf(`${selector} {`);
    expect(start).toBeGreaterThanOrEqual(0);
    const body = css.slice(css.indexOf('{', start) + 1, css.indexOf('}', start));
    return new Map(
      body
        .split(';')
        .map((line) => line.trim())
        .filter((line) => line.includes(':'))
        .map((line) => [line.slice(0, line.indexOf(':')).trim(), line.slice(line.indexOf(':') + 1).trim()]),
    );
  }

  const palettes: Record<string, [string, string, string, string]> = {
    'color-scheme': ['light', 'dark', 'dark', 'light'],
    '--tessarin-brand': ['#0b5fff', '#5b9dff', '#6aa8ff', '#0b61c8'],
    '--tessarin-brand-hover': ['#0947cc', '#83b4ff', '#93c0ff', '#084a9a'],
    '--tessarin-accent': ['#00a0e3', '#38bdf8', '#4cc9f0', '#2ea0f0'],
    '--tessarin-bg': ['#eef2f8', '#0b1220', '#000000', '#c5daf5'],
    '--tessarin-bg-elevated': ['#ffffff', '#121a2b', '#0a0a0a', '#f0f6ff'],
    '--tessarin-bg-sidebar': ['#f4f7fc', '#0f172a', '#050505', '#d6e8fb'],
    '--tessarin-bg-topbar': ['#ffffff', '#121a2b', '#000000', 'linear-gradient(180deg, #4b9ae8 0%, #1e6fc4 100%)'],
    '--tessarin-bg-muted': ['#e4eaf3', '#1e293b', '#141414', '#b7d2f0'],
    '--tessarin-fg': ['#0f172a', '#e2e8f0', '#f2f2f2', '#0a2540'],
    '--tessarin-fg-muted': ['#64748b', '#94a3b8', '#8a8a8a', '#3d5a7a'],
    '--tessarin-border': ['#d0d9e6', '#243044', '#222222', '#8eb6e0'],
    '--tessarin-status-available': ['#22c55e', '#4ade80', '#3ddc84', '#1aaa3a'],
    '--tessarin-status-away': ['#f59e0b', '#fbbf24', '#ffc107', '#e0a000'],
    '--tessarin-status-busy': ['#ef4444', '#f87171', '#ff5252', '#d32f2f'],
    '--tessarin-status-invisible': ['#94a3b8', '#64748b', '#666666', '#6b7c8f'],
    '--tessarin-bubble-me': ['#dbeafe', '#1e3a5f', '#0d1f33', '#fff8d6'],
    '--tessarin-bubble-them': ['#ffffff', '#1a2336', '#111111', '#ffffff'],
    '--tessarin-shadow': ['0 1px 3px rgb(15 23 42 / 8%)', '0 1px 3px rgb(0 0 0 / 35%)', '0 1px 2px rgb(0 0 0 / 60%)', '0 1px 2px rgb(10 37 64 / 12%)'],
  };
  const selectors = [":root,\n[data-theme='light']", "[data-theme='dark']", "[data-theme='black']", "[data-theme='classic-blue']"];

  it.each(THEME_IDS.map((id, index) => [id, index] as const))('defines the %s palette', (_id, index) => {
    const declared = rule(selectors[index] ?? '');
    const expected = new Map(Object.entries(palettes).map(([name, values]) => [name, values[index]]));
    if (index === 0) {
      expected.set('--tessarin-radius', '10px');
      expected.set('--tessarin-font', "'Segoe UI', system-ui, -apple-system, sans-serif");
    }
    expect(Object.fromEntries(declared)).toEqual(Object.fromEntries(expected));
  });

  it('gives the classic-blue top bar white text and the others the normal text colour', () => {
    expect(rule('.tessarin-topbar-classic').get('color')).toBe('var(--tessarin-fg)');
    expect(rule("[data-theme='classic-blue'] .tessarin-topbar-classic").get('color')).toBe('#fff');
  });
});
