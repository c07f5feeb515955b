// The image shown large over a dark backdrop; Escape, the backdrop or "Close" ends it, a click
// on the image does not.
import { createPortal } from 'react-dom';

import { useEscapeToClose } from '../useEscapeToClose';

export interface ImageLightboxProps {
  src: string;
  alt?: string;
  onClose: () => void;
}

export function ImageLightbox({ src, alt = 'Image', onClose }: ImageLightboxProps) {
  useEscapeToClose(onClose);

  return createPortal(
    <div
      role="dialog"
      aria-modal="true"
      aria-label="Image preview"
      className="fixed inset-0 z-50 flex flex-col items-center justify-center gap-3 p-4"
      style={{ background: 'rgba(0, 0, 0, 0.85)' }}
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <img src={src} alt={alt} className="max-h-[90vh] max-w-[90vw] object-contain" />
      <button
        type="button"
        onClick={onClose}
        className="rounded bg-white/90 px-3 py-1 text-sm font-medium text-black"
      >
        Close
      </button>
    </div>,
    document.body,
  );
}
