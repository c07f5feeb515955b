// An image of the web named by a link, fetched through the native byte fetch and shown from an
// object address; anything that is not an image falls back to the link's card.
import { useEffect, useRef, useState } from 'react';

import { fetchRemoteBytes, LinkCard, objectUrlFor, remoteImageBlobType, revokeObjectUrl, useOnceVisible } from '../../attachments';
import { ImageButton } from './ImageButton';

type Loaded = { phase: 'loading' } | { phase: 'failed' } | { phase: 'shown'; src: string };

export function LinkedImage({ url }: { url: string }) {
  const [loaded, setLoaded] = useState<Loaded>({ phase: 'loading' });
  const placeholder = useRef<HTMLParagraphElement>(null);
  const seen = useOnceVisible(placeholder);

  useEffect(() => {
    if (!seen) return;
    const view = { shown: true };
    const shown = () => view.shown;
    let objectUrl: string | null = null;
    setLoaded({ phase: 'loading' });
    void (async () => {
      try {
        const remote = await fetchRemoteBytes(url);
        const type = remote.status >= 200 && remote.status <= 299 ? remoteImageBlobType(remote.contentType) : null;
        if (!shown()) return;
        if (type === null) {
          setLoaded({ phase: 'failed' });
          return;
        }
        objectUrl = objectUrlFor(remote.bytes, type);
        setLoaded({ phase: 'shown', src: objectUrl });
      } catch {
        if (shown()) setLoaded({ phase: 'failed' });
      }
    })();
    return () => {
      view.shown = false;
      revokeObjectUrl(objectUrl);
    };
  }, [url, seen]);

  if (loaded.phase === 'loading') return <p ref={placeholder} className="mt-2 text-xs text-[var(--tessarin-fg-muted)]">Loading image…</p>;
  if (loaded.phase === 'failed') return <LinkCard url={url} title="Image (open in browser)" />;
  return (
    <div className="mt-2">
      <ImageButton src={loaded.src} alt="Linked image" lightboxAlt="Linked image" />
    </div>
  );
}
