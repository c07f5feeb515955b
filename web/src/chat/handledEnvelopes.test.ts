import { afterEach, describe, expect, it, vi } from 'vitest';

import { installMemoryStorage } from '../testing/memoryStorage';
import { HandledEnvelopes, handledKey } from './handledEnvelopes';

const KEY = handledKey('u1', 'd1');
const ids = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `env-${String(from + i)}`);

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('handled envelopes', () => {
  it('are known again after a restart, across blocks, and marking one rewrites only the newest block', () => {
    const storage = installMemoryStorage();
    const handled = new HandledEnvelopes(KEY, 40, 4);
    const setItem = vi.spyOn(storage, 'setItem');
    for (const id of ids(0, 11)) handled.add(id);
    handled.add('env-3');
    const keys = Array.from({ length: storage.length }, (_, i) => storage.key(i));
    expect(keys.sort()).toEqual([`${KEY}#0`, `${KEY}#1`, `${KEY}#2`]);
    expect(JSON.parse(storage.getItem(`${KEY}#2`) ?? '')).toEqual(['env-8', 'env-9', 'env-10']);
    // one write per new id (none for the repeat), each of one block of at most 4 ids
    expect(setItem).toHaveBeenCalledTimes(11);
    for (const [, value] of setItem.mock.calls) expect((JSON.parse(value) as string[]).length).toBeLessThanOrEqual(4);

    const restarted = new HandledEnvelopes(KEY, 40, 4);
    for (const id of ids(0, 11)) expect(restarted.has(id)).toBe(true);
    expect(restarted.has('env-11')).toBe(false);
    restarted.add('env-11');
    expect(JSON.parse(storage.getItem(`${KEY}#2`) ?? '')).toEqual(['env-8', 'env-9', 'env-10', 'env-11']);
    expect(new HandledEnvelopes(KEY, 40, 4).has('env-11')).toBe(true);
  });

  it('keeps at least the newest ids up to the limit, dropping whole blocks from the oldest end', () => {
    const storage = installMemoryStorage();
    const handled = new HandledEnvelopes(KEY, 10, 4);
    for (const id of ids(0, 25)) handled.add(id);
    const restarted = new HandledEnvelopes(KEY, 10, 4);
    for (const id of ids(15, 25)) expect(restarted.has(id)).toBe(true);
    expect(restarted.has('env-0')).toBe(false);
    expect(storage.getItem(`${KEY}#0`)).toBeNull();
    expect(storage.length).toBeLessThanOrEqual(4);
  });

  it('moves the list kept under one key into blocks once and removes that key', () => {
    const storage = installMemoryStorage({ [KEY]: JSON.stringify(ids(0, 9)), [handledKey('u2', 'd1')]: '["other"]' });
    const handled = new HandledEnvelopes(KEY, 40, 4);
    expect(storage.getItem(KEY)).toBeNull();
    expect(storage.getItem(handledKey('u2', 'd1'))).toBe('["other"]');
    for (const id of ids(0, 9)) expect(handled.has(id)).toBe(true);
    const restarted = new HandledEnvelopes(KEY, 40, 4);
    for (const id of ids(0, 9)) expect(restarted.has(id)).toBe(true);
    expect(restarted.has('other')).toBe(false);
  });

  it('reads a damaged block as empty and goes on', () => {
    installMemoryStorage({ [`${KEY}#0`]: '{not json', [`${KEY}#1`]: '["env-1"]' });
    const handled = new HandledEnvelopes(KEY, 40, 4);
    expect(handled.has('env-1')).toBe(true);
    handled.add('env-2');
    expect(new HandledEnvelopes(KEY, 40, 4).has('env-2')).toBe(true);
  });
});
