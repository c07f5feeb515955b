// An image of the web named by a link, fetched through the native byte fetch and shown from an
// object address; anything that is not an image falls back to the link's card.
import { useCallback, useRef, useState } from 'react';

import { fetchRemoteBytes, LinkCard, type LoadView, remoteImageBlobType, useLoadWhenSeen } from '../../attachments';
import { ImageButton } from './ImageButton';

type Loaded = { phase: 'loading' } | { phase: 'failed' } | { phase: 'shown'; src: string };

export function LinkedImage({ url }: { url: string }) {
  const [loaded, setLoaded] = useState<Loaded>({ phase: 'loading' });
  const placeholder = useRef<HTMLParagraphElement>(null);

  const load = useCallback(
    async (view: LoadView) => {
      setLoaded({ phase: 'loading' });
      try {
        const remote = await fetchRemoteBytes(url);
        const type = remote.status >= 200 && remote.status <= 299 ? remoteImageBlobType(remote.contentType) : null;
        if (!view.current()) return;
        if (type === null) {
          setLoaded({ phase: 'failed' });
          return;
        }
        setLoaded({ phase: 'shown', src: view.objectUrl(remote.bytes, type) });
      } catch {
        if (view.current()) setLoaded({ phase: 'failed' });
      }
    },
    [url],
  );
  useLoadWhenSeen(placeholder, load);

  if (loaded.phase === 'loading') return <p ref={placeholder} className="mt-2 text-xs text-[var(--tessarin-fg-muted)]">Loading image…</p>;
  if (loaded.phase === 'failed') return <LinkCard url={url} title="Image (open in browser)" />;
  return (
    <div className="mt-2">
      <ImageButton src={loaded.src} alt="Linked image" lightboxAlt="Linked image" />
    </div>
  );
}
