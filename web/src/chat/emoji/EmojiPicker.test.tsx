import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { EmojiPicker } from './EmojiPicker';
import { RECENT_EMOJI_KEY } from './recentEmoji';

function renderPicker(options: { disabled?: boolean } = {}) {
  const onPick = vi.fn();
  const onClose = vi.fn();
  render(
    <div>
      <button type="button" data-emoji-toggle>
        <span>Emoji</span>
      </button>
      <p>outside</p>
      <EmojiPicker onPick={onPick} onClose={onClose} {...options} />
    </div>,
  );
  return { onPick, onClose, dialog: screen.getByRole('dialog', { name: 'Emoji picker' }) };
}

const activeTabId = () => screen.getByRole('tab', { selected: true }).id;

describe('EmojiPicker', () => {
  beforeEach(() => {
    localStorage.clear();
  });
  afterEach(() => {
    localStorage.clear();
  });

  it('opens on "smileys" without recent emoji, and "Recent" shows its empty text', () => {
    renderPicker();
    expect(activeTabId()).toBe('emoji-tab-smileys');
    expect(within(screen.getByRole('group', { name: 'Smileys' })).getAllByRole('button')).toHaveLength(113);
    expect(within(screen.getByRole('tablist', { name: 'Emoji categories' })).getAllByRole('tab')).toHaveLength(9);
    fireEvent.click(screen.getByRole('tab', { name: 'Recent' }));
    expect(screen.getByRole('group', { name: 'Recent emojis' }).textContent).toBe('No recent emojis yet — pick one below.');
  });

  it('opens on "Recent" with a stored list; a pick moves the emoji first, stores it and stays open', () => {
    localStorage.setItem(RECENT_EMOJI_KEY, JSON.stringify(['😀', '🎉', '👍']));
    const { onPick, onClose } = renderPicker();
    expect(activeTabId()).toBe('emoji-tab-recent');
    fireEvent.click(screen.getByRole('button', { name: '👍' }));
    expect(onPick).toHaveBeenCalledWith('👍');
    expect(onClose).not.toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem(RECENT_EMOJI_KEY) ?? '')).toEqual(['👍', '😀', '🎉']);
    const shown = within(screen.getByRole('group', { name: 'Recent emojis' })).getAllByRole('button');
    expect(shown.map((button) => button.getAttribute('title'))).toEqual(['👍', '😀', '🎉']);
  });

  it('disabled: every emoji button is disabled and nothing is picked', () => {
    const { onPick } = renderPicker({ disabled: true });
    const buttons = within(screen.getByRole('group', { name: 'Smileys' })).getAllByRole<HTMLButtonElement>('button');
    expect(buttons.every((button) => button.disabled)).toBe(true);
    fireEvent.click(buttons[0] as HTMLButtonElement);
    expect(onPick).not.toHaveBeenCalled();
    expect(localStorage.getItem(RECENT_EMOJI_KEY)).toBeNull();
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' }), 1],
    ['a press outside', () => fireEvent.mouseDown(screen.getByText('outside')), 1],
    ['a press inside the emoji toggle', () => fireEvent.mouseDown(screen.getByText('Emoji')), 0],
    ['a press inside the picker', () => fireEvent.mouseDown(screen.getByRole('tab', { name: 'Food' })), 0],
    ['another key', () => fireEvent.keyDown(window, { key: 'a' }), 0],
  ])('%s closes it %i time(s)', (_name, act, closes) => {
    const { onClose } = renderPicker();
    act();
    expect(onClose).toHaveBeenCalledTimes(closes);
  });
});
