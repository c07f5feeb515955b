// The add-member bar of an open group: a friend picker, a user name or user id input, and the
// count of members waiting for the local user's confirmation.
import { type SyntheticEvent, useEffect, useState } from 'react';

import { listContacts } from '../api/contactsApi';
import { useAuth } from '../auth';
import type { Contact } from '../contract/serverContract';
import { parseAddMemberInput } from './groupDecisions';

export interface AddMemberBarProps {
  conversationId: string;
  authenticated: boolean;
  memberIds: readonly string[];
  pendingCount: number;
  addMember: (conversationId: string, who: { userId: string } | { username: string }) => Promise<boolean>;
  clearSendError: () => void;
  onReviewPending: () => void;
}

export const ADD_MEMBER_SUGGESTIONS = 'tessarin-add-member-usernames';

/** Accepted friends who are not members yet, by user name. */
function useCandidates(conversationId: string, authenticated: boolean, memberIds: readonly string[]): Contact[] {
  // eslint-disable-next-line @typescript-eslint/unbound-method -- the context's functions are bound to their store
  const { getAccessToken, apiBaseUrl } = useAuth();
  const [candidates, setCandidates] = useState<Contact[]>([]);
  const membersKey = memberIds.join(',');
  useEffect(() => {
    if (!authenticated) return;
    let live = true;
    const stale = () => !live;
    void (async () => {
      const token = await getAccessToken();
      if (stale() || token === null) return;
      try {
        const contacts = await listContacts(apiBaseUrl, token);
        if (stale()) return;
        const members = new Set(membersKey.split(','));
        setCandidates(
          contacts
            .filter((contact) => contact.contactStatus === 'accepted' && !members.has(contact.userId))
            .sort((a, b) => a.username.localeCompare(b.username)),
        );
      } catch {
        if (!stale()) setCandidates([]);
      }
    })();
    return () => {
      live = false;
    };
  }, [conversationId, authenticated, membersKey, getAccessToken, apiBaseUrl]);
  return candidates;
}

export function AddMemberBar({
  conversationId,
  authenticated,
  memberIds,
  pendingCount,
  addMember,
  clearSendError,
  onReviewPending,
}: AddMemberBarProps) {
  const [input, setInput] = useState('');
  const [adding, setAdding] = useState(false);
  const candidates = useCandidates(conversationId, authenticated, memberIds);

  const submit = async (event: SyntheticEvent) => {
    event.preventDefault();
    const who = parseAddMemberInput(input);
    if (who === null || adding) return;
    setAdding(true);
    clearSendError();
    try {
      await addMember(conversationId, who);
      setInput('');
    } catch (reason) {
      console.warn('[tessarin] add member failed', reason);
    } finally {
      setAdding(false);
    }
  };

  return (
    <form
      onSubmit={(event) => void submit(event)}
      className="flex flex-wrap items-center gap-2 border-b border-[var(--tessarin-border)] px-4 py-2 text-xs"
    >
      <span className="font-semibold">Add member</span>
      {candidates.length > 0 && (
        <select
          aria-label="Pick a friend to add"
          value=""
          onChange={(event) => {
            setInput(event.target.value);
          }}
          className="rounded border border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] px-1 py-1"
        >
          <option value="">Friends…</option>
          {candidates.map((contact) => (
            <option key={contact.userId} value={contact.username}>
              {`${contact.displayName} (@${contact.username})`}
            </option>
          ))}
        </select>
      )}
      <input
        aria-label="Add member"
        placeholder="Username (e.g. bob)"
        list={ADD_MEMBER_SUGGESTIONS}
        value={input}
        onChange={(event) => {
          setInput(event.target.value);
        }}
        className="min-w-0 flex-1 rounded border border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] px-2 py-1"
      />
      <datalist id={ADD_MEMBER_SUGGESTIONS}>
        {candidates.map((contact) => (
          <option key={contact.userId} value={contact.username} label={contact.displayName} />
        ))}
      </datalist>
      <button
        type="submit"
        disabled={adding || input.trim() === ''}
        className="rounded bg-[var(--tessarin-brand)] px-3 py-1 text-white disabled:opacity-50"
      >
        {adding ? '…' : 'Add'}
      </button>
      {pendingCount > 0 && (
        <>
          <span style={{ color: 'var(--tessarin-status-busy)' }}>{`${String(pendingCount)} need confirm`}</span>
          <button type="button" onClick={onReviewPending} className="rounded border border-[var(--tessarin-border)] px-2 py-1">
            Review pending
          </button>
        </>
      )}
    </form>
  );
}
