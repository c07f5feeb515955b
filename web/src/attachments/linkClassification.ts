// What a detected link is: an image file, a video of one of the two video sites, or any other
// site.
import { detectUrls } from './urlDetection';
import { type VideoEmbed, videoEmbedFor } from './videoEmbed';

export type DetectedLink =
  | { kind: 'image'; url: string }
  | { kind: 'video'; url: string; embed: VideoEmbed }
  | { kind: 'site'; url: string };

const IMAGE_EXTENSION = '\\.(?:jpe?g|png|gif|webp|avif|bmp|jfif|svg)';
const PATH_ENDS_IN_IMAGE = new RegExp(`${IMAGE_EXTENSION}$`, 'iu');
const TEXT_HAS_IMAGE_EXTENSION = new RegExp(`${IMAGE_EXTENSION}(?:[?#]|$)`, 'iu');
const QUERY_NAMES_IMAGE_FORMAT = /[?&](?:format|fm|ext)=(?:jpe?g|png|gif|webp|bmp)\b/iu;

/** True when the URL parses and looks like an image file by its path or its query. */
export function isImageUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return (
    PATH_ENDS_IN_IMAGE.test(parsed.pathname) ||
    TEXT_HAS_IMAGE_EXTENSION.test(url) ||
    QUERY_NAMES_IMAGE_FORMAT.test(parsed.search)
  );
}

export function classifyLink(url: string): DetectedLink {
  if (isImageUrl(url)) return { kind: 'image', url };
  const embed = videoEmbedFor(url);
  return embed !== null ? { kind: 'video', url, embed } : { kind: 'site', url };
}

export function detectLinks(text: string): DetectedLink[] {
  return detectUrls(text).map((match) => classifyLink(match.url));
}
