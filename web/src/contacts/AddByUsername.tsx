// The "Add by username" field of the buddy list with its button: it holds the draft of the
// contacts store, so a key typed into it draws this form again and not the lists beside it.
import type { SyntheticEvent } from 'react';

import { useStoreField } from '../lib/useStoreField';
import type { ContactsStore } from './contactsStore';

export function AddByUsername({ store }: { store: ContactsStore }) {
  const draft = useStoreField(store, (snapshot) => snapshot.draft);
  const busy = useStoreField(store, (snapshot) => snapshot.busy);

  const onAdd = (event: SyntheticEvent) => {
    event.preventDefault();
    void store.add();
  };

  return (
    <form className="flex gap-1 px-3" onSubmit={onAdd}>
      <input
        aria-label="Add by username"
        placeholder="Add by username"
        disabled={busy}
        value={draft}
        onChange={(event) => {
          store.setDraft(event.target.value);
        }}
        className="tessarin-text-box min-w-0 flex-1 rounded border border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] px-2 py-1 text-sm"
      />
      <button
        type="submit"
        disabled={busy || draft.trim() === ''}
        className="rounded bg-[var(--tessarin-brand)] px-3 py-1 text-sm text-white disabled:opacity-50"
      >
        Add
      </button>
    </form>
  );
}
