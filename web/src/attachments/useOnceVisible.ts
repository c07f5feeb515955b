// Whether an element has been on screen at least once. Images and previews load only once a
// person can see them: a long conversation mounts lines around the visible ones too, and those
// must not download anything yet. Without an IntersectionObserver everything counts as seen.
import { type RefObject, useEffect, useState } from 'react';

export function useOnceVisible(ref: RefObject<Element | null>): boolean {
  const [seen, setSeen] = useState(() => typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const element = ref.current;
    if (seen || element === null) return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) {
        observer.disconnect();
        setSeen(true);
      }
    });
    observer.observe(element);
    return () => {
      observer.disconnect();
    };
  }, [ref, seen]);
  return seen;
}
