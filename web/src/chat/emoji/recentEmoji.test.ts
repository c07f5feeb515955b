import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installMemoryStorage } from '../../testing/memoryStorage';
import { RECENT_EMOJI_KEY, readRecentEmoji, rememberRecentEmoji } from './recentEmoji';

describe('recent emoji', () => {
  let store: Storage;
  beforeEach(() => {
    store = installMemoryStorage();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const forty = Array.from({ length: 40 }, (_, index) => String.fromCodePoint(0x1f600 + index));

  it.each([
    ['nothing stored', null, []],
    ['not JSON', '[😀', []],
    ['not an array', '{"a":"😀"}', []],
    ['only its texts', '["😀", 3, null, "🎉", ["x"]]', ['😀', '🎉']],
    ['the first 32 of 40', JSON.stringify(forty), forty.slice(0, 32)],
  ])('reads %s', (_name, stored, expected) => {
    if (stored !== null) store.setItem(RECENT_EMOJI_KEY, stored);
    expect(readRecentEmoji()).toEqual(expected);
  });

  it('moves a picked emoji to the front without a copy, keeps 32 and stores the list', () => {
    const moved = rememberRecentEmoji(['😀', '🎉', '👍', '❤️'], '👍');
    expect(moved).toEqual(['👍', '😀', '🎉', '❤️']);
    expect(JSON.parse(store.getItem(RECENT_EMOJI_KEY) ?? '')).toEqual(moved);
    const full = rememberRecentEmoji(forty.slice(0, 32), '🐶');
    expect(full).toHaveLength(32);
    expect(full[0]).toBe('🐶');
    expect(full).not.toContain(forty[31]);
  });

  it('ignores a storage that refuses writes', () => {
    store.setItem = () => {
      throw new Error('quota');
    };
    expect(rememberRecentEmoji([], '😀')).toEqual(['😀']);
  });
});
