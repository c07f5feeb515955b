import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { MessageBubble } from './MessageBubble';
import type { BubbleMessage } from './messageFormat';

const line = (fields: Partial<BubbleMessage>): BubbleMessage => ({
  id: 'm1',
  direction: 'in',
  body: 'hello',
  ts: Date.UTC(2026, 0, 2, 3, 4),
  ...fields,
});

describe('MessageBubble', () => {
  it.each([
    ['<img src=x onerror="window.__ran=1">'],
    ['<script>window.__ran=1</script><b>bold</b>'],
    ['javascript:alert(1)'],
    ['\u202Egnp.exe'],
  ])('shows %s as text and runs nothing', (body) => {
    const { container } = render(<MessageBubble message={line({ body })} />);
    expect(screen.getByText(body)).toBeTruthy();
    expect(container.querySelector('img, script, b, a')).toBeNull();
    expect((window as { __ran?: number }).__ran).toBeUndefined();
  });

  it.each([
    ['pending', 'Sending…'],
    ['sent', 'Sent'],
    ['failed', 'Failed'],
    ['blocked', 'Blocked'],
  ])('a %s line reads "%s"', (status, label) => {
    render(<MessageBubble message={line({ status, direction: 'out' })} />);
    expect(screen.getByRole('article', { name: 'Sent message' }).textContent).toContain(label);
  });

  it('draws three emoji large and emoji with a letter at normal size', () => {
    const { rerender } = render(<MessageBubble message={line({ body: '😀🎉👍' })} />);
    expect(screen.getByText('😀🎉👍').style.fontSize).toBe('1.75rem');
    rerender(<MessageBubble message={line({ body: '😀🎉👍a' })} />);
    expect(screen.getByText('😀🎉👍a').style.fontSize).toBe('');
  });
});
