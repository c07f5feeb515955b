import { describe, expect, it } from 'vitest';

import { classifyLink, detectLinks, isImageUrl } from './linkClassification';

describe('isImageUrl', () => {
  it.each([
    ['https://a.example/cat.png', true],
    ['https://a.example/CAT.PNG', true],
    ['https://a.example/cat.pngx', false],
    ['https://a.example/photo.jpeg?w=200', true],
    ['https://a.example/photo.jfif#top', true],
    ['https://a.example/logo.svg', true],
    ['https://a.example/cat.avif', true],
    ['https://a.example/render?format=webp', true],
    ['https://a.example/render?w=1&fm=JPG', true],
    ['https://a.example/render?ext=png&x=1', true],
    ['https://a.example/render?format=webpx', false],
    ['https://a.example/render?myformat=png', false],
    ['https://a.example/render?format=svg', false],
    ['https://a.example/page.html', false],
    ['https://a.example/png', false],
    ['not a url.png', false],
  ])('%s → %s', (url, expected) => {
    expect(isImageUrl(url)).toBe(expected);
  });
});

describe('classifyLink and detectLinks', () => {
  it('an image test wins, then a known video, then a site', () => {
    expect(classifyLink('https://youtu.be/dQw4w9WgXcQ.png')).toEqual({ kind: 'image', url: 'https://youtu.be/dQw4w9WgXcQ.png' });
    expect(detectLinks('a https://youtu.be/dQw4w9WgXcQ b https://a.example/x c https://a.example/i.gif')).toEqual([
      {
        kind: 'video',
        url: 'https://youtu.be/dQw4w9WgXcQ',
        embed: {
          provider: 'youtube',
          id: 'dQw4w9WgXcQ',
          embedUrl: 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?rel=0',
          watchUrl: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ',
        },
      },
      { kind: 'site', url: 'https://a.example/x' },
      { kind: 'image', url: 'https://a.example/i.gif' },
    ]);
  });
});
