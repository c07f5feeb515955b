// The dialog that starts a new group: a title and the accepted friends to invite.
import { type SyntheticEvent, useEffect, useRef, useState } from 'react';

import type { Contact } from '../contract/serverContract';
import { ConfirmButtons, ModalFrame } from '../theme';

export interface NewGroupDialogProps {
  open: boolean;
  contacts: readonly Contact[];
  busy: boolean;
  error: string | null;
  onClose: () => void;
  onCreate: (title: string, memberUserIds: string[]) => void;
}

export function NewGroupDialog({ open, contacts, busy, error, onClose, onCreate }: NewGroupDialogProps) {
  const [title, setTitle] = useState('');
  const [selected, setSelected] = useState<string[]>([]);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (open) input.current?.focus();
  }, [open]);
  if (!open) return null;
  const friends = contacts.filter((contact) => contact.contactStatus === 'accepted');
  const canCreate = title.trim() !== '' && selected.length > 0 && !busy;
  const submit = (event: SyntheticEvent) => {
    event.preventDefault();
    if (canCreate) onCreate(title.trim(), selected);
  };
  const toggle = (userId: string) => {
    setSelected((held) => (held.includes(userId) ? held.filter((id) => id !== userId) : [...held, userId]));
  };
  return (
    <ModalFrame title="New group" onSubmit={submit}>
      <p className="mt-1 text-xs text-[var(--tessarin-fg-muted)]">
        You are owner. Invitees are auto-accepted for group crypto; others must confirm new members before SKDM.
      </p>
      <label className="mt-3 block text-sm">
        Title
        <input
          ref={input}
          placeholder="Friends"
          maxLength={128}
          disabled={busy}
          value={title}
          onChange={(event) => {
            setTitle(event.target.value);
          }}
          className="mt-1 block w-full rounded border border-[var(--tessarin-border)] bg-[var(--tessarin-bg)] px-2 py-1"
        />
      </label>
      <p className="mt-3 text-sm">{`Members (${String(selected.length)} selected)`}</p>
      {friends.length === 0 ? (
        <p className="mt-1 text-xs text-[var(--tessarin-fg-muted)]">Add friends first, then create a group.</p>
      ) : (
        <ul className="mt-1 max-h-48 overflow-y-auto rounded border border-[var(--tessarin-border)]">
          {friends.map((friend) => {
            const checked = selected.includes(friend.userId);
            return (
              <li
                key={friend.userId}
                style={checked ? { background: 'color-mix(in srgb, var(--tessarin-brand) 14%, transparent)' } : undefined}
              >
                <label className="flex items-center gap-2 px-2 py-1 text-sm">
                  <input
                    type="checkbox"
                    checked={checked}
                    onChange={() => {
                      toggle(friend.userId);
                    }}
                  />
                  {`${friend.displayName} @${friend.username}`}
                </label>
              </li>
            );
          })}
        </ul>
      )}
      {error !== null && (
        <p role="alert" className="mt-2 text-xs text-[var(--tessarin-status-busy)]">
          {error}
        </p>
      )}
      <ConfirmButtons
        size="dialog"
        busy={busy}
        cancelLabel="Cancel"
        onCancel={onClose}
        confirmLabel="Create group"
        busyLabel="Creating…"
        confirmDisabled={!canCreate}
      />
    </ModalFrame>
  );
}
