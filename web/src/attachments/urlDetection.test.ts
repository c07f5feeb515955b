import { describe, expect, it } from 'vitest';

import { detectUrls, displayHost } from './urlDetection';

describe('detectUrls', () => {
  it.each([
    [
      'a comma after an image and a parenthesised address before a full stop',
      'look https://a.example/cat.png, and (https://a.example/x).',
      ['https://a.example/cat.png', 'https://a.example/x'],
    ],
    ['capital letters and a bare host', 'HTTPS://EXAMPLE.COM', ['https://example.com/']],
    ['a balanced parenthesis inside the address', 'see https://en.wikipedia.org/wiki/Foo_(bar)', ['https://en.wikipedia.org/wiki/Foo_(bar)']],
    ['a balanced parenthesis, then an enclosing one', '(https://en.wikipedia.org/wiki/Foo_(bar)).', ['https://en.wikipedia.org/wiki/Foo_(bar)']],
    ['an unopened ")" ends the address', 'https://a.example/x)y', ['https://a.example/x']],
    ['trailing punctuation', 'https://a.example/x?!;:. next', ['https://a.example/x']],
    ['stops at quotes, angle and square brackets', `"https://a.example/q" <https://b.example/r> [https://c.example/s]`, ['https://a.example/q', 'https://b.example/r', 'https://c.example/s']],
    ['repeats in text order', 'http://a.example https://b.example http://a.example', ['http://a.example/', 'https://b.example/', 'http://a.example/']],
    ['no address after the scheme', 'https:// and http://', []],
    ['an address that does not parse', 'https://[bad https://a.example:99999/', []],
    ['other schemes', 'ftp://a.example mailto:x@y.example javascript:alert(1)', []],
    ['no addresses', 'plain text', []],
  ])('%s', (_name, text, expected) => {
    expect(detectUrls(text).map((match) => match.url)).toEqual(expected);
  });

  it('keeps each address as written with its offset, for cutting the text', () => {
    const text = 'see https://Example.com. then https://A.com/x https://a.com/xy';
    expect(detectUrls(text)).toEqual([
      { url: 'https://example.com/', raw: 'https://Example.com', offset: 4 },
      { url: 'https://a.com/x', raw: 'https://A.com/x', offset: 30 },
      { url: 'https://a.com/xy', raw: 'https://a.com/xy', offset: 46 },
    ]);
    for (const match of detectUrls(text)) expect(text.slice(match.offset, match.offset + match.raw.length)).toBe(match.raw);
  });

  it('normalises hosts and paths the way the parser does', () => {
    expect(detectUrls('https://bücher.example/straße')[0]?.url).toBe('https://xn--bcher-kva.example/stra%C3%9Fe');
  });
});

describe('displayHost', () => {
  it.each([
    ['https://www.example.com/a', 'example.com'],
    ['https://www.www.example.com/', 'www.example.com'],
    ['https://news.example.com', 'news.example.com'],
    ['not a url', 'not a url'],
  ])('%s → %s', (url, host) => {
    expect(displayHost(url)).toBe(host);
  });
});
