import { describe, expect, it } from 'vitest';

import { EMOJI_CATEGORIES } from './emojiCategories';

const graphemes = new Intl.Segmenter('en', { granularity: 'grapheme' });
const graphemeCount = (text: string) => [...graphemes.segment(text)].length;

// Unicode's list of recommended emoji (the RGI_Emoji property of the `v` flag, in Node's ICU).
// Where the flag is missing, a fully-qualified emoji is approximated: a keycap, a flag, or
// pictographs joined by U+200D, each drawn as emoji by default or followed by VS16.
function rgiEmojiTest(): { name: string; test: (text: string) => boolean } {
  try {
    const rgi = new RegExp('^\\p{RGI_Emoji}$', 'v');
    return { name: 'RGI_Emoji', test: (text) => rgi.test(text) };
  } catch {
    const keycap = /^[#*0-9]\ufe0f\u20e3$/u;
    const flag = /^\p{Regional_Indicator}{2}$/u;
    const part = /^(?:\p{Emoji_Presentation}|\p{Extended_Pictographic}\ufe0f)\p{Emoji_Modifier}?$/u;
    return {
      name: 'Extended_Pictographic and Emoji_Presentation',
      test: (text) => keycap.test(text) || flag.test(text) || text.split('\u200d').every((p) => part.test(p)),
    };
  }
}

describe('emoji categories', () => {
  it('has the eight categories in tab order with their sizes', () => {
    expect(EMOJI_CATEGORIES.map(({ id, label, icon, emojis }) => [id, label, icon, emojis.length])).toEqual([
      ['smileys', 'Smileys', '😀', 113],
      ['gestures', 'Gestures', '👋', 48],
      ['hearts', 'Hearts', '❤️', 34],
      ['animals', 'Animals', '🐶', 195],
      ['food', 'Food', '🍕', 122],
      ['travel', 'Travel', '✈️', 147],
      ['objects', 'Objects', '💡', 217],
      ['symbols', 'Symbols', '✅', 277],
    ]);
    const travel = EMOJI_CATEGORIES.find((category) => category.id === 'travel')?.emojis ?? [];
    expect(travel.length - new Set(travel).size).toBe(11);
  });

  const validEmoji = rgiEmojiTest();
  it(`every entry and icon is one grapheme and one emoji (${validEmoji.name})`, () => {
    const faults = EMOJI_CATEGORIES.flatMap((category) =>
      [category.icon, ...category.emojis]
        .filter((emoji) => graphemeCount(emoji) !== 1 || !validEmoji.test(emoji))
        .map((emoji) => `${category.id}: ${Array.from(emoji, (c) => c.codePointAt(0)?.toString(16)).join(' ')}`),
    );
    expect(faults).toEqual([]);
  });

  it.each([
    ['smileys', 'face exhaling', '😮\u200d💨'],
    ['hearts', 'eye in speech bubble', '👁️\u200d🗨️'],
    ['animals', 'polar bear', '🐻\u200d❄️'],
    ['animals', 'service dog', '🐕\u200d🦺'],
    ['animals', 'black cat', '🐈\u200d⬛'],
    ['symbols', 'pause button', '⏸️'],
    ['symbols', 'record button', '⏺️'],
  ])('%s holds the joined or emoji-styled %s', (id, _name, emoji) => {
    expect(EMOJI_CATEGORIES.find((category) => category.id === id)?.emojis).toContain(emoji);
  });
});
