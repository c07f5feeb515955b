// A shown image as a button that opens it large in the lightbox.
import { useState } from 'react';

import { ImageLightbox } from './ImageLightbox';

export interface ImageButtonProps {
  src: string;
  alt: string;
  lightboxAlt: string;
}

export function ImageButton({ src, alt, lightboxAlt }: ImageButtonProps) {
  const [large, setLarge] = useState(false);
  return (
    <>
      <button
        type="button"
        aria-label="View larger image"
        onClick={() => {
          setLarge(true);
        }}
        className="block overflow-hidden rounded"
      >
        <img src={src} alt={alt} className="max-h-[18rem] max-w-full object-contain" />
      </button>
      {large && (
        <ImageLightbox
          src={src}
          alt={lightboxAlt}
          onClose={() => {
            setLarge(false);
          }}
        />
      )}
    </>
  );
}
