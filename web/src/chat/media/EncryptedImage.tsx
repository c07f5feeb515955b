// An image sent in a message: the encrypted blob is downloaded, decrypted in the page with the
// key and nonce of its descriptor, and shown from an object address of one of the four image
// types (never any other type a peer names).
import { useCallback, useEffect, useRef, useState } from 'react';

import { decryptFileBytes, type LoadView, sendableImageType, useLoadWhenSeen } from '../../attachments';
import { downloadMessageMedia } from '../../api';
import { useAuth } from '../../auth';
import { IMAGE_PLACEHOLDER } from '../../e2ee/sealing';
import type { MediaDescriptor } from '../chatTypes';
import { ImageButton } from './ImageButton';

type Loaded = { phase: 'loading' } | { phase: 'failed'; reason: string } | { phase: 'shown'; src: string };

export const UNSUPPORTED_IMAGE_TYPE = 'unsupported image type';
export const DAMAGED_DESCRIPTOR = 'the attachment reference is incomplete';

const reasonOf = (reason: unknown): string =>
  reason instanceof Error ? reason.message : typeof reason === 'string' ? reason : String(reason);

/** What a received descriptor must hold before anything is downloaded. */
function readableDescriptor(media: MediaDescriptor): { blobId: string; fileKey: string; fileNonce: string } | null {
  const { blobId, fileKey, fileNonce } = media as unknown as Partial<Record<string, unknown>>;
  if (typeof blobId !== 'string' || typeof fileKey !== 'string' || typeof fileNonce !== 'string') return null;
  return { blobId, fileKey, fileNonce };
}

export function EncryptedImage({ media, caption }: { media: MediaDescriptor; caption: string }) {
  // eslint-disable-next-line @typescript-eslint/unbound-method -- the session's functions are bound to their store
  const { apiBaseUrl, getAccessToken } = useAuth();
  const [loaded, setLoaded] = useState<Loaded>({ phase: 'loading' });
  const frame = useRef<HTMLDivElement>(null);
  const tokenSource = useRef(getAccessToken);
  useEffect(() => {
    tokenSource.current = getAccessToken;
  }, [getAccessToken]);
  // The same attachment arrives in new line objects (status changes); it is loaded once.
  const mime: unknown = media.mime;
  const descriptor = readableDescriptor(media);
  const { blobId, fileKey, fileNonce } = descriptor ?? {};

  const load = useCallback(
    async (view: LoadView) => {
      setLoaded({ phase: 'loading' });
      try {
        const type = typeof mime === 'string' ? sendableImageType(mime) : null;
        if (type === null) throw new Error(UNSUPPORTED_IMAGE_TYPE);
        if (blobId === undefined || fileKey === undefined || fileNonce === undefined) throw new Error(DAMAGED_DESCRIPTOR);
        const token = await tokenSource.current();
        if (token === null) throw new Error('Not signed in');
        const { ciphertext } = await downloadMessageMedia(apiBaseUrl, token, blobId);
        const plain = await decryptFileBytes({
          ciphertext: new Uint8Array(ciphertext),
          fileKeyB64: fileKey,
          fileNonceB64: fileNonce,
        });
        if (!view.current()) return;
        setLoaded({ phase: 'shown', src: view.objectUrl(plain, type) });
      } catch (reason) {
        if (view.current()) setLoaded({ phase: 'failed', reason: reasonOf(reason) });
      }
    },
    [mime, blobId, fileKey, fileNonce, apiBaseUrl],
  );
  useLoadWhenSeen(frame, load);

  const text = caption.trim() === '' || caption === IMAGE_PLACEHOLDER ? '' : caption;
  return (
    <div ref={frame}>
      {loaded.phase === 'loading' && <p className="text-xs text-[var(--tessarin-fg-muted)]">Decrypting image…</p>}
      {loaded.phase === 'failed' && (
        <p className="text-xs" style={{ color: 'var(--tessarin-status-busy)' }}>
          Couldn’t load image: {loaded.reason}
        </p>
      )}
      {loaded.phase === 'shown' && <ImageButton src={loaded.src} alt={text || 'Image'} lightboxAlt={text || 'Image'} />}
      {text !== '' && (
        <div dir="auto" className="mt-1 whitespace-pre-wrap [overflow-wrap:anywhere]" style={{ unicodeBidi: 'isolate' }}>
          {text}
        </div>
      )}
    </div>
  );
}
