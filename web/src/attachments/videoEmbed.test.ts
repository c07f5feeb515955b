import { describe, expect, it } from 'vitest';

import { videoEmbedFor } from './videoEmbed';

const youtube = (id: string) => ({
  provider: 'youtube',
  id,
  embedUrl: `https://www.youtube-nocookie.com/embed/${id}?rel=0`,
  watchUrl: `https://www.youtube.com/watch?v=${id}`,
});
const vimeo = (id: string) => ({
  provider: 'vimeo',
  id,
  embedUrl: `https://player.vimeo.com/video/${id}`,
  watchUrl: `https://vimeo.com/${id}`,
});

describe('videoEmbedFor', () => {
  it.each([
    ['a watch address', 'https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=3', youtube('dQw4w9WgXcQ')],
    ['a short link gives the same embed', 'https://youtu.be/dQw4w9WgXcQ?si=x', youtube('dQw4w9WgXcQ')],
    ['the mobile host, in capitals, with spaces', '  HTTPS://M.YOUTUBE.COM/watch?v=abcdef  ', youtube('abcdef')],
    ['the music host', 'https://music.youtube.com/watch?v=abc_def-12', youtube('abc_def-12')],
    ['the privacy-enhanced host', 'https://www.youtube-nocookie.com/embed/abcdefg', youtube('abcdefg')],
    ['shorts', 'https://youtube.com/shorts/abcdefgh', youtube('abcdefgh')],
    ['live', 'http://youtube.com/live/abcdefgh?feature=x', youtube('abcdefgh')],
    ['the old /v/ path', 'https://www.youtube.com/v/abcdefgh', youtube('abcdefgh')],
    ['a v of 5 characters', 'https://www.youtube.com/watch?v=abcde', null],
    ['a v of 21 characters', `https://www.youtube.com/watch?v=${'a'.repeat(21)}`, null],
    ['a path id of 5 characters', 'https://www.youtube.com/embed/abcde', null],
    ['a v with other characters', 'https://www.youtube.com/watch?v=abc%24def', null],
    ['a channel page', 'https://www.youtube.com/@someone', null],
    ['a look-alike host', 'https://notyoutube.com/watch?v=dQw4w9WgXcQ', null],
    ['another scheme', 'ftp://youtube.com/watch?v=dQw4w9WgXcQ', null],
    ['vimeo, first segment digits', 'https://vimeo.com/12345', vimeo('12345')],
    ['vimeo, last 6-digit segment', 'https://vimeo.com/someone/album/123456/x', vimeo('123456')],
    ['vimeo, a 5-digit last segment that is not first', 'https://vimeo.com/someone/12345', null],
    ['vimeo video path', 'https://www.vimeo.com/video/765', vimeo('765')],
    ['vimeo channel', 'https://vimeo.com/channels/staffpicks/7654321', vimeo('7654321')],
    ['vimeo channel with a name as id', 'https://vimeo.com/channels/staffpicks/about', null],
    ['vimeo player', 'https://player.vimeo.com/video/76979871?h=1', vimeo('76979871')],
    ['vimeo player without digits', 'https://player.vimeo.com/video/abc', null],
    ['another site', 'https://a.example/watch?v=dQw4w9WgXcQ', null],
    ['not a url', 'youtube.com/watch?v=dQw4w9WgXcQ', null],
  ])('%s', (_name, url, expected) => {
    expect(videoEmbedFor(url)).toEqual(expected);
  });
});
