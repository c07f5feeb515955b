// The preview card of an ordinary site: title, description, site name and a thumbnail from the
// native link preview (through the page-wide cache). The whole card opens the link.
import { useCallback, useRef, useState } from 'react';

import { openLinkQuietly } from './openLink';
import { unfurlCached } from './previewCache';
import { previewThumbnailType } from './previewThumbnail';
import { fetchRemoteBytes } from './remoteFiles';
import { displayHost } from './urlDetection';
import { type LoadView, useLoadWhenSeen } from './useLoadWhenSeen';

export interface SitePreviewCardProps {
  url: string;
  title?: string | undefined;
}

interface CardText {
  title: string | null;
  description: string | null;
  siteName: string | null;
  loading: boolean;
}

const nonEmpty = (text: string | null | undefined): string | null =>
  text !== null && text !== undefined && text.trim() !== '' ? text : null;

export function SitePreviewCard({ url, title: hint }: SitePreviewCardProps) {
  const [text, setText] = useState<CardText>({ title: hint ?? null, description: null, siteName: null, loading: true });
  const [thumbnail, setThumbnail] = useState<string | null>(null);
  const card = useRef<HTMLButtonElement>(null);

  const load = useCallback(
    async (view: LoadView) => {
      setText({ title: hint ?? null, description: null, siteName: null, loading: true });
      setThumbnail(null);
      const preview = await unfurlCached(url);
      if (!view.current()) return;
      if (preview !== null) {
        setText({
          title: nonEmpty(preview.title) ?? hint ?? null,
          description: nonEmpty(preview.description),
          siteName: nonEmpty(preview.siteName),
          loading: true,
        });
        const imageUrl = nonEmpty(preview.imageUrl);
        if (imageUrl !== null) {
          try {
            const remote = await fetchRemoteBytes(imageUrl);
            const type = previewThumbnailType(remote);
            if (view.current() && type !== null) setThumbnail(view.objectUrl(remote.bytes, type));
          } catch {
            // no thumbnail then
          }
        }
      }
      if (view.current()) setText((current) => ({ ...current, loading: false }));
    },
    [url, hint],
  );
  useLoadWhenSeen(card, load);

  const host = displayHost(url);
  return (
    <button
      ref={card}
      type="button"
      title={url}
      onClick={() => {
        openLinkQuietly(url);
      }}
      className="rounded-panel mt-2 flex w-full max-w-md items-stretch gap-3 overflow-hidden border border-[var(--tessarin-border)] bg-[var(--tessarin-bg)] p-2 text-left text-[var(--tessarin-fg)]"
    >
      {thumbnail !== null && <img src={thumbnail} alt="" className="h-[5.5rem] w-[5.5rem] flex-none rounded object-cover" />}
      <span className="flex min-w-0 flex-1 flex-col gap-0.5">
        <span className="truncate text-[0.65rem] uppercase tracking-wide text-[var(--tessarin-fg-muted)]">
          {text.siteName ?? host}
        </span>
        <span className="line-clamp-2 text-sm font-semibold">{text.title ?? host}</span>
        {text.description !== null ? (
          <span className="line-clamp-2 text-xs text-[var(--tessarin-fg-muted)]">{text.description}</span>
        ) : text.loading ? (
          <span className="text-xs text-[var(--tessarin-fg-muted)]">Loading preview…</span>
        ) : (
          <span className="truncate text-xs text-[var(--tessarin-fg-muted)]">{url}</span>
        )}
        <span className="text-xs font-medium text-[var(--tessarin-brand)]">Open in browser</span>
      </span>
    </button>
  );
}
