// The scrolling list of a conversation's lines. Long conversations render only the lines in
// and near the visible area (measured heights, an estimate for the rest); the list follows
// the newest line whenever the line count or the conversation changes, and keeps it in view
// while the person is at the bottom. Any scroll upwards leaves the bottom at once, so that a
// render during a quick flick (a line's height measured, a new viewport) never pulls it back.
import { type ReactNode, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';

export const WINDOWING_THRESHOLD = 200;
const ESTIMATED_HEIGHT = 64;
const OVERSCAN_PX = 800;
const FALLBACK_VIEWPORT = 800;
// How near the end a scroll position still counts as the bottom (fractional positions).
const BOTTOM_SLACK_PX = 2;

export interface MessageListProps<T extends { id: string }> {
  items: readonly T[];
  /** Changes when another conversation is shown. */
  conversationKey: string;
  renderItem: (item: T) => ReactNode;
}

interface Range {
  first: number;
  last: number;
  top: number;
  bottom: number;
}

function visibleRange(
  ids: readonly string[],
  heights: ReadonlyMap<string, number>,
  scrollTop: number,
  viewport: number,
): Range {
  const from = Math.max(0, scrollTop - OVERSCAN_PX);
  const to = scrollTop + viewport + OVERSCAN_PX;
  let offset = 0;
  let first = -1;
  let last = ids.length - 1;
  let top = 0;
  for (let i = 0; i < ids.length; i++) {
    const height = heights.get(ids[i] ?? '') ?? ESTIMATED_HEIGHT;
    if (first < 0 && offset + height >= from) {
      first = i;
      top = offset;
    }
    offset += height;
    if (first >= 0 && offset >= to) {
      last = i;
      break;
    }
  }
  if (first < 0) first = Math.max(0, ids.length - 1);
  let bottom = 0;
  for (let i = last + 1; i < ids.length; i++) bottom += heights.get(ids[i] ?? '') ?? ESTIMATED_HEIGHT;
  return { first, last, top, bottom };
}

export function MessageList<T extends { id: string }>({ items, conversationKey, renderItem }: MessageListProps<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const followBottom = useRef(true);
  // The scroll position last seen or set, to tell a scroll upwards from one downwards.
  const lastTop = useRef(0);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(FALLBACK_VIEWPORT);
  const [, setMeasured] = useState(0);
  const windowed = items.length > WINDOWING_THRESHOLD;

  useEffect(() => {
    heights.current.clear();
  }, [conversationKey]);

  const toBottom = useCallback(() => {
    const element = scroller.current;
    if (!element) return;
    element.scrollTop = element.scrollHeight;
    lastTop.current = element.scrollTop;
  }, []);

  // A new line or another conversation: show the newest line.
  useLayoutEffect(() => {
    followBottom.current = true;
    toBottom();
  }, [items.length, conversationKey, toBottom]);

  // After every render of a windowed list: record the heights drawn, keep the bottom in view.
  // State changes only when a height or the viewport really changed, so this settles.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- runs after every render on purpose
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    if (element.clientHeight > 0 && element.clientHeight !== viewport) setViewport(element.clientHeight);
    if (!windowed) return;
    let changed = false;
    for (const row of element.querySelectorAll<HTMLElement>('[data-row-id]')) {
      const id = row.dataset.rowId ?? '';
      const height = row.offsetHeight;
      if (height > 0 && heights.current.get(id) !== height) {
        heights.current.set(id, height);
        changed = true;
      }
    }
    if (changed) setMeasured((n) => n + 1);
    if (followBottom.current) toBottom();
  });

  useEffect(() => {
    const onResize = () => {
      const element = scroller.current;
      if (element && element.clientHeight > 0) setViewport(element.clientHeight);
    };
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
    };
  }, []);

  const onScroll = () => {
    const element = scroller.current;
    if (!element) return;
    const top = element.scrollTop;
    // At the end it follows (also when the content shrank under it); anywhere else, a move upwards
    // means the person scrolls back, and a move downwards keeps what it was.
    if (element.scrollHeight - top - element.clientHeight <= BOTTOM_SLACK_PX) followBottom.current = true;
    else if (top < lastTop.current) followBottom.current = false;
    lastTop.current = top;
    if (windowed) setScrollTop(top);
  };

  let shown: readonly T[] = items;
  let range: Range | null = null;
  if (windowed) {
    range = followBottom.current
      ? bottomRange(items, heights.current, viewport)
      : visibleRange(
          items.map((item) => item.id),
          heights.current,
          scrollTop,
          viewport,
        );
    shown = items.slice(range.first, range.last + 1);
  }

  return (
    // Contained (its size is its place in the pane, never its lines): a line added or changed
    // inside repaints the list, not the whole window.
    <div ref={scroller} onScroll={onScroll} className="flex-1 overflow-y-auto px-4 py-3 [contain:strict]" aria-label="Messages" role="log">
      {range !== null && <div aria-hidden="true" style={{ height: range.top }} />}
      {shown.map((item) => (
        <div key={item.id} data-row-id={item.id} className="py-1">
          {renderItem(item)}
        </div>
      ))}
      {range !== null && <div aria-hidden="true" style={{ height: range.bottom }} />}
    </div>
  );
}

// The lines that fill the viewport (and the overscan) counted back from the newest one.
function bottomRange(items: readonly { id: string }[], heights: ReadonlyMap<string, number>, viewport: number): Range {
  let first = items.length;
  let covered = 0;
  while (first > 0 && covered < viewport + OVERSCAN_PX) {
    first -= 1;
    covered += heights.get(items[first]?.id ?? '') ?? ESTIMATED_HEIGHT;
  }
  let top = 0;
  for (let i = 0; i < first; i++) top += heights.get(items[i]?.id ?? '') ?? ESTIMATED_HEIGHT;
  return { first, last: items.length - 1, top, bottom: 0 };
}
