// An embedded player of a YouTube or Vimeo video in a 16:9 frame, with its title from the
// preview of the video's page and a button that opens that page in the browser.
import { useCallback, useRef, useState } from 'react';

import { openLinkQuietly } from './openLink';
import { unfurlCached } from './previewCache';
import { type LoadView, useLoadWhenSeen } from './useLoadWhenSeen';
import type { VideoEmbed } from './videoEmbed';

const PROVIDER_LABELS: Readonly<Record<VideoEmbed['provider'], string>> = { youtube: 'YouTube', vimeo: 'Vimeo' };

export const EMBED_PERMISSIONS =
  'accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share';

export function VideoEmbedCard({ embed }: { embed: VideoEmbed }) {
  const [title, setTitle] = useState<string | null>(null);
  const label = PROVIDER_LABELS[embed.provider];
  const card = useRef<HTMLDivElement>(null);

  const load = useCallback(
    async (view: LoadView) => {
      setTitle(null);
      const found = (await unfurlCached(embed.watchUrl))?.title;
      if (view.current() && typeof found === 'string' && found.trim() !== '') setTitle(found);
    },
    [embed.watchUrl],
  );
  useLoadWhenSeen(card, load);

  return (
    <div
      ref={card}
      className="rounded-panel mt-2 w-full max-w-md overflow-hidden border border-[var(--tessarin-border)] bg-[var(--tessarin-bg)]">
      <div className="relative w-full" style={{ paddingTop: '56.25%' }}>
        <iframe
          src={embed.embedUrl}
          title={title !== null ? `${label}: ${title}` : `${label} video`}
          loading="lazy"
          allow={EMBED_PERMISSIONS}
          allowFullScreen
          referrerPolicy="strict-origin-when-cross-origin"
          className="absolute inset-0 h-full w-full border-0"
        />
      </div>
      <div className="flex items-center gap-2 p-2">
        <div className="min-w-0 flex-1">
          <div className="text-[0.65rem] uppercase tracking-wide text-[var(--tessarin-fg-muted)]">{label}</div>
          <div className="truncate text-sm font-semibold">{title ?? 'Video'}</div>
        </div>
        <button
          type="button"
          onClick={() => {
            openLinkQuietly(embed.watchUrl);
          }}
          className="rounded border border-[var(--tessarin-border)] px-2 py-1 text-xs"
        >
          Open
        </button>
      </div>
    </div>
  );
}
