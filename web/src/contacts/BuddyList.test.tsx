import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { Contact } from '../contract/serverContract';
import { BuddyList, type BuddyListProps } from './BuddyList';
import { ContactsProvider } from './ContactsProvider';
import { type ContactsApi, ContactsStore } from './contactsStore';

const auth = {
  session: { userId: 'me', displayName: 'Me Myself', username: 'me' },
  apiBaseUrl: 'http://server',
  getAccessToken: () => Promise.resolve('token'),
};
const chatListeners = new Set<() => void>();
const chat = {
  groups: [] as { id: string; title: string; members?: { userId: string }[] }[],
  refreshGroups: () => Promise.resolve(true),
  profileRefreshNonce: 0,
};
/** The conversation store as the contacts store follows it: a profile change bumps the counter. */
const chatStore = {
  getSnapshot: () => chat,
  subscribe: (listener: () => void) => {
    chatListeners.add(listener);
    return () => chatListeners.delete(listener);
  },
  refreshGroups: () => chat.refreshGroups(),
};
const authStore = { getSnapshot: () => auth, subscribe: () => () => undefined, getAccessToken: () => auth.getAccessToken() };

vi.mock('../auth/authContext', async (original) => ({
  ...(await original<typeof import('../auth/authContext')>()),
  useAuth: () => auth,
}));
vi.mock('../chat/chatContext', async (original) => ({
  ...(await original<typeof import('../chat/chatContext')>()),
  useChat: () => chat,
  useChatField: <Field,>(pick: (snapshot: typeof chat) => Field) => pick(chat),
}));

const api = {
  listContacts: vi.fn<ContactsApi['listContacts']>(),
  sendContactRequest: vi.fn<ContactsApi['sendContactRequest']>(),
  acceptContactRequest: vi.fn<ContactsApi['acceptContactRequest']>(),
  rejectContactRequest: vi.fn<ContactsApi['rejectContactRequest']>(),
};
const { listContacts, acceptContactRequest, sendContactRequest } = api;

const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

function contact(n: number, fields: Partial<Contact>): Contact {
  return { userId: uuid(n), username: `user${String(n)}`, displayName: `User ${String(n)}`, contactStatus: 'accepted', ...fields };
}

function renderList(props: Partial<BuddyListProps> = {}) {
  const onSelect = vi.fn();
  const store = new ContactsStore(authStore, chatStore, api);
  render(
    <ContactsProvider store={store}>
      <BuddyList ownStatus="available" selection={null} peerPresence={{}} onSelect={onSelect} {...props} />
    </ContactsProvider>,
  );
  act(() => {
    store.attach();
  });
  return { onSelect, store };
}

const profileChanged = () => {
  chat.profileRefreshNonce += 1;
  for (const listener of [...chatListeners]) listener();
};

const settle = () => act(async () => {
  await new Promise((resolve) => setTimeout(resolve, 0));
});

beforeEach(() => {
  vi.resetAllMocks();
  chat.groups = [];
  chatListeners.clear();
});

describe('BuddyList', () => {
  it('shows the empty sections and no request sections', async () => {
    listContacts.mockResolvedValue([]);
    renderList();
    await settle();
    expect(screen.getByText('Groups (0)')).toBeTruthy();
    expect(screen.getByText('No groups yet — create one above.')).toBeTruthy();
    expect(screen.getByText('Friends (0)')).toBeTruthy();
    expect(screen.getByText('No contacts yet — add a username above.')).toBeTruthy();
    expect(screen.queryByText(/^Incoming|^Outgoing/)).toBeNull();
    expect(screen.getByText('Me Myself')).toBeTruthy();
    expect(screen.getByText('Available')).toBeTruthy();
  });

  it('lists friends with their presence, requests and groups, and selects a friend', async () => {
    chat.groups = [
      { id: uuid(90), title: 'One', members: [{ userId: 'me' }] },
      { id: uuid(91), title: '' },
    ];
    listContacts.mockResolvedValue([
      contact(1, { statusMessage: 'gone fishing' }),
      contact(2, {}),
      contact(3, {}),
      contact(4, { contactStatus: 'pending_incoming' }),
      contact(5, { contactStatus: 'pending_outgoing' }),
      contact(6, { contactStatus: 'pending_incoming', requestId: uuid(66) }),
    ]);
    const { onSelect } = renderList({ peerPresence: { [uuid(3)]: 'busy', [uuid(2)]: 'invisible' } });
    await settle();
    const friends = within(screen.getByRole('region', { name: 'Friends (3)' }));
    expect(friends.getByRole('button', { name: 'User 1 gone fishing' })).toBeTruthy();
    expect(friends.getByRole('button', { name: 'User 2 @user2' })).toBeTruthy();
    fireEvent.click(friends.getByRole('button', { name: 'User 3 busy' }));
    expect(onSelect).toHaveBeenCalledWith({ kind: 'direct', userId: uuid(3), conversationId: null, displayName: 'User 3' });

    const incoming = within(screen.getByRole('region', { name: 'Incoming (2)' }));
    const [noId, withId] = incoming.getAllByRole('listitem');
    for (const name of ['Accept', 'Decline']) {
      expect(within(noId as HTMLElement).getByRole('button', { name })).toHaveProperty('disabled', true);
      expect(within(withId as HTMLElement).getByRole('button', { name })).toHaveProperty('disabled', false);
    }
    expect(screen.getByRole('region', { name: 'Outgoing (1)' }).textContent).toContain('User 5 Pending…');

    const groups = within(screen.getByRole('region', { name: 'Groups (2)' }));
    expect(groups.getByRole('button', { name: /One\s*1 member$/ })).toBeTruthy();
    expect(groups.getByRole('button', { name: /Group\s*0 members$/ })).toBeTruthy();
  });

  it('keeps an accepted request accepted when an older load answers last', async () => {
    const request = contact(7, { contactStatus: 'pending_incoming', requestId: uuid(77) });
    let answerFirst: (list: Contact[]) => void = () => undefined;
    listContacts.mockImplementationOnce(() => new Promise((resolve) => (answerFirst = resolve)));
    renderList();
    // A second load (for example a profile change) answers first, with the open request.
    listContacts.mockResolvedValueOnce([request]);
    act(profileChanged);
    await settle();
    acceptContactRequest.mockResolvedValue({});
    listContacts.mockResolvedValueOnce([{ ...request, contactStatus: 'accepted' }]);
    fireEvent.click(screen.getByRole('button', { name: 'Accept' }));
    await settle();
    expect(acceptContactRequest).toHaveBeenCalledWith('http://server', 'token', uuid(77));
    expect(screen.getByText('Friends (1)')).toBeTruthy();
    await act(async () => {
      answerFirst([request]);
      await Promise.resolve();
    });
    expect(screen.getByText('Friends (1)')).toBeTruthy();
    expect(screen.queryByText(/^Incoming/)).toBeNull();
  });

  it('sends a contact request with the trimmed user name and shows a failure', async () => {
    listContacts.mockResolvedValue([]);
    renderList();
    await settle();
    const input = screen.getByRole('textbox', { name: 'Add by username' });
    expect(screen.getByRole('button', { name: 'Add' })).toHaveProperty('disabled', true);
    sendContactRequest.mockResolvedValueOnce({});
    fireEvent.change(input, { target: { value: '  carol ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await settle();
    expect(sendContactRequest).toHaveBeenCalledWith('http://server', 'token', 'carol');
    expect((input as HTMLInputElement).value).toBe('');
    sendContactRequest.mockRejectedValueOnce(new Error('user not found'));
    fireEvent.change(input, { target: { value: 'nobody' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('user not found');
    expect((input as HTMLInputElement).value).toBe('nobody');
  });
});
