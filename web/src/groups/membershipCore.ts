// The group feature's state and options, and the part of group membership its user actions
// work on (membership implements it).
import type { listContacts } from '../api/contactsApi';
import type { addConversationMember, createGroupConversation, leaveConversation } from '../api/conversationsApi';
import type { ChatSession } from '../chat/chatSession';
import type { GroupDistributionOutcome } from '../chat/groupPort';
import type { Conversation } from '../contract/serverContract';
import type { GroupRoster, MembershipConfirm } from './groupDecisions';

/** How a group's sender keys stand, shown by the banners while it is not "ok". */
export type GroupCryptoHealth = 'ok' | 'pending_peers' | 'needs_recovery' | 'recovering';

export interface GroupsSnapshot {
  rosters: Readonly<Record<string, GroupRoster>>;
  membershipConfirm: MembershipConfirm | null;
  pendingSkdmConversations: readonly string[];
  /** By conversation id; a group without an entry has not been judged. */
  groupCryptoHealth: Readonly<Record<string, GroupCryptoHealth>>;
}

export interface GroupMembershipOptions {
  /** Whether the previous run ended without a graceful shutdown (asked once per page). */
  uncleanBoot?: () => Promise<boolean>;
  createGroupConversation?: typeof createGroupConversation;
  addConversationMember?: typeof addConversationMember;
  leaveConversation?: typeof leaveConversation;
  listContacts?: typeof listContacts;
}

export type MembershipApi = Required<Omit<GroupMembershipOptions, 'uncleanBoot'>>;

export interface MembershipCore {
  readonly chat: ChatSession;
  readonly api: MembershipApi;
  rosters(): Readonly<Record<string, GroupRoster>>;
  group(conversationId: string): Conversation | undefined;
  /** The server's member ids of the group, or null for an unknown group. */
  serverMemberIds(conversationId: string): string[] | null;
  upsertGroup(conversation: Conversation): void;
  removeGroupLocal(conversationId: string): void;
  setRoster(roster: GroupRoster): void;
  setHealth(conversationId: string, health: GroupCryptoHealth | null): void;
  /** "pending_peers" while members still wait for the own key, "ok" once none does. */
  settleHealth(conversationId: string): void;
  /** The group needs no assessment after sign-in. */
  markAssessed(conversationId: string): void;
  forgetDistributedEpoch(conversationId: string): void;
  dropMemberConfirm(conversationId: string, userId: string): void;
  distributeForced(conversationId: string): Promise<GroupDistributionOutcome>;
  distributeSkdm(conversationId: string, options: { force: boolean }): Promise<GroupDistributionOutcome>;
  usernameOf(userId: string): string | undefined;
}

/** What the key distribution reads and marks on membership. */
export interface DistributionHost {
  readonly chat: ChatSession;
  /** The conversations whose members still wait for the own key. */
  readonly pendingSkdm: Set<string>;
  /** The snapshot hears of `pendingSkdm`. */
  syncPending(): void;
  rosters(): Readonly<Record<string, GroupRoster>>;
  serverMemberIds(conversationId: string): string[] | null;
  settleHealth(conversationId: string): void;
}
