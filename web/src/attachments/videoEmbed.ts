// Embeddable players of the two video sites: the video id from a watch, short, embed or player
// address, the privacy-enhanced embed address and the video's page.
import { parseWebUrl } from './urlDetection';

export interface VideoEmbed {
  provider: 'youtube' | 'vimeo';
  id: string;
  embedUrl: string;
  watchUrl: string;
}

const YOUTUBE_HOSTS = new Set(['youtube.com', 'm.youtube.com', 'music.youtube.com', 'youtube-nocookie.com']);
const YOUTUBE_SHORT_HOST = 'youtu.be';
const YOUTUBE_PATH_ID = /^\/(?:embed|shorts|live|v)\/([A-Za-z0-9_-]{6,})/u;
const YOUTUBE_ID = /^[A-Za-z0-9_-]{6,20}$/u;
const VIMEO_HOST = 'vimeo.com';
const VIMEO_PLAYER_HOST = 'player.vimeo.com';
const VIMEO_PLAYER_ID = /^\/video\/(\d+)/u;
const DIGITS = /^\d+$/u;
const LONG_DIGITS = /^\d{6,}$/u;

function youtubeEmbed(rawId: string | undefined): VideoEmbed | null {
  const id = rawId?.trim() ?? '';
  if (!YOUTUBE_ID.test(id)) return null;
  return {
    provider: 'youtube',
    id,
    embedUrl: `https://www.youtube-nocookie.com/embed/${id}?rel=0`,
    watchUrl: `https://www.youtube.com/watch?v=${id}`,
  };
}

function vimeoEmbed(id: string | undefined): VideoEmbed | null {
  if (id === undefined || !DIGITS.test(id)) return null;
  return { provider: 'vimeo', id, embedUrl: `https://player.vimeo.com/video/${id}`, watchUrl: `https://vimeo.com/${id}` };
}

function vimeoMainId(pathname: string): string | undefined {
  const segments = pathname.split('/').filter((segment) => segment !== '');
  const first = segments[0];
  if (first === 'video') return segments[1];
  if (first === 'channels') return segments[2];
  if (first !== undefined && DIGITS.test(first)) return first;
  for (let index = segments.length - 1; index >= 0; index--) {
    const segment = segments[index] ?? '';
    if (LONG_DIGITS.test(segment)) return segment;
  }
  return undefined;
}

export function videoEmbedFor(url: string): VideoEmbed | null {
  const parsed = parseWebUrl(url.trim());
  if (parsed === null) return null;
  const host = parsed.hostname.toLowerCase().replace(/^www\./u, '');
  if (YOUTUBE_HOSTS.has(host)) {
    const v = parsed.searchParams.get('v');
    return youtubeEmbed(v !== null && v !== '' ? v : YOUTUBE_PATH_ID.exec(parsed.pathname)?.[1]);
  }
  if (host === YOUTUBE_SHORT_HOST) return youtubeEmbed(parsed.pathname.split('/')[1]);
  if (host === VIMEO_HOST) return vimeoEmbed(vimeoMainId(parsed.pathname));
  if (host === VIMEO_PLAYER_HOST) return vimeoEmbed(VIMEO_PLAYER_ID.exec(parsed.pathname)?.[1]);
  return null;
}
