// Work that starts only once an element has been on screen (see useOnceVisible) and whose late
// answers are dropped: when the inputs of the load change or the element goes, the running load's
// view stops being current and every object address it made is revoked.
import { type RefObject, useEffect } from 'react';

import { objectUrlFor, revokeObjectUrl } from './objectUrls';
import { useOnceVisible } from './useOnceVisible';

export interface LoadView {
  /** Whether the view this load runs for is still shown with the same inputs. */
  current: () => boolean;
  /** An object address for the bytes as a blob of `type`, revoked when the view goes. */
  objectUrl: (bytes: Uint8Array, type: string) => string;
}

/**
 * Runs `load` once `element` has been seen, and again each time `load` changes: callers build it
 * with useCallback over the inputs it reads. What `load` does before its first await runs at once.
 */
export function useLoadWhenSeen(element: RefObject<Element | null>, load: (view: LoadView) => Promise<void>): void {
  const seen = useOnceVisible(element);
  useEffect(() => {
    if (!seen) return;
    let current = true;
    const made: string[] = [];
    void load({
      current: () => current,
      objectUrl: (bytes, type) => {
        const url = objectUrlFor(bytes, type);
        made.push(url);
        return url;
      },
    });
    return () => {
      current = false;
      for (const url of made) revokeObjectUrl(url);
    };
  }, [load, seen]);
}
