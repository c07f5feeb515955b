// The group part of the signed-in chat: rosters, the membership updates, scheduling the
// sender-key distribution and each group's key health. It attaches itself to the chat session
// (which asks it who is a member) and keeps its own state with subscribe/getSnapshot; the
// confirmations, roster builds, sender checks, key retries, sign-in assessment and the user's
// actions are parts of their own that it hands itself to.
import { listContacts } from '../api/contactsApi';
import { addConversationMember, createGroupConversation, leaveConversation } from '../api/conversationsApi';
import type { ChatSession } from '../chat/chatSession';
import type { GroupDistributionOutcome, GroupPort, SenderStanding } from '../chat/groupPort';
import type { Conversation, ConversationMember } from '../contract/serverContract';
import type { GroupStateDto } from '../contract/nativeCommands';
import { debugLog } from '../debug/debugLog';
import { SnapshotStore } from '../lib/snapshotStore';
import { describeError } from '../native/errorTexts';
import { groupGetState } from '../native/groups';
import type { MembershipUpdatedEvent } from '../realtime/realtimeTypes';
import { type GroupRoster, localLineId, type MembershipConfirm, membershipLine, shortUser, systemLine } from './groupDecisions';
import { GroupActions } from './groupActions';
import { GroupSender } from './groupSending';
import { KeyDistribution } from './keyDistribution';
import { KeySendRetry } from './keySendRetry';
import { type ConfirmHost, MemberConfirmations } from './memberConfirmations';
import type {
  DistributionHost,
  GroupCryptoHealth,
  GroupMembershipOptions,
  GroupsSnapshot,
  MembershipApi,
  MembershipCore,
} from './membershipCore';
import { RosterBuilder, type RosterHost } from './rosterBuilding';
import { SenderChecks, type SenderCheckHost } from './senderChecks';
import { type AssessmentHost, SignInAssessment } from './signInAssessment';

export type { GroupCryptoHealth, GroupMembershipOptions, GroupsSnapshot } from './membershipCore';
export { KEY_RETRY_DELAY_MS, KEY_RETRY_LIMIT } from './keySendRetry';

const short = (id: string) => id.slice(0, 8);
const without = <T>(map: Readonly<Record<string, T>>, key: string): Record<string, T> =>
  Object.fromEntries(Object.entries(map).filter(([held]) => held !== key));
const INITIAL: GroupsSnapshot = { rosters: {}, membershipConfirm: null, pendingSkdmConversations: [], groupCryptoHealth: {} };

export class GroupMembership
  extends SnapshotStore<GroupsSnapshot>
  implements GroupPort, MembershipCore, DistributionHost, ConfirmHost, RosterHost, SenderCheckHost, AssessmentHost
{
  readonly pendingSkdm = new Set<string>();
  private readonly usernames = new Map<string, string>();
  private unsubscribers: (() => void)[] = [];
  private userId: string | null = null;
  private wasAuthenticated = false;
  private lastGroups: readonly Conversation[] | null = null;
  readonly api: MembershipApi;
  private readonly actions: GroupActions = new GroupActions(this);
  private readonly sending: GroupSender;
  private readonly distribution: KeyDistribution = new KeyDistribution(this);
  private readonly retries: KeySendRetry = new KeySendRetry(this);
  private readonly confirmations: MemberConfirmations = new MemberConfirmations(this);
  private readonly rosterBuilds: RosterBuilder = new RosterBuilder(this, this.confirmations);
  private readonly senders: SenderChecks = new SenderChecks(this, this.rosterBuilds);
  private readonly assessment: SignInAssessment;

  constructor(
    readonly chat: ChatSession,
    options: GroupMembershipOptions = {},
  ) {
    super(INITIAL);
    this.api = {
      createGroupConversation: options.createGroupConversation ?? createGroupConversation,
      addConversationMember: options.addConversationMember ?? addConversationMember,
      leaveConversation: options.leaveConversation ?? leaveConversation,
      listContacts: options.listContacts ?? listContacts,
    };
    this.sending = new GroupSender(chat, (conversationId) => this.rosterBuilds.running(conversationId) !== undefined);
    this.assessment = new SignInAssessment(this, this.rosterBuilds, options);
  }

  // Snapshot

  private update(change: Partial<GroupsSnapshot>): void {
    this.patch(change);
  }

  shownConfirm(): MembershipConfirm | null {
    return this.snapshot.membershipConfirm;
  }

  showConfirm(confirm: MembershipConfirm | null): void {
    this.update({ membershipConfirm: confirm });
  }

  setRoster(roster: GroupRoster): void {
    this.update({ rosters: { ...this.snapshot.rosters, [roster.conversationId]: roster } });
  }

  syncPending(): void {
    this.update({ pendingSkdmConversations: [...this.pendingSkdm] });
  }

  setHealth(conversationId: string, health: GroupCryptoHealth | null): void {
    const map = without(this.snapshot.groupCryptoHealth, conversationId);
    this.update({ groupCryptoHealth: health === null ? map : { ...map, [conversationId]: health } });
  }

  private health(conversationId: string): GroupCryptoHealth | undefined {
    return this.snapshot.groupCryptoHealth[conversationId];
  }

  // Life cycle

  attach(): void {
    this.chat.setGroupPort(this);
    this.chat.setGroupSendPort(this.sending);
    this.unsubscribers = [
      this.chat.subscribe(() => {
        this.follow();
      }),
    ];
    const realtime = this.chat.realtime;
    if (realtime) {
      this.unsubscribers.push(
        realtime.registerMessageHandlers({
          onMembershipUpdated: (event) => {
            this.onMembershipUpdated(event);
          },
          onMessageSent: (event) => {
            this.sending.acknowledged(event.reqId, (conversationId) => this.rosterSettledFor(conversationId));
          },
        }),
        realtime.subscribe(() => {
          this.follow();
        }),
      );
    }
    this.follow();
  }

  detach(): void {
    for (const unsubscribe of this.unsubscribers) unsubscribe();
    this.unsubscribers = [];
    if (this.chat.groupPort() === this) this.chat.setGroupPort(null);
    if (this.chat.groupSendPort() === this.sending) this.chat.setGroupSendPort(null);
    this.reset();
  }

  private reset(): void {
    this.confirmations.reset();
    this.pendingSkdm.clear();
    this.assessment.reset();
    this.distribution.reset();
    this.senders.reset();
    this.usernames.clear();
    this.retries.reset();
    this.rosterBuilds.markListStale();
    this.lastGroups = null;
    this.wasAuthenticated = false;
    this.snapshot = INITIAL;
    this.emit();
  }

  /** Follows the account, the connection and the groups list. */
  private follow(): void {
    const userId = this.chat.localUserId();
    if (userId !== this.userId) {
      this.userId = userId;
      this.reset();
      if (userId === null) return;
    }
    if (userId === null) return;
    const authenticated = this.chat.isAuthenticated();
    const groups = this.chat.getSnapshot().groups;
    const becameAuthenticated = authenticated && !this.wasAuthenticated;
    this.wasAuthenticated = authenticated;
    if (becameAuthenticated) {
      this.rosterBuilds.markListStale();
      this.senders.reset();
      void this.redistributePending();
    }
    if (authenticated && (becameAuthenticated || groups !== this.lastGroups)) {
      this.lastGroups = groups;
      void this.assessment.assess();
    }
  }

  private async redistributePending(): Promise<void> {
    for (const conversationId of [...this.pendingSkdm]) {
      await this.distributeSkdm(conversationId, { force: true });
    }
  }

  // What the chat asks

  group(conversationId: string): Conversation | undefined {
    return this.chat.getSnapshot().groups.find((group) => group.id === conversationId);
  }

  serverMemberIds(conversationId: string): string[] | null {
    const members = this.group(conversationId)?.members;
    return members ? members.map((member) => member.userId) : null;
  }

  memberIds(conversationId: string): readonly string[] | null {
    const roster = this.snapshot.rosters[conversationId];
    if (roster) {
      return roster.members.map((member) => member.userId).filter((id) => !roster.pendingConfirmUserIds.includes(id));
    }
    return this.serverMemberIds(conversationId);
  }

  isMember(conversationId: string, userId: string): boolean {
    const roster = this.snapshot.rosters[conversationId];
    if (roster) return roster.members.some((member) => member.userId === userId);
    const members = this.serverMemberIds(conversationId);
    return members === null || members.includes(userId);
  }

  senderStanding(conversationId: string, userId: string): Promise<SenderStanding> {
    return this.senders.senderStanding(conversationId, userId);
  }

  mayInstallSkdm(conversationId: string, senderUserId: string): Promise<boolean> {
    return this.senders.mayInstallSkdm(conversationId, senderUserId);
  }

  async afterInboundSkdm(conversationId: string, senderUserId: string, epochAdopted: boolean): Promise<void> {
    debugLog('skdm', `inbound processed ${short(conversationId)} from ${short(senderUserId)} epochAdopted=${String(epochAdopted)}`);
    let state: GroupStateDto | null = null;
    try {
      state = await groupGetState(conversationId);
    } catch {
      // noted without the accepted list
    }
    this.noteMemberAccepted(conversationId, senderUserId, state?.acceptedMemberIds, state?.groupEpoch);
    await this.distributeSkdm(conversationId, { force: epochAdopted });
  }

  /** A line is sealed only after the known roster changes and a distribution running are done. */
  async beforeGroupSend(conversationId: string): Promise<void> {
    await this.rosterBuilds.settle(conversationId);
    await this.distribution.running(conversationId);
  }

  keySendFailed(conversationId: string, userId: string, groupEpoch: number): void {
    this.retries.keySendFailed(conversationId, userId, groupEpoch);
  }

  distributeForced(conversationId: string): Promise<GroupDistributionOutcome> {
    this.distribution.forgetEpoch(conversationId);
    return this.distributeSkdm(conversationId, { force: true });
  }

  markRosterAccepted(conversationId: string, userId: string, accepted?: readonly string[], epoch?: number): void {
    const roster = this.snapshot.rosters[conversationId];
    if (!roster) return;
    this.setRoster({
      ...roster,
      pendingConfirmUserIds: roster.pendingConfirmUserIds.filter((id) => id !== userId),
      acceptedMemberIds: accepted ? [...accepted] : [...new Set([...roster.acceptedMemberIds, userId])],
      groupEpoch: epoch ?? roster.groupEpoch,
    });
  }

  noteMemberAccepted(conversationId: string, userId: string, accepted?: readonly string[], epoch?: number): void {
    this.markRosterAccepted(conversationId, userId, accepted, epoch);
    this.confirmations.drop(conversationId, userId);
  }

  // Distribution

  /** One distribution of a conversation at a time; the next waits for the one running. */
  distributeSkdm(conversationId: string, { force }: { force: boolean }): Promise<GroupDistributionOutcome> {
    return this.distribution.distribute(conversationId, force);
  }

  /** "pending_peers" while members still wait for the own key, "ok" once none does. */
  settleHealth(conversationId: string): void {
    const current = this.health(conversationId);
    if (current === 'needs_recovery' || current === 'recovering') return;
    const waiting = this.chat.groupCrypto.pendingTargets(conversationId).length > 0;
    if (waiting) this.setHealth(conversationId, 'pending_peers');
    else if (current === 'pending_peers') this.setHealth(conversationId, 'ok');
  }

  // Membership updates

  removeGroupLocal(conversationId: string): void {
    this.update({
      rosters: without(this.snapshot.rosters, conversationId),
      groupCryptoHealth: without(this.snapshot.groupCryptoHealth, conversationId),
    });
    const snapshot = this.chat.getSnapshot();
    this.chat.update({
      groups: snapshot.groups.filter((group) => group.id !== conversationId),
      messagesByConversation: without(snapshot.messagesByConversation, conversationId),
    });
    this.pendingSkdm.delete(conversationId);
    this.distribution.forgetEpoch(conversationId);
    this.assessment.forget(conversationId);
    this.confirmations.dropGroup(conversationId);
    this.syncPending();
  }

  upsertGroup(conversation: Conversation): void {
    const groups = this.chat.getSnapshot().groups;
    const known = groups.some((group) => group.id === conversation.id);
    this.chat.update({
      groups: known ? groups.map((group) => (group.id === conversation.id ? conversation : group)) : [...groups, conversation],
    });
  }

  /** Once the roster build running for the conversation has ended: whether this user is still a member. */
  private async rosterSettledFor(conversationId: string): Promise<boolean> {
    await this.rosterBuilds.running(conversationId);
    const self = this.chat.localUserId();
    return self !== null && (this.group(conversationId)?.members?.some((member) => member.userId === self) ?? false);
  }

  onMembershipUpdated({ conversationId, members, addedBy, title, deleted }: MembershipUpdatedEvent): void {
    this.sending.membershipChanged(conversationId);
    const self = this.chat.localUserId();
    if (self === null) return;
    if (deleted || !members.some((member) => member.userId === self)) {
      this.removeGroupLocal(conversationId);
      return;
    }
    const known = this.group(conversationId);
    const trimmed = title?.trim() ?? '';
    const groupTitle = trimmed !== '' ? trimmed : (known?.title ?? null);
    this.upsertGroup({ ...(known ?? {}), id: conversationId, type: 'group', title: groupTitle, members });
    this.senders.forget(conversationId);
    void this.applyMembership(conversationId, members, addedBy, groupTitle).catch((reason: unknown) => {
      debugLog('group', `membership update ${short(conversationId)} failed: ${describeError(reason)}`, 'warn');
    });
  }

  private async applyMembership(
    conversationId: string,
    members: readonly ConversationMember[],
    addedBy: string,
    title: string | null,
  ): Promise<void> {
    const self = this.chat.localUserId();
    if (self === null) return;
    const memberIds = members.map((member) => member.userId);
    const built = await this.rosterBuilds.queue({ conversationId, self, memberIds, title, addedBy }, { afterArrivals: true });
    if (built === null) return;
    const gone = built.leavers.map((userId) => this.label(userId));
    const removed = addedBy !== '' && !built.leavers.includes(addedBy);
    await this.chat.history.addMessages([
      systemLine(
        localLineId(`membership-${conversationId}`),
        conversationId,
        'in',
        addedBy,
        membershipLine(built.isNew, title, memberIds.length, { gone, removed }),
      ),
    ]);
  }

  /** A member as the system lines name them: display name, else user name, else the cut id. */
  private label(userId: string): string {
    return this.chat.nameOf(userId)?.trim() || this.usernames.get(userId) || shortUser(userId);
  }

  // Confirmations (see MemberConfirmations)

  confirmMembership = (conversationId: string, userId: string): Promise<void> =>
    this.confirmations.confirmMembership(conversationId, userId);

  dismissMembershipConfirm = (): void => {
    this.confirmations.dismissMembershipConfirm();
  };

  reopenMembershipConfirm = (conversationId: string, userId?: string): void => {
    this.confirmations.reopenMembershipConfirm(conversationId, userId);
  };

  // The user's group actions (see GroupActions)

  createGroupChat = (title: string, memberUserIds: readonly string[]): Promise<Conversation | null> =>
    this.actions.createGroupChat(title, memberUserIds);

  addMemberToGroup = (conversationId: string, who: { userId: string } | { username: string }): Promise<boolean> =>
    this.actions.addMemberToGroup(conversationId, who);

  leaveGroupChat = (conversationId: string): Promise<boolean> => this.actions.leaveGroupChat(conversationId);

  wipeGroupCryptoLocal = (conversationId: string): Promise<boolean> => this.actions.wipeGroupCryptoLocal(conversationId);

  rosters(): Readonly<Record<string, GroupRoster>> {
    return this.snapshot.rosters;
  }

  markAssessed(conversationId: string): void {
    this.assessment.markAssessed(conversationId);
  }

  forgetDistributedEpoch(conversationId: string): void {
    this.distribution.forgetEpoch(conversationId);
  }

  dropMemberConfirm(conversationId: string, userId: string): void {
    this.confirmations.drop(conversationId, userId);
  }

  usernameOf(userId: string): string | undefined {
    return this.usernames.get(userId);
  }

  groupRoster = (conversationId: string): GroupRoster | null => this.snapshot.rosters[conversationId] ?? null;

  groupCryptoHealthFor = (conversationId: string): GroupCryptoHealth | null => this.health(conversationId) ?? null;

  /** Remembers user names for the system lines (from the contact list). */
  async refreshNames(): Promise<void> {
    const token = await this.chat.auth.getAccessToken();
    if (token === null) return;
    try {
      for (const contact of await this.api.listContacts(this.chat.auth.getSnapshot().apiBaseUrl, token)) {
        this.usernames.set(contact.userId, contact.username);
      }
    } catch (reason) {
      debugLog('group', `list conversations / contacts failed: ${describeError(reason)}`, 'warn');
    }
  }
}
