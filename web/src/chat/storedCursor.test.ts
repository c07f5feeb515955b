// The stored sync cursor and its hold ceiling, over local storage alone.
import { beforeEach, describe, expect, it } from 'vitest';

import { atSecond, envelopeId } from '../testing/envelopes';
import { installMemoryStorage } from '../testing/memoryStorage';
import { StoredCursor } from './storedCursor';
import { cursorFor, loadCursor, storeCursor } from './syncCursor';

const account = { userId: envelopeId(800), deviceId: envelopeId(801) };
const positionAt = (n: number) => ({ serverTs: Date.parse(atSecond(n)), id: envelopeId(n) });
const cursorAt = (n: number) => cursorFor(atSecond(n), envelopeId(n));
const stored = () => loadCursor(account.userId, account.deviceId);

function cursorFrom(n: number | null): StoredCursor {
  storeCursor(account.userId, account.deviceId, n === null ? null : cursorAt(n));
  const cursor = new StoredCursor(() => account);
  cursor.load(account);
  return cursor;
}

beforeEach(() => {
  installMemoryStorage();
});

describe('the stored cursor', () => {
  it.each<[string, number | null, number | null, string | null]>([
    ['a cursor past the newest stored line is set back to it', 5, 3, cursorAt(3)],
    ['a cursor with no stored line before it is cleared', 5, null, null],
    ['a cursor at the newest stored line stays', 3, 3, cursorAt(3)],
    ['no cursor stays none', null, 3, null],
  ])('%s, once per account', (_case, from, newest, repaired) => {
    const cursor = cursorFrom(from);
    cursor.repairOnce(() => (newest === null ? null : cursorAt(newest)));
    expect([cursor.current(), stored()]).toEqual([repaired, repaired]);
    cursor.advancePast(positionAt(9));
    cursor.repairOnce(() => null);
    expect(cursor.current()).toBe(cursorAt(9));
    cursor.clear();
    cursor.repairOnce(() => null);
    expect(cursor.current()).toBeNull();
  });

  it('moves only forward, and never to or past the oldest held envelope', () => {
    const cursor = cursorFrom(2);
    cursor.advancePast(positionAt(1));
    expect(cursor.current()).toBe(cursorAt(2));
    cursor.raiseCeiling(positionAt(6));
    cursor.raiseCeiling(positionAt(4));
    cursor.raiseCeiling(positionAt(8));
    cursor.advancePast(positionAt(4));
    cursor.advancePast(positionAt(3));
    expect([cursor.current(), stored()]).toEqual([cursorAt(3), cursorAt(3)]);
    expect([cursor.reachesCeiling(cursorAt(3)), cursor.reachesCeiling(cursorAt(4)), cursor.reachesCeiling(null)]).toEqual([false, true, false]);
  });

  it('a page that reaches the held envelope lifts the ceiling; one that does not keeps it', () => {
    const cursor = cursorFrom(null);
    cursor.raiseCeiling(positionAt(4));
    cursor.storePage(cursorAt(3));
    cursor.advancePast(positionAt(5));
    expect(cursor.current()).toBe(cursorAt(3));
    cursor.storePage(cursorAt(4));
    cursor.advancePast(positionAt(5));
    expect([cursor.current(), stored()]).toEqual([cursorAt(5), cursorAt(5)]);
  });
});
