import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Envelope } from '../contract/serverContract';
import { atSecond, envelopeId, testEnvelope } from '../testing/envelopes';
import { installMemoryStorage } from '../testing/memoryStorage';
import {
  batchCursor,
  cursorFor,
  cursorKey,
  isCursorNewer,
  LEGACY_CURSOR_KEY,
  loadCursor,
  parseCursor,
  processingOrder,
  storeCursor,
} from './syncCursor';

const id = envelopeId;
const at = atSecond;

function envelope(n: number, second: number, contentType: Envelope['contentType'] = 'signal'): Envelope {
  return testEnvelope(n, {
    ciphertext: 'AQID',
    contentType,
    ...(contentType === 'signal_sender_key' ? { groupEpoch: 1 } : {}),
    serverTs: at(second),
  });
}

beforeEach(() => {
  installMemoryStorage();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('cursor text', () => {
  it('is the ISO time with milliseconds, "_" and the envelope id', () => {
    expect(cursorFor('2026-12-16T10:00:01Z', id(1))).toBe(`2026-12-16T10:00:01.000Z_${id(1)}`);
    expect(parseCursor(cursorFor(at(1), id(1)))).toEqual({ serverTs: Date.parse(at(1)), id: id(1) });
  });

  it.each([
    ['no underscore', 'nothing'],
    ['underscore first', `_${id(1)}`],
    ['underscore last', `${at(1)}_`],
    ['short id', `${at(1)}_1234`],
    ['id with other characters', `${at(1)}_${id(1).replace('0', 'g')}`],
    ['time that does not parse', `yesterday_${id(1)}`],
  ])('is invalid with %s', (_case, text) => {
    expect(parseCursor(text)).toBeNull();
  });

  it.each([
    [cursorFor(at(2), id(1)), null, true],
    [cursorFor(at(2), id(1)), cursorFor(at(1), id(9)), true],
    [cursorFor(at(1), id(2)), cursorFor(at(1), id(1)), true],
    [cursorFor(at(1), id(1)), cursorFor(at(1), id(1)), false],
    [cursorFor(at(1), id(1)), cursorFor(at(2), id(0)), false],
    ['garbage', cursorFor(at(1), id(1)), false],
    [cursorFor(at(1), id(1)), `${at(9)}_not-an-id`, true],
  ])('%s newer than %s: %s', (candidate, current, newer) => {
    expect(isCursorNewer(candidate, current)).toBe(newer);
  });
});

describe('cursor storage', () => {
  it('moves the account-less key under the account once', () => {
    localStorage.setItem(LEGACY_CURSOR_KEY, 'old');
    expect(loadCursor('u', 'd')).toBe('old');
    expect(localStorage.getItem(LEGACY_CURSOR_KEY)).toBeNull();
    expect(localStorage.getItem(cursorKey('u', 'd'))).toBe('old');
    storeCursor('u', 'd', null);
    expect(loadCursor('u', 'd')).toBeNull();
  });
});

describe('batch cursor', () => {
  const pairwiseNew = envelope(3, 3);
  const groupOld = envelope(2, 2, 'signal_sender_key');
  const pairwiseOld = envelope(1, 1);

  it('processes pairwise envelopes before group ones, each by time', () => {
    expect(processingOrder([groupOld, pairwiseNew, pairwiseOld]).map((e) => e.id)).toEqual([id(1), id(3), id(2)]);
  });

  it.each<[string, Envelope[], number[], string | null]>([
    ['all passed: the newest', [pairwiseOld, groupOld, pairwiseNew], [1, 2, 3], cursorFor(at(3), id(3))],
    [
      'a held group envelope older than a passed pairwise one stops the cursor before it',
      [pairwiseOld, groupOld, pairwiseNew],
      [1, 3],
      cursorFor(at(1), id(1)),
    ],
    ['the oldest did not pass: none', [pairwiseOld, groupOld, pairwiseNew], [3], null],
    ['an empty batch: none', [], [], null],
  ])('%s', (_case, envelopes, passed, cursor) => {
    expect(batchCursor(envelopes, new Set(passed.map(id)))).toBe(cursor);
  });
});
