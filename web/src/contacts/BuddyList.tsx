// The left sidebar: own status, add by user name, contact requests, groups and friends.
import { memo } from 'react';

import { type ConversationSelection, isSelectedDirect, isSelectedGroup } from '../chat/conversationSelection';
import { useAuth } from '../auth';
import { useChatField } from '../chat';
import type { Contact, Conversation, PeerPresenceStatus, PresenceStatus } from '../contract/serverContract';
import { PRESENCE_COLORS, PRESENCE_LABELS } from '../theme/presence';
import { useStoreField } from '../lib/useStoreField';
import { AddByUsername } from './AddByUsername';
import { useContactsStore } from './contactsContext';
import { NewGroupDialog } from './NewGroupDialog';

export interface BuddyListProps {
  ownStatus: PresenceStatus;
  selection: ConversationSelection;
  peerPresence: PeerPresenceMap;
  onSelect: (selection: ConversationSelection) => void;
  /** Creates a group on the server and locally (the groups feature); without it there is no "New group". */
  createGroupChat?: ((title: string, memberUserIds: readonly string[]) => Promise<Conversation | null>) | undefined;
}

export type PeerPresenceMap = Readonly<Record<string, PeerPresenceStatus>>;

/** A user without an entry is offline. */
export const presenceOf = (presence: PeerPresenceMap, userId: string): PeerPresenceStatus =>
  Object.hasOwn(presence, userId) ? (presence[userId] ?? 'offline') : 'offline';

export function peerPresenceColor(status: PeerPresenceStatus): string {
  return status === 'available' || status === 'away' || status === 'busy'
    ? PRESENCE_COLORS[status]
    : PRESENCE_COLORS.invisible;
}

function friendSecondLine(friend: Contact, presence: PeerPresenceStatus): string {
  if (presence === 'offline' || presence === 'invisible') {
    return friend.statusMessage ? friend.statusMessage : `@${friend.username}`;
  }
  return presence;
}

const memberCountText = (count: number) => `${String(count)} member${count === 1 ? '' : 's'}`;

const rowStyle = (selected: boolean) =>
  selected ? { background: 'color-mix(in srgb, var(--tessarin-brand) 14%, transparent)' } : undefined;

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section aria-label={title} className="mb-3">
      <h3 className="px-1 pb-1 text-[0.7rem] font-semibold uppercase tracking-wide text-[var(--tessarin-fg-muted)]">
        {title}
      </h3>
      <ul className="flex flex-col gap-0.5">{children}</ul>
    </section>
  );
}

/** Drawn again when its props, the contacts or the chat's groups change, not on every arriving line. */
export const BuddyList = memo(function BuddyList({ ownStatus, selection, peerPresence, onSelect, createGroupChat }: BuddyListProps) {
  const { session } = useAuth();
  const groups = useChatField((snapshot) => snapshot.groups);
  const store = useContactsStore();
  // each field read on its own, so that a key typed into "Add by username" draws the form alone
  const contacts = useStoreField(store, (snapshot) => snapshot.contacts);
  const error = useStoreField(store, (snapshot) => snapshot.error);
  const busy = useStoreField(store, (snapshot) => snapshot.busy);
  const newGroupOpen = useStoreField(store, (snapshot) => snapshot.newGroupOpen);
  const creating = useStoreField(store, (snapshot) => snapshot.creating);
  const newGroupError = useStoreField(store, (snapshot) => snapshot.newGroupError);

  const answer = (requestId: string | undefined, accept: boolean) => {
    void store.answer(requestId, accept);
  };

  const createGroup = async (title: string, memberUserIds: string[]) => {
    if (!createGroupChat) return;
    const made = await store.createGroup(createGroupChat, title, memberUserIds);
    if (made !== null) onSelect({ kind: 'group', conversationId: made.id, title: made.title ?? title });
  };

  const friends = contacts.filter((c) => c.contactStatus === 'accepted');
  const incoming = contacts.filter((c) => c.contactStatus === 'pending_incoming');
  const outgoing = contacts.filter((c) => c.contactStatus === 'pending_outgoing');
  const ownName = session?.displayName ? session.displayName : 'You';

  return (
    <aside
      aria-label="Buddy list"
      className="flex w-[18rem] shrink-0 flex-col border-r border-[var(--tessarin-border)] bg-[var(--tessarin-bg-sidebar)]"
    >
      <div className="px-3 pt-3 text-[0.7rem] font-semibold uppercase tracking-wide text-[var(--tessarin-fg-muted)]">
        Buddy list
      </div>
      <div className="flex items-center gap-2 px-3 py-2">
        <span className="tessarin-status-dot" style={{ background: PRESENCE_COLORS[ownStatus] }} />
        <div className="min-w-0">
          <div className="truncate text-sm font-semibold">{ownName}</div>
          <div className="text-xs text-[var(--tessarin-fg-muted)]">{PRESENCE_LABELS[ownStatus]}</div>
        </div>
      </div>
      <AddByUsername store={store} />
      {createGroupChat && (
        <div className="px-3 pt-2">
          <button
            type="button"
            onClick={store.openNewGroup}
            className="w-full rounded border border-[var(--tessarin-border)] px-3 py-1 text-sm"
          >
            New group
          </button>
        </div>
      )}
      {error !== null && (
        <p role="alert" className="px-3 pt-2 text-xs text-[var(--tessarin-status-busy)]">
          {error}
        </p>
      )}
      <div className="mt-2 flex-1 overflow-y-auto px-2 pb-3">
        {incoming.length > 0 && (
          <Section title={`Incoming (${String(incoming.length)})`}>
            {incoming.map((request) => (
              <li key={request.userId} className="flex items-center gap-1 rounded px-1 py-1 text-sm">
                <span className="min-w-0 flex-1 truncate">
                  {request.displayName} @{request.username}
                </span>
                <button
                  type="button"
                  disabled={busy || request.requestId === undefined}
                  onClick={() => {
                    answer(request.requestId, true);
                  }}
                  className="rounded px-2 py-0.5 text-xs text-white disabled:opacity-50"
                  style={{ background: 'var(--tessarin-status-available)' }}
                >
                  Accept
                </button>
                <button
                  type="button"
                  disabled={busy || request.requestId === undefined}
                  onClick={() => {
                    answer(request.requestId, false);
                  }}
                  className="rounded border border-[var(--tessarin-border)] px-2 py-0.5 text-xs disabled:opacity-50"
                >
                  Decline
                </button>
              </li>
            ))}
          </Section>
        )}
        {outgoing.length > 0 && (
          <Section title={`Outgoing (${String(outgoing.length)})`}>
            {outgoing.map((request) => (
              <li key={request.userId} className="px-1 py-1 text-sm text-[var(--tessarin-fg-muted)]">
                {request.displayName} Pending…
              </li>
            ))}
          </Section>
        )}
        <Section title={`Groups (${String(groups.length)})`}>
          {groups.length === 0 ? (
            <li className="px-1 text-xs text-[var(--tessarin-fg-muted)]">No groups yet — create one above.</li>
          ) : (
            groups.map((group) => {
              const title = group.title || 'Group';
              return (
                <li key={group.id}>
                  <button
                    type="button"
                    aria-current={isSelectedGroup(selection, group.id) ? 'true' : undefined}
                    style={rowStyle(isSelectedGroup(selection, group.id))}
                    onClick={() => {
                      onSelect({ kind: 'group', conversationId: group.id, title });
                    }}
                    className="flex w-full items-center gap-2 rounded px-1 py-1 text-left text-sm"
                  >
                    <span
                      aria-hidden="true"
                      className="flex h-6 w-6 items-center justify-center rounded text-xs font-bold text-white"
                      style={{ background: 'var(--tessarin-brand)' }}
                    >
                      G
                    </span>
                    <span className="min-w-0 flex-1">
                      <span className="block truncate">{title}</span>
                      <span className="block text-xs text-[var(--tessarin-fg-muted)]">
                        {memberCountText(group.members?.length ?? 0)}
                      </span>
                    </span>
                  </button>
                </li>
              );
            })
          )}
        </Section>
        <Section title={`Friends (${String(friends.length)})`}>
          {friends.length === 0 ? (
            <li className="px-1 text-xs text-[var(--tessarin-fg-muted)]">No contacts yet — add a username above.</li>
          ) : (
            friends.map((friend) => {
              const presence = presenceOf(peerPresence, friend.userId);
              const selected = isSelectedDirect(selection, friend.userId);
              return (
                <li key={friend.userId}>
                  <button
                    type="button"
                    aria-current={selected ? 'true' : undefined}
                    style={rowStyle(selected)}
                    onClick={() => {
                      onSelect({
                        kind: 'direct',
                        userId: friend.userId,
                        conversationId: friend.conversationId ?? null,
                        displayName: friend.displayName,
                      });
                    }}
                    className="flex w-full items-center gap-2 rounded px-1 py-1 text-left text-sm"
                  >
                    <span className="tessarin-status-dot" style={{ background: peerPresenceColor(presence) }} />
                    <span className="min-w-0 flex-1">
                      <span className="block truncate">{friend.displayName}</span>
                      <span className="block truncate text-xs text-[var(--tessarin-fg-muted)]">
                        {friendSecondLine(friend, presence)}
                      </span>
                    </span>
                  </button>
                </li>
              );
            })
          )}
        </Section>
      </div>
      <NewGroupDialog
        open={newGroupOpen}
        contacts={contacts}
        busy={creating}
        error={newGroupError}
        onClose={store.closeNewGroup}
        onCreate={(title, ids) => void createGroup(title, ids)}
      />
    </aside>
  );
});
