// The thin React face of group membership: hands the signed-in session's `GroupMembership` down.
import { type ReactNode, useMemo, useSyncExternalStore } from 'react';

import type { GroupMembership } from './groupMembership';
import { GroupsContext, type GroupsContextValue } from './groupsContext';

export interface GroupsProviderProps {
  children?: ReactNode;
  membership: GroupMembership;
}

export function GroupsProvider({ children, membership }: GroupsProviderProps) {
  const snapshot = useSyncExternalStore(membership.subscribe, membership.getSnapshot);
  const value = useMemo<GroupsContextValue>(
    () => ({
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
    }),
    [membership, snapshot],
  );
  return <GroupsContext.Provider value={value}>{children}</GroupsContext.Provider>;
}
