import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { ChatContextValue, ConversationMessage } from './chatTypes';
import { INERT_CHAT } from './chatContext';
import type { ConversationSelection } from './conversationSelection';
import { ConversationView } from './ConversationView';

const PEER = '5f1c7c4e-2d7a-4b8e-9a51-0c8d3b7e6f12';
const CONVERSATION = '9a0b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d';

let chat: ChatContextValue;
let loadLocalHistory: ReturnType<typeof vi.fn<(conversationId: string) => Promise<number>>>;
let sendText: ReturnType<typeof vi.fn<ChatContextValue['sendText']>>;
let realtime: { connection: 'connecting' | 'open' | 'closed'; authenticated: boolean };

vi.mock('./chatContext', async (original) => ({
  ...(await original<typeof import('./chatContext')>()),
  useChat: () => chat,
  useChatOperations: () => chat,
}));
vi.mock('../realtime', () => ({ useRealtime: () => realtime }));
vi.mock('../auth', () => ({ useAuth: () => ({ session: { username: 'alice' } }) }));

const direct = (conversationId: string | null): ConversationSelection => ({
  kind: 'direct',
  userId: PEER,
  conversationId,
  displayName: 'Bob',
});

const line = (id: string, body: string, fields: Partial<ConversationMessage> = {}): ConversationMessage => ({
  id,
  clientMsgId: id,
  conversationId: CONVERSATION,
  direction: 'in',
  body,
  ts: 1_700_000_000_000,
  status: 'received',
  peerUserId: PEER,
  ...fields,
});

function show(selection: ConversationSelection, labels = new Map<string, string>()) {
  return render(<ConversationView selection={selection} statusColor="red" contactLabels={labels} />);
}

const composer = () => screen.getByRole<HTMLTextAreaElement>('textbox', { name: 'Message composer' });

beforeEach(() => {
  realtime = { connection: 'open', authenticated: true };
  loadLocalHistory = vi.fn(() => Promise.resolve(0));
  sendText = vi.fn(() => Promise.resolve(true));
  chat = { ...INERT_CHAT, loadLocalHistory, sendText };
});

describe('ConversationView', () => {
  it.each([
    ['no selection', null],
    ['a contact without a conversation', direct(null)],
  ])('shows the welcome screen for %s', (_name, selection) => {
    show(selection);
    expect(screen.getByText('Select a contact or group to open a conversation')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Welcome to Tessarin' })).toBeTruthy();
    expect(composer().placeholder).toBe('Select a contact or group…');
    expect(composer().disabled).toBe(true);
  });

  it('opens a direct conversation: header, history load, empty card', () => {
    show(direct(CONVERSATION), new Map([[PEER, 'Bob Builder']]));
    expect(screen.getByRole('heading', { name: 'Bob Builder' })).toBeTruthy();
    expect(screen.getByText('Direct chat · 9a0b1c2d…')).toBeTruthy();
    expect(screen.getByText('Live')).toBeTruthy();
    expect(loadLocalHistory).toHaveBeenCalledWith(CONVERSATION);
    expect(screen.getByText(/Say hello to/).textContent).toContain('Say hello to Bob Builder — text and emoji work.');
    expect(screen.getByText('Signed in as alice')).toBeTruthy();
    expect(composer().placeholder).toBe('Message Bob Builder…');
  });

  it('sends the draft as typed, clears it at once and puts it back when the send answers false', async () => {
    let answer: (sent: boolean) => void = () => undefined;
    sendText.mockImplementation(() => new Promise<boolean>((resolve) => (answer = resolve)));
    show(direct(CONVERSATION));
    fireEvent.change(composer(), { target: { value: '  hi there' } });
    fireEvent.keyDown(composer(), { key: 'Enter' });
    expect(sendText).toHaveBeenCalledWith({ conversationId: CONVERSATION, peerUserId: PEER, body: '  hi there' });
    expect(composer().value).toBe('');
    expect(composer().disabled).toBe(true);
    await act(async () => {
      answer(false);
      await Promise.resolve();
    });
    expect(composer().value).toBe('  hi there');
    fireEvent.change(composer(), { target: { value: '   ' } });
    fireEvent.keyDown(composer(), { key: 'Enter' });
    expect(sendText).toHaveBeenCalledOnce();
  });

  it.each([
    ['sent', true, true],
    ['given back', false, true],
    ['sent while the focus moved elsewhere', true, false],
  ])('the composer that sent a line has the focus back once the line is %s', async (_case, sent, stayed) => {
    let answer: (sent: boolean) => void = () => undefined;
    sendText.mockImplementation(() => new Promise<boolean>((resolve) => (answer = resolve)));
    show(direct(CONVERSATION));
    // another field of the window the person clicks into while the line is on its way
    const elsewhere = document.body.appendChild(document.createElement('input'));
    composer().focus();
    fireEvent.change(composer(), { target: { value: 'next line' } });
    fireEvent.keyDown(composer(), { key: 'Enter' });
    expect(document.activeElement).not.toBe(composer());
    if (!stayed) elsewhere.focus();
    await act(async () => {
      answer(sent);
      await Promise.resolve();
    });
    expect(document.activeElement).toBe(stayed ? composer() : elsewhere);
    elsewhere.remove();
  });

  it.each([
    ['connecting', false, 'Connecting…', 'Reconnecting…'],
    ['open', false, 'Authenticating…', 'Auth…'],
    ['closed', false, 'Offline — connect to send', 'Offline'],
  ] as const)('while %s and not authenticated says "%s" and does not send', (connection, authenticated, status, badge) => {
    realtime = { connection, authenticated };
    show(direct(CONVERSATION));
    expect(screen.getByText(status)).toBeTruthy();
    expect(screen.getByText(badge)).toBeTruthy();
    fireEvent.change(composer(), { target: { value: 'hello' } });
    fireEvent.keyDown(composer(), { key: 'Enter' });
    expect(sendText).not.toHaveBeenCalled();
  });

  it('shows the send error and every line as text in order', () => {
    chat.sendError = 'No access token';
    chat.messagesFor = () => [
      line('1', 'first'),
      line('2', '<b>second</b>', { direction: 'out', status: 'failed' }),
      line('3', '[message blocked — safety number changed]', { status: 'blocked', blocked: true }),
    ];
    show(direct(CONVERSATION));
    expect(screen.getByText('No access token')).toBeTruthy();
    const rows = screen.getAllByRole('article');
    expect(rows.map((row) => row.getAttribute('aria-label'))).toEqual(['Received message', 'Sent message', 'Received message']);
    expect(rows[1]?.textContent).toContain('<b>second</b>');
    expect(rows[1]?.textContent).toContain('Failed');
    expect(rows[2]?.textContent).toContain('Blocked');
  });
});
