// The thin React face of group membership: one `GroupMembership` per chat session.
import { type ReactNode, useEffect, useMemo, useState, useSyncExternalStore } from 'react';

import { useChatSession } from '../chat/chatContext';
import type { ChatSession } from '../chat/chatSession';
import { GroupMembership, type GroupMembershipOptions, type GroupsSnapshot } from './groupMembership';
import { GroupsContext, type GroupsContextValue, INERT_GROUPS } from './groupsContext';

export interface GroupsProviderProps extends GroupMembershipOptions {
  children?: ReactNode;
}

const EMPTY: GroupsSnapshot = { rosters: {}, membershipConfirm: null, pendingSkdmConversations: [] };
const NO_SNAPSHOT = () => EMPTY;
const NO_SUBSCRIBE = () => () => undefined;

function useMembership(session: ChatSession | null, options: GroupMembershipOptions): GroupMembership | null {
  const [held, setHeld] = useState<{ session: ChatSession; membership: GroupMembership } | null>(null);
  const membership = held?.session === session ? held.membership : null;
  useEffect(() => {
    if (session === null) return;
    const made = new GroupMembership(session, options);
    made.attach();
    setHeld({ session, membership: made });
    return () => {
      made.detach();
    };
    // the options are read once per chat session
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [session]);
  return membership;
}

export function GroupsProvider({ children, ...options }: GroupsProviderProps) {
  const session = useChatSession();
  const membership = useMembership(session, options);
  const snapshot = useSyncExternalStore(membership?.subscribe ?? NO_SUBSCRIBE, membership?.getSnapshot ?? NO_SNAPSHOT);
  const value = useMemo<GroupsContextValue>(() => {
    if (membership === null) return INERT_GROUPS;
    return {
      rosters: snapshot.rosters,
      membershipConfirm: snapshot.membershipConfirm,
      groupRoster: membership.groupRoster,
      groupCryptoHealthFor: membership.groupCryptoHealthFor,
      confirmMembership: membership.confirmMembership,
      dismissMembershipConfirm: membership.dismissMembershipConfirm,
      reopenMembershipConfirm: membership.reopenMembershipConfirm,
      createGroupChat: membership.createGroupChat,
      addMemberToGroup: membership.addMemberToGroup,
      leaveGroupChat: membership.leaveGroupChat,
      wipeGroupCryptoLocal: membership.wipeGroupCryptoLocal,
    };
  }, [membership, snapshot]);
  return <GroupsContext.Provider value={value}>{children}</GroupsContext.Provider>;
}
