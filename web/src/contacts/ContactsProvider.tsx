// Hands the signed-in session's contacts store down to the buddy list.
import type { ReactNode } from 'react';

import { ContactsContext } from './contactsContext';
import type { ContactsStore } from './contactsStore';

export function ContactsProvider({ store, children }: { store: ContactsStore; children?: ReactNode }) {
  return <ContactsContext.Provider value={store}>{children}</ContactsContext.Provider>;
}
