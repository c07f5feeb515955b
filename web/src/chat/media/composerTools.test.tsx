import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { INERT_CHAT } from '../chatContext';
import type { ChatContextValue } from '../chatTypes';
import type { ConversationSelection } from '../conversationSelection';
import { ConversationView } from '../ConversationView';

const PEER = '5f1c7c4e-2d7a-4b8e-9a51-0c8d3b7e6f12';
const CONVERSATION = '9a0b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d';
const OTHER = '1a0b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d';

let chat: ChatContextValue;
let sendImage: ReturnType<typeof vi.fn<ChatContextValue['sendImage']>>;
let realtime: { connection: 'open'; authenticated: boolean };

vi.mock('../chatContext', async (original) => ({
  ...(await original<typeof import('../chatContext')>()),
  useChat: () => chat,
  useChatOperations: () => chat,
}));
vi.mock('../../realtime', () => ({ useRealtime: () => realtime }));
vi.mock('../../auth', () => ({ useAuth: () => ({ session: { username: 'alice' } }) }));

const direct = (conversationId: string): ConversationSelection => ({ kind: 'direct', userId: PEER, conversationId, displayName: 'Bob' });
const show = (selection: ConversationSelection) => (
  <ConversationView selection={selection} statusColor="red" contactLabels={new Map()} />
);
const composer = () => screen.getByLabelText<HTMLTextAreaElement>('Message composer');
const emojiButton = () => screen.getByLabelText<HTMLButtonElement>('Insert emoji');
// Plain selectors: role queries over the picker's 200 buttons are slow on a busy machine.
const picker = () => document.querySelector('[role=dialog][aria-label="Emoji picker"]');

beforeEach(() => {
  localStorage.clear();
  realtime = { connection: 'open', authenticated: true };
  sendImage = vi.fn(() => Promise.resolve(true));
  chat = { ...INERT_CHAT, sendImage };
});

describe('composer emoji', { timeout: 20_000 }, () => {
  it('the button toggles the picker; a press on it is not an outside press; a pick replaces the selection', async () => {
    render(show(direct(CONVERSATION)));
    fireEvent.change(composer(), { target: { value: 'helo' } });
    composer().setSelectionRange(2, 3);
    fireEvent.click(emojiButton());
    expect(picker()).not.toBeNull();
    expect(emojiButton().getAttribute('aria-pressed')).toBe('true');
    fireEvent.mouseDown(emojiButton());
    expect(picker()).not.toBeNull();
    fireEvent.click(screen.getByTitle('😀'));
    expect(composer().value).toBe('he😀o');
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(composer().selectionStart).toBe(4);
    expect(document.activeElement).toBe(composer());
    expect(picker()).not.toBeNull();
    fireEvent.click(emojiButton());
    expect(picker()).toBeNull();
  });

  it('closes on Escape, on a press outside, and when another conversation is shown', () => {
    const { rerender } = render(show(direct(CONVERSATION)));
    fireEvent.click(emojiButton());
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(picker()).toBeNull();
    fireEvent.click(emojiButton());
    fireEvent.mouseDown(document.body);
    expect(picker()).toBeNull();
    fireEvent.click(emojiButton());
    rerender(show(direct(OTHER)));
    expect(picker()).toBeNull();
  });
});

describe('composer attachments', { timeout: 20_000 }, () => {
  it('a chosen file is sent with the trimmed draft as caption, and the draft is cleared when it went', async () => {
    render(show(direct(CONVERSATION)));
    fireEvent.change(composer(), { target: { value: '  at the lake ' } });
    const input = document.querySelector<HTMLInputElement>('input[type=file]');
    expect(input?.accept).toBe('image/jpeg,image/png,image/webp,image/gif');
    const file = new File(['png'], 'lake.png', { type: 'image/png' });
    await act(async () => {
      fireEvent.change(input ?? document.body, { target: { files: [file] } });
      await Promise.resolve();
    });
    expect(sendImage).toHaveBeenCalledWith({ conversationId: CONVERSATION, peerUserId: PEER, file, mime: 'image/png', caption: 'at the lake' });
    expect(composer().value).toBe('');
  });

  it('keeps the draft when the image was not sent; the attach button waits for authentication', async () => {
    sendImage.mockResolvedValue(false);
    const { rerender } = render(show(direct(CONVERSATION)));
    fireEvent.change(composer(), { target: { value: 'caption' } });
    await act(async () => {
      fireEvent.change(document.querySelector('input[type=file]') ?? document.body, {
        target: { files: [new File(['x'], 'x.gif', { type: 'image/gif' })] },
      });
      await Promise.resolve();
    });
    expect(composer().value).toBe('caption');
    realtime = { connection: 'open', authenticated: false };
    rerender(show(direct(CONVERSATION)));
    expect(screen.getByLabelText<HTMLButtonElement>('Attach image').disabled).toBe(true);
  });
});
