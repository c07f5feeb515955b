import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { MessageBubble } from './MessageBubble';
import type { BubbleMessage } from './messageFormat';
import { MessageList, WINDOWING_THRESHOLD } from './MessageList';

const lines = (count: number): BubbleMessage[] =>
  Array.from({ length: count }, (_, i) => ({
    id: `m${String(i)}`,
    direction: i % 2 === 0 ? 'in' : 'out',
    body: `line ${String(i)}`,
    ts: 1_700_000_000_000 + i,
    status: 'sent',
  }));

function show(items: BubbleMessage[]) {
  render(<MessageList items={items} conversationKey="c1" renderItem={(m) => <MessageBubble message={m} />} />);
  return screen.getAllByRole('article');
}

describe('MessageList', () => {
  it('draws every line of a short conversation in order', () => {
    const rows = show(lines(50));
    expect(rows).toHaveLength(50);
    expect(rows[0]?.textContent).toContain('line 0');
    expect(rows[49]?.textContent).toContain('line 49');
  });

  it('draws only the newest lines of a long conversation', () => {
    const rows = show(lines(5000));
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(WINDOWING_THRESHOLD);
    expect(rows.at(-1)?.textContent).toContain('line 4999');
  });

  // The test DOM lays nothing out: the list gets a height, a content height and a position.
  function laidOut(list: HTMLElement, contentHeight: number, viewport: number) {
    let top = 0;
    Object.defineProperty(list, 'scrollHeight', { configurable: true, get: () => contentHeight });
    Object.defineProperty(list, 'clientHeight', { configurable: true, get: () => viewport });
    Object.defineProperty(list, 'scrollTop', {
      configurable: true,
      get: () => top,
      set: (value: number) => {
        top = Math.max(0, Math.min(value, contentHeight - viewport));
      },
    });
    return {
      scrollTo(value: number) {
        list.scrollTop = value;
        fireEvent.scroll(list);
      },
    };
  }

  it('in a long conversation a scroll up by a few pixels at the bottom stays where it went, and a new line shows the bottom again', () => {
    const count = 5000;
    const items = lines(count);
    const view = (shown: BubbleMessage[], label: string) => (
      <MessageList items={shown} conversationKey="c1" renderItem={(m) => <MessageBubble message={m} senderLabel={label} />} />
    );
    const { rerender } = render(view(items, 'a'));
    const list = screen.getByRole('log', { name: 'Messages' });
    const layout = laidOut(list, 20_000, 600);
    layout.scrollTo(20_000);
    expect(list.scrollTop).toBe(19_400);
    // the first steps of a wheel flick's smooth scroll, each followed by a render
    for (const [step, label] of [[19_390, 'b'], [19_370, 'c'], [19_330, 'd']] as const) {
      layout.scrollTo(step);
      rerender(view(items, label));
      expect(list.scrollTop).toBe(step);
    }
    // back at the bottom it follows again; a new line shows the bottom in any case
    layout.scrollTo(20_000);
    layout.scrollTo(19_000);
    rerender(view(lines(count + 1), 'e'));
    expect(list.scrollTop).toBe(19_400);
  });
});
