import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell } from '../testing/fakeShell';
import { clearDebugLog, debugLog, type DebugLogEntry, getDebugEntries, subscribeDebugLog } from './debugLog';
import { formatDebugEntry, formatDebugLog, shortId } from './formatDebugEntry';
import { attachNativeLogBridge, fileNativeLogEntry } from './nativeLogBridge';

type ConsoleMethod = 'debug' | 'info' | 'warn' | 'error';
const consoleSpies = new Map<ConsoleMethod, ReturnType<typeof vi.fn>>();

beforeEach(() => {
  for (const method of ['debug', 'info', 'warn', 'error'] as const) {
    const spy = vi.fn();
    vi.spyOn(console, method).mockImplementation(spy);
    consoleSpies.set(method, spy);
  }
  clearDebugLog();
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('the ring of entries', () => {
  it('keeps the last 1,500 of 1,600 entries, ids counting on', () => {
    const firstId = (() => {
      debugLog('system', 'probe');
      return getDebugEntries()[0]?.id ?? 0;
    })();
    clearDebugLog();
    for (let i = 0; i < 1600; i++) debugLog('system', `line ${String(i)}`);
    const entries = getDebugEntries();
    expect(entries).toHaveLength(1500);
    expect(entries[0]?.id).toBe(firstId + 101);
    expect(entries[0]?.message).toBe('line 100');
    expect(entries.at(-1)?.id).toBe(firstId + 1600);
  });

  it('hands out copies and tells subscribers after every change, past a failing one', () => {
    const seen: number[] = [];
    const unsubscribe = subscribeDebugLog(() => seen.push(getDebugEntries().length));
    subscribeDebugLog(() => {
      throw new Error('broken subscriber');
    });
    debugLog('crypto', 'one');
    const copy = getDebugEntries();
    (copy[0] as DebugLogEntry).message = 'changed';
    expect(getDebugEntries()[0]?.message).toBe('one');
    clearDebugLog();
    unsubscribe();
    debugLog('crypto', 'two');
    expect(seen).toEqual([1, 0]);
  });

  it.each([
    ['error', 'error'],
    ['warn', 'warn'],
    ['debug', 'debug'],
    ['info', 'info'],
    [undefined, 'info'],
  ] as const)('writes level %s with console.%s', (level, method) => {
    debugLog('ws', 'socket open', level);
    expect(consoleSpies.get(method)).toHaveBeenCalledWith('[tessarin:ws] socket open');
    expect(consoleSpies.get(method)).toHaveBeenCalledTimes(1);
    expect(getDebugEntries()[0]?.level).toBe(level ?? 'info');
  });
});

describe('text forms', () => {
  const at = (h: number, m: number, s: number, ms: number) => new Date(2024, 0, 2, h, m, s, ms).getTime();
  it.each([
    [{ ts: at(9, 5, 3, 7), level: 'warn', category: 'lifecycle', message: 'boot unclean=true — x' }, '09:05:03.007  WARN   lifecycle  boot unclean=true — x'],
    [{ ts: at(23, 59, 59, 999), level: 'error', category: 'ws', message: 'closed' }, '23:59:59.999  ERROR  ws         closed'],
    [{ ts: at(0, 0, 0, 0), level: 'debug', category: 'native', message: '' }, '00:00:00.000  DEBUG  native     '],
    [{ ts: at(12, 1, 2, 30), level: 'info', category: 'categoryXL', message: 'm' }, '12:01:02.030  INFO   categoryXL  m'],
  ] as const)('formats %j', (fields, line) => {
    expect(formatDebugEntry({ id: 1, ...fields })).toBe(line);
  });

  it('joins the whole log by line feeds', () => {
    debugLog('group', 'a');
    debugLog('skdm', 'b');
    expect(formatDebugLog().split('\n').map((line) => line.slice(14))).toEqual([
      'INFO   group      a',
      'INFO   skdm       b',
    ]);
  });

  it.each([
    ['0f8fad5b-d9cb-469f', '0f8fad5b'],
    ['abc', 'abc'],
    ['', '—'],
    [null, '—'],
  ])('cuts the id %s to %s', (id, short) => {
    expect(shortId(id)).toBe(short);
  });
});

describe('native log bridge', () => {
  it.each([
    [{ level: 'trace', category: 'audio', message: 'device up' }, { level: 'info', category: 'native', message: 'device up' }],
    [{ level: 'error', category: 'lifecycle', message: 'shutdown step failed' }, { level: 'error', category: 'lifecycle', message: 'shutdown step failed' }],
    [{ message: 'bare' }, { level: 'info', category: 'native', message: 'bare' }],
    [{ level: 'warn', category: 'updates', message: 'u' }, { level: 'warn', category: 'native', message: 'u' }],
  ])('files %j', (payload, entry) => {
    fileNativeLogEntry(payload);
    expect(getDebugEntries()).toMatchObject([entry]);
  });

  it.each([[{ level: 'info', category: 'system', message: '' }], [{}], [null]])('drops %j', (payload) => {
    fileNativeLogEntry(payload);
    expect(getDebugEntries()).toEqual([]);
  });

  it('listens to the native event inside the shell and notes that it is attached', () => {
    const shell = installFakeShell();
    const detach = attachNativeLogBridge();
    shell.emit('tessarin-debug-log', { level: 'info', category: 'lifecycle', message: 'graceful shutdown' });
    expect(getDebugEntries().map((e) => [e.level, e.category, e.message])).toEqual([
      ['debug', 'system', 'native log bridge attached'],
      ['info', 'lifecycle', 'graceful shutdown'],
    ]);
    detach();
  });

  it('attached twice (a strict-mode effect) files every line once, and detaches', () => {
    const shell = installFakeShell();
    const first = attachNativeLogBridge();
    const second = attachNativeLogBridge();
    shell.emit('tessarin-debug-log', { message: 'once' });
    expect(getDebugEntries().filter((e) => e.message === 'once')).toHaveLength(1);
    second();
    first();
    shell.emit('tessarin-debug-log', { message: 'after' });
    expect(getDebugEntries().filter((e) => e.message === 'after')).toHaveLength(0);
    const again = attachNativeLogBridge();
    shell.emit('tessarin-debug-log', { message: 'again' });
    expect(getDebugEntries().filter((e) => e.message === 'again')).toHaveLength(1);
    again();
  });

  it('does nothing outside the shell', () => {
    attachNativeLogBridge();
    expect(getDebugEntries()).toEqual([]);
  });
});
