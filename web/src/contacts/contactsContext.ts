// `useContactsStore`: the signed-in session's contacts store; it exists only inside `ContactsProvider`.
import { createContext, useContext } from 'react';

import type { ContactsStore } from './contactsStore';

export const ContactsContext = createContext<ContactsStore | null>(null);

export function useContactsStore(): ContactsStore {
  const store = useContext(ContactsContext);
  if (store === null) throw new Error('useContactsStore must be used within ContactsProvider');
  return store;
}
