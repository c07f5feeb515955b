// The page-wide cache of link previews: normalised URL to the pending or finished lookup, at
// most 80 entries in insertion order (a hit keeps its place). A failed lookup stays cached as
// null, so it is not asked for again while the page lives. Previews are kept in memory only.
import { type LinkPreview, unfurlUrl } from '../native';
import { parseWebUrl } from './urlDetection';

export type { LinkPreview };

export const PREVIEW_CACHE_CAPACITY = 80;

export type PreviewLookup = (url: string) => Promise<LinkPreview>;

const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

function readPreview(answer: unknown): LinkPreview | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const record = answer as Record<string, unknown>;
  if (typeof record.url !== 'string') return null;
  return {
    url: record.url,
    title: textOrNull(record.title),
    description: textOrNull(record.description),
    imageUrl: textOrNull(record.imageUrl),
    siteName: textOrNull(record.siteName),
  };
}

export class PreviewCache {
  private readonly entries = new Map<string, Promise<LinkPreview | null>>();

  constructor(
    private readonly lookup: PreviewLookup = unfurlUrl,
    private readonly capacity: number = PREVIEW_CACHE_CAPACITY,
  ) {}

  /** A shared lookup yielding the preview, or null; a URL that is not http(s) is not cached. */
  unfurl(url: string): Promise<LinkPreview | null> {
    const key = parseWebUrl(url.trim())?.href;
    if (key === undefined) return Promise.resolve(null);
    const cached = this.entries.get(key);
    if (cached !== undefined) return cached;
    const pending = this.lookup(key).then(readPreview, () => null);
    if (this.entries.size >= this.capacity) {
      const oldest = this.entries.keys().next();
      if (oldest.done !== true) this.entries.delete(oldest.value);
    }
    this.entries.set(key, pending);
    return pending;
  }

  /** The cached keys, oldest first. */
  keys(): string[] {
    return [...this.entries.keys()];
  }
}

const pagePreviews = new PreviewCache();

export const unfurlCached = (url: string): Promise<LinkPreview | null> => pagePreviews.unfurl(url);
