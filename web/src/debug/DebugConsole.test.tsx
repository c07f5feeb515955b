import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { clearDebugLog, debugLog } from './debugLog';
import { DebugConsoleHost } from './DebugConsole';
import { formatDebugLog } from './formatDebugEntry';

beforeEach(() => {
  clearDebugLog();
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

const press = (key: string, mods: { ctrlKey?: boolean; shiftKey?: boolean } = {}) =>
  fireEvent.keyDown(window, { key, ...mods });
const shown = () => screen.getByRole('dialog', { name: 'Debug console' }).querySelectorAll('.font-mono > div');

describe('the debug console', () => {
  it('opens and closes with Ctrl+Shift+L in either case; Escape closes it', () => {
    render(<DebugConsoleHost />);
    expect(screen.queryByRole('dialog')).toBeNull();
    press('L', { ctrlKey: true, shiftKey: true });
    expect(screen.getByRole('dialog', { name: 'Debug console' })).toBeTruthy();
    press('l', { ctrlKey: true, shiftKey: true });
    expect(screen.queryByRole('dialog')).toBeNull();
    press('L', { ctrlKey: true });
    expect(screen.queryByRole('dialog')).toBeNull();
    press('l', { ctrlKey: true, shiftKey: true });
    press('Escape');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('filters by category, follows the log, and "Copy all" copies every entry whatever the filter', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    debugLog('lifecycle', 'boot unclean=false — ');
    debugLog('updates', 'soft check: up to date');
    render(<DebugConsoleHost />);
    press('L', { ctrlKey: true, shiftKey: true });
    expect(shown()).toHaveLength(2);
    fireEvent.change(screen.getByRole('combobox', { name: 'Filter' }), { target: { value: 'updates' } });
    expect([...shown()].map((line) => line.textContent)).toEqual([expect.stringContaining('soft check: up to date')]);
    act(() => {
      debugLog('updates', 'soft check failed: timed out', 'warn');
      debugLog('ws', 'open');
    });
    expect(shown()).toHaveLength(2);
    fireEvent.change(screen.getByRole('combobox', { name: 'Filter' }), { target: { value: 'lifecycle' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Copy all' }));
      await Promise.resolve();
    });
    expect(writeText).toHaveBeenCalledWith(formatDebugLog());
    expect(formatDebugLog().split('\n')).toHaveLength(4);
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(screen.getByText('No log lines yet.')).toBeTruthy();
  });

  it('opens again with the filter back on "all"', () => {
    render(<DebugConsoleHost />);
    press('L', { ctrlKey: true, shiftKey: true });
    fireEvent.change(screen.getByRole('combobox', { name: 'Filter' }), { target: { value: 'ws' } });
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    press('L', { ctrlKey: true, shiftKey: true });
    expect(screen.getByRole<HTMLSelectElement>('combobox', { name: 'Filter' }).value).toBe('all');
  });
});
