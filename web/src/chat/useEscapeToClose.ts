// Escape anywhere in the window closes the piece that is open (the lightbox, the emoji picker).
import { type RefObject, useEffect, useRef } from 'react';

/**
 * Calls the newest `onClose` on Escape while mounted. Answers a ref that always holds the newest
 * `onClose`, for the piece's other ways of closing.
 */
export function useEscapeToClose(onClose: () => void): RefObject<() => void> {
  const closeRef = useRef(onClose);
  useEffect(() => {
    closeRef.current = onClose;
  }, [onClose]);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closeRef.current();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
    };
  }, []);
  return closeRef;
}
