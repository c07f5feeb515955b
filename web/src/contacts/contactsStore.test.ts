import { describe, expect, it, vi } from 'vitest';

import type { Contact, Conversation } from '../contract/serverContract';
import { type ContactsApi, ContactsStore } from './contactsStore';

/** A store face over a plain object: `change` lays fields over it and tells the listeners. */
function source<T extends object>(initial: T) {
  let snapshot = initial;
  const listeners = new Set<() => void>();
  return {
    getSnapshot: () => snapshot,
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    change(fields: Partial<T>) {
      snapshot = { ...snapshot, ...fields };
      for (const listener of [...listeners]) listener();
    },
  };
}

const friend: Contact = { userId: 'f1', username: 'bob', displayName: 'Bob', contactStatus: 'accepted' };
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function setUp() {
  const session = { userId: 'me' };
  const auth = { ...source<{ session: object | null; apiBaseUrl: string }>({ session, apiBaseUrl: 'http://a' }), getAccessToken: () => Promise.resolve('token') };
  const chat = { ...source({ profileRefreshNonce: 0, unread: 0 }), refreshGroups: vi.fn(() => Promise.resolve(true)) };
  const api = {
    listContacts: vi.fn<ContactsApi['listContacts']>(() => Promise.resolve([friend])),
    sendContactRequest: vi.fn<ContactsApi['sendContactRequest']>(),
    acceptContactRequest: vi.fn<ContactsApi['acceptContactRequest']>(),
    rejectContactRequest: vi.fn<ContactsApi['rejectContactRequest']>(),
  };
  const store = new ContactsStore(auth, chat, api);
  return { store, auth, chat, api, session };
}

describe('the contacts store', () => {
  it('loads when attached and again when the account, the server or a profile changes', async () => {
    const { store, auth, chat, api, session } = setUp();
    store.attach();
    await settle();
    expect(store.getSnapshot().contacts).toEqual([friend]);
    expect(chat.refreshGroups).toHaveBeenCalledTimes(1);

    chat.change({ unread: 3 });
    auth.change({ session, apiBaseUrl: 'http://a' });
    await settle();
    expect(api.listContacts).toHaveBeenCalledTimes(1);

    chat.change({ profileRefreshNonce: 1 });
    auth.change({ apiBaseUrl: 'http://b' });
    auth.change({ session: { userId: 'me' } });
    await settle();
    // each load asks the server the account has when its token arrives
    expect(api.listContacts.mock.calls.map(([base]) => base)).toEqual(['http://a', 'http://b', 'http://b', 'http://b']);

    auth.change({ session: null });
    await settle();
    expect(api.listContacts).toHaveBeenCalledTimes(4);
  });

  it('drops an answer that arrives after it was detached, and a load that failed shows its text', async () => {
    const { store, api } = setUp();
    let answer: (list: Contact[]) => void = () => undefined;
    api.listContacts.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    store.attach();
    store.detach();
    answer([friend]);
    await settle();
    expect(store.getSnapshot().contacts).toEqual([]);

    api.listContacts.mockRejectedValueOnce(new Error('offline'));
    store.attach();
    await settle();
    expect(store.getSnapshot().error).toBe('offline');
  });

  it('keeps a failed decline on screen after the load that follows it', async () => {
    const { store, api } = setUp();
    store.attach();
    await settle();
    api.rejectContactRequest.mockRejectedValueOnce(new Error('gone'));
    await store.answer('r1', false);
    expect(api.rejectContactRequest).toHaveBeenCalledWith('http://a', 'token', 'r1');
    expect(api.listContacts).toHaveBeenCalledTimes(2);
    expect(store.getSnapshot()).toMatchObject({ busy: false, error: 'gone' });
  });

  const made = { id: 'g1', title: 'Team' } as Conversation;
  it.each([
    ['made', () => Promise.resolve(made), made, { newGroupOpen: false, newGroupError: null }, 2],
    ['refused', () => Promise.resolve(null), null, { newGroupOpen: true, newGroupError: 'Failed to create group' }, 1],
    ['failed', () => Promise.reject(new Error('no server')), null, { newGroupOpen: true, newGroupError: 'no server' }, 1],
  ] as const)('a new group that is %s', async (_case, create, answer, dialog, loads) => {
    const { store, api } = setUp();
    store.attach();
    await settle();
    store.openNewGroup();
    expect(await store.createGroup(create, 'Team', ['f1'])).toBe(answer);
    await settle();
    expect(store.getSnapshot()).toMatchObject({ creating: false, ...dialog });
    expect(api.listContacts).toHaveBeenCalledTimes(loads);
  });
});
