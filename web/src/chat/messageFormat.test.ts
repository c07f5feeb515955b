import { describe, expect, it } from 'vitest';

import { formatMessageTime, isEmojiOnly, messageStatusLabel, messageTimeAttribute, shortenKey } from './messageFormat';

describe('isEmojiOnly', () => {
  it.each([
    ['three emoji', '😀🎉👍', true],
    ['with spaces around', '  😀 🎉  ', true],
    ['a joined family and a flag-free heart with VS16', '👨‍👩‍👧 ❤️', true],
    ['emoji and a letter', '😀🎉👍a', false],
    ['plain text', 'hello', false],
    ['blank', '   ', false],
    ['32 emoji (64 code units)', '😀'.repeat(32), true],
    ['a 65-code-unit run', '😀'.repeat(32) + '⭐', false],
    ['64 code units with a one-unit star', '😀'.repeat(31) + '⭐⭐', true],
    ['a 66-code-unit run', '😀'.repeat(33), false],
    ['markup', '<img src=x>', false],
    ['a digit alone', '1', false],
    ['a year', '2024', false],
    ['"#" and "*" alone', '# *', false],
    ['an emoji with a number', '🎉 2024', false],
    ['keycaps', '1️⃣#️⃣*️⃣', true],
    ['a keycap without VS16', '1\u20e3', true],
    ['a keycap next to a bare digit', '1️⃣2', false],
    ['a flag and a skin tone', '🇩🇪 👍🏽', true],
  ])('%s', (_name, text, expected) => {
    expect(isEmojiOnly(text)).toBe(expected);
  });
});

describe('shortenKey', () => {
  it('keeps up to 16 characters and cuts longer keys to 10, "…" and the last 6', () => {
    expect(shortenKey('0123456789abcdef')).toBe('0123456789abcdef');
    const key = 'BWk2Y7t1mQk1lqv3Jc0x9D4nFhK8ZsR2pL6aWuE0yTg='; // 44 characters
    expect(key).toHaveLength(44);
    expect(shortenKey(key)).toBe('BWk2Y7t1mQ…E0yTg=');
  });
});

describe('messageStatusLabel', () => {
  it.each([
    ['pending', 'Sending…'],
    ['sent', 'Sent'],
    ['failed', 'Failed'],
    ['blocked', 'Blocked'],
    ['delivered', ''],
    ['toString', ''],
    [undefined, ''],
  ])('%s → "%s"', (status, label) => {
    expect(messageStatusLabel({ status })).toBe(label);
  });
});

describe('message time', () => {
  it('prefers the server time, shows nothing for an invalid date', () => {
    expect(messageTimeAttribute(0, '2026-01-02T03:04:05.000Z')).toBe('2026-01-02T03:04:05.000Z');
    expect(messageTimeAttribute(Date.UTC(2026, 0, 2), undefined)).toBe('2026-01-02T00:00:00.000Z');
    expect(formatMessageTime(Number.NaN)).toBe('');
    expect(formatMessageTime(0, 'not a date')).toBe('');
    expect(formatMessageTime(Date.UTC(2026, 0, 2, 3, 4))).not.toBe('');
    // the same text the date's own locale formatting gives, for the server time as for `ts`
    const options = { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' } as const;
    expect(formatMessageTime(Date.UTC(2026, 0, 2, 3, 4))).toBe(new Date(Date.UTC(2026, 0, 2, 3, 4)).toLocaleString(undefined, options));
    expect(formatMessageTime(0, '2026-05-06T07:08:09.000Z')).toBe(new Date('2026-05-06T07:08:09.000Z').toLocaleString(undefined, options));
  });
});
