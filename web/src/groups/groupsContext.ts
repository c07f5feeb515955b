// `useGroups`: rosters, the membership confirmation and the group actions; inert outside
// `GroupsProvider`.
import { createContext, useContext } from 'react';

import type { Conversation } from '../contract/serverContract';
import type { GroupRoster, MembershipConfirm } from './groupDecisions';
import type { GroupCryptoHealth } from './membershipCore';

export interface GroupsContextValue {
  rosters: Readonly<Record<string, GroupRoster>>;
  membershipConfirm: MembershipConfirm | null;
  groupCryptoHealth: Readonly<Record<string, GroupCryptoHealth>>;
  groupRoster: (conversationId: string) => GroupRoster | null;
  groupCryptoHealthFor: (conversationId: string) => GroupCryptoHealth | null;
  confirmMembership: (conversationId: string, userId: string) => Promise<void>;
  dismissMembershipConfirm: () => void;
  reopenMembershipConfirm: (conversationId: string, userId?: string) => void;
  createGroupChat: (title: string, memberUserIds: readonly string[]) => Promise<Conversation | null>;
  addMemberToGroup: (conversationId: string, who: { userId: string } | { username: string }) => Promise<boolean>;
  leaveGroupChat: (conversationId: string) => Promise<boolean>;
  wipeGroupCryptoLocal: (conversationId: string) => Promise<boolean>;
}

export const INERT_GROUPS: GroupsContextValue = Object.freeze({
  rosters: Object.freeze({}),
  membershipConfirm: null,
  groupCryptoHealth: Object.freeze({}),
  groupRoster: () => null,
  groupCryptoHealthFor: () => null,
  confirmMembership: () => Promise.resolve(),
  dismissMembershipConfirm: () => undefined,
  reopenMembershipConfirm: () => undefined,
  createGroupChat: () => Promise.resolve(null),
  addMemberToGroup: () => Promise.resolve(false),
  leaveGroupChat: () => Promise.resolve(false),
  wipeGroupCryptoLocal: () => Promise.resolve(false),
});

export const GroupsContext = createContext<GroupsContextValue>(INERT_GROUPS);

export function useGroups(): GroupsContextValue {
  return useContext(GroupsContext);
}
