import { render, screen } from '@testing-library/react';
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
});
