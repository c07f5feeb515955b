// The thin React face of group membership: hands the signed-in session's `GroupMembership` down.
import { storeProvider, type StoreProviderProps } from '../lib/storeProvider';
import type { GroupMembership } from './groupMembership';
import { GroupsContext, type GroupsContextValue } from './groupsContext';

export type GroupsProviderProps = StoreProviderProps<GroupMembership>;

export const GroupsProvider = storeProvider<GroupMembership, GroupsContextValue>(GroupsContext, (snapshot, membership) => ({
  rosters: snapshot.rosters,
  membershipConfirm: snapshot.membershipConfirm,
  groupCryptoHealth: snapshot.groupCryptoHealth,
  groupRoster: membership.groupRoster,
  groupCryptoHealthFor: membership.groupCryptoHealthFor,
  confirmMembership: membership.confirmMembership,
  dismissMembershipConfirm: membership.dismissMembershipConfirm,
  reopenMembershipConfirm: membership.reopenMembershipConfirm,
  createGroupChat: membership.createGroupChat,
  addMemberToGroup: membership.addMemberToGroup,
  leaveGroupChat: membership.leaveGroupChat,
  wipeGroupCryptoLocal: membership.wipeGroupCryptoLocal,
}));
