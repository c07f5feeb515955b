import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';

import { Composer } from './Composer';

function Harness({ onSend }: { onSend: () => void }) {
  const [draft, setDraft] = useState('hello');
  return (
    <Composer draft={draft} onDraftChange={setDraft} placeholder="Message Bob…" disabled={false} canSend onSend={onSend} />
  );
}

describe('Composer keys', () => {
  it.each([
    ['Enter', { key: 'Enter' }, 1],
    ['Shift+Enter', { key: 'Enter', shiftKey: true }, 0],
    ['Enter while an input method composes', { key: 'Enter', isComposing: true }, 0],
    ['Enter with key code 229', { key: 'Enter', keyCode: 229 }, 0],
    ['another key', { key: 'a' }, 0],
  ])('%s', (_name, init, sends) => {
    const onSend = vi.fn();
    render(<Harness onSend={onSend} />);
    const box = screen.getByRole('textbox', { name: 'Message composer' });
    const notCancelled = fireEvent.keyDown(box, init);
    expect(onSend).toHaveBeenCalledTimes(sends);
    expect(notCancelled).toBe(sends === 0);
  });

  it('"Send" is disabled for a blank draft', () => {
    render(<Composer draft="   " onDraftChange={vi.fn()} placeholder="" disabled={false} canSend onSend={vi.fn()} />);
    expect((screen.getByRole<HTMLButtonElement>('button', { name: 'Send' })).disabled).toBe(true);
  });
});
