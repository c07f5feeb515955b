import { afterEach, describe, expect, it, vi } from 'vitest';

import { installMemoryStorage } from '../testing/memoryStorage';
import { clearUserHistoryCache, historyIndexKey, historyKey } from './legacyHistory';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('clearUserHistoryCache', () => {
  it("removes every cached-history key of the user, on any device, and nothing else", () => {
    const storage = installMemoryStorage({
      [historyKey('u1', 'd1', 'c1')]: '[]',
      [historyKey('u1', 'd2', 'c2')]: '[]',
      [historyIndexKey('u1', 'd1')]: '["c1"]',
      [historyKey('u10', 'd1', 'c1')]: '[]',
      'tessarin.syncCursor:u1:d1': 'cursor',
    });
    clearUserHistoryCache('u1');
    expect(Array.from({ length: storage.length }, (_, i) => storage.key(i))).toEqual([
      historyKey('u10', 'd1', 'c1'),
      'tessarin.syncCursor:u1:d1',
    ]);
  });
});
