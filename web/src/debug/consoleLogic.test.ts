import { describe, expect, it, vi } from 'vitest';

import {
  CONSOLE_FILTERS,
  consoleCopyText,
  consoleKeyAction,
  copyConsoleText,
  filterConsoleEntries,
  isConsoleFilter,
} from './consoleLogic';
import type { DebugLogEntry } from './debugLog';
import { formatDebugEntry } from './formatDebugEntry';

const entry = (id: number, category: string, message: string): DebugLogEntry => ({
  id,
  ts: Date.UTC(2026, 0, 1, 9, 5, 3, id),
  level: 'info',
  category,
  message,
});

const log = [
  entry(1, 'lifecycle', 'boot'),
  entry(2, 'updates', 'soft check: up to date'),
  entry(3, 'native', 'tray ready'),
  entry(4, 'lifecycle', 'focus'),
];

describe('console filtering', () => {
  it('offers every category the log is written with, "updates" among them', () => {
    expect(CONSOLE_FILTERS).toEqual(['all', 'lifecycle', 'group', 'skdm', 'crypto', 'ws', 'system', 'native', 'updates']);
    expect(isConsoleFilter('updates')).toBe(true);
    expect(isConsoleFilter('Updates')).toBe(false);
  });

  it.each([
    ['all', [1, 2, 3, 4]],
    ['lifecycle', [1, 4]],
    ['updates', [2]],
    ['native', [3]],
    ['skdm', []],
  ] as const)('%s shows entries %j in order', (filter, ids) => {
    expect(filterConsoleEntries(log, filter).map((shown) => shown.id)).toEqual(ids);
  });

  it('copies every entry whatever the filter shows', () => {
    const shown = filterConsoleEntries(log, 'lifecycle');
    expect(shown).toHaveLength(2);
    expect(consoleCopyText(log).split('\n')).toEqual(log.map(formatDebugEntry));
    expect(consoleCopyText([])).toBe('');
  });
});

describe('console keys', () => {
  const key = (k: string, ctrlKey = true, shiftKey = true) => ({ key: k, ctrlKey, shiftKey });
  it.each([
    ['Ctrl+Shift+L', key('L'), false, 'toggle'],
    ['Ctrl+Shift+l', key('l'), true, 'toggle'],
    ['Ctrl+L', key('l', true, false), false, null],
    ['Shift+L', key('L', false, true), false, null],
    ['Ctrl+Shift+K', key('K'), false, null],
    ['Escape while open', key('Escape', false, false), true, 'close'],
    ['Escape while closed', key('Escape', false, false), false, null],
  ] as const)('%s', (_case, event, open, action) => {
    expect(consoleKeyAction(event, open)).toBe(action);
  });
});

describe('copying to the clipboard', () => {
  function fakeDocument(copied: boolean) {
    const added: { value: string; removed: boolean }[] = [];
    const doc = {
      body: { appendChild: (node: unknown) => node },
      createElement: () => {
        const area = { value: '', removed: false, style: {}, setAttribute: vi.fn(), select: vi.fn(), remove: () => (area.removed = true) };
        added.push(area);
        return area;
      },
      execCommand: vi.fn(() => copied),
    };
    return { added, doc: doc as unknown as Document };
  }

  it('uses the clipboard interface when it accepts', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    const { added, doc } = fakeDocument(true);
    expect(await copyConsoleText('lines', { clipboard: { writeText }, document: doc })).toBe(true);
    expect(writeText).toHaveBeenCalledWith('lines');
    expect(added).toEqual([]);
  });

  it.each([
    ['the clipboard refuses', { writeText: () => Promise.reject(new Error('denied')) }, true, true],
    ['there is no clipboard', undefined, true, true],
    ['the copy command fails too', undefined, false, false],
  ])('copies through a temporary text area when %s', async (_case, clipboard, copied, result) => {
    const { added, doc } = fakeDocument(copied);
    expect(await copyConsoleText('lines', { clipboard, document: doc })).toBe(result);
    expect(added).toMatchObject([{ value: 'lines', removed: true }]);
  });
});
