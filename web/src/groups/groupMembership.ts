// The group part of the signed-in chat: rosters, the confirmation of every newcomer before the
// own sender key goes to them, creating, adding and leaving, scheduling the sender-key
// distribution and each group's key health. It attaches itself to the chat session (which asks
// it who is a member) and keeps its own state with subscribe/getSnapshot.
import { listContacts } from '../api/contactsApi';
import { addConversationMember, createGroupConversation, leaveConversation } from '../api/conversationsApi';
import type { ChatSession } from '../chat/chatSession';
import type { GroupCryptoHealth } from '../chat/chatTypes';
import type { GroupDistributionOutcome, GroupPort, SenderStanding } from '../chat/groupPort';
import type { Conversation, ConversationMember } from '../contract/serverContract';
import { debugLog } from '../debug/debugLog';
import { SnapshotStore } from '../lib/snapshotStore';
import { healthFromGroupState } from '../e2ee/groupCrypto';
import { describeError } from '../native/errorTexts';
import { groupGetState, groupUnacceptMember } from '../native/groups';
import { ensureLocalStore } from '../native/store';
import type { GroupStateDto } from '../contract/nativeCommands';
import type { MembershipUpdatedEvent } from '../realtime/realtimeTypes';
import {
  advanceConfirm,
  type ConfirmQueue,
  dropConfirm,
  dropGroupConfirms,
  enqueueConfirm,
  type GroupRoster,
  localLineId,
  membershipLine,
  reconcileRoster,
  reopenConfirm,
  shortUser,
  systemLine,
} from './groupDecisions';
import { GroupActions } from './groupActions';
import { GroupSender } from './groupSending';
import { KeyDistribution } from './keyDistribution';
import type { DistributionHost, GroupMembershipOptions, GroupsSnapshot, MembershipApi, MembershipCore } from './membershipCore';

export type { GroupMembershipOptions, GroupsSnapshot } from './membershipCore';

const short = (id: string) => id.slice(0, 8);
const without = <T>(map: Readonly<Record<string, T>>, key: string): Record<string, T> =>
  Object.fromEntries(Object.entries(map).filter(([held]) => held !== key));
const INITIAL: GroupsSnapshot = { rosters: {}, membershipConfirm: null, pendingSkdmConversations: [] };
/** A sender key the server refused is sent again after this long, at most this many times in a row. */
export const KEY_RETRY_DELAY_MS = 2000;
export const KEY_RETRY_LIMIT = 3;
const sameIds = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id) => b.includes(id));

export class GroupMembership extends SnapshotStore<GroupsSnapshot> implements GroupPort, MembershipCore, DistributionHost {
  private queue: ConfirmQueue = { current: null, queued: [] };
  readonly pendingSkdm = new Set<string>();
  private readonly assessed = new Set<string>();
  private readonly rosterBuilds = new Map<string, Promise<unknown>>();
  /** Per group: the roster was checked against the server's list since it last changed (see senderStanding). */
  private readonly serverListChecks = new Map<string, Promise<boolean>>();
  private readonly usernames = new Map<string, string>();
  private readonly keyRetries = new Map<string, number>();
  private readonly retryTimers = new Set<ReturnType<typeof setTimeout>>();
  /** Whether the groups list was fetched since the connection last became authenticated. */
  private listFreshForConnection = false;
  private unsubscribers: (() => void)[] = [];
  private userId: string | null = null;
  private wasAuthenticated = false;
  private lastGroups: readonly Conversation[] | null = null;
  private assessing: Promise<void> | null = null;
  private reassess = false;
  private uncleanLogged = false;
  readonly api: MembershipApi;
  private readonly actions: GroupActions = new GroupActions(this);
  private readonly sending: GroupSender;
  private readonly distribution: KeyDistribution = new KeyDistribution(this);

  constructor(
    readonly chat: ChatSession,
    private readonly options: GroupMembershipOptions = {},
  ) {
    super(INITIAL);
    this.api = {
      createGroupConversation: options.createGroupConversation ?? createGroupConversation,
      addConversationMember: options.addConversationMember ?? addConversationMember,
      leaveConversation: options.leaveConversation ?? leaveConversation,
      listContacts: options.listContacts ?? listContacts,
    };
    this.sending = new GroupSender(chat);
  }

  // Snapshot

  private update(change: Partial<GroupsSnapshot>): void {
    this.patch(change);
  }

  private setQueue(queue: ConfirmQueue): void {
    this.queue = queue;
    if (this.snapshot.membershipConfirm !== queue.current) this.update({ membershipConfirm: queue.current });
  }

  setRoster(roster: GroupRoster): void {
    this.update({ rosters: { ...this.snapshot.rosters, [roster.conversationId]: roster } });
  }

  syncPending(): void {
    this.update({ pendingSkdmConversations: [...this.pendingSkdm] });
  }

  setHealth(conversationId: string, health: GroupCryptoHealth | null): void {
    const map = without(this.chat.getSnapshot().groupCryptoHealth, conversationId);
    this.chat.update({ groupCryptoHealth: health === null ? map : { ...map, [conversationId]: health } });
  }

  private health(conversationId: string): GroupCryptoHealth | undefined {
    return this.chat.getSnapshot().groupCryptoHealth[conversationId];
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
    this.queue = { current: null, queued: [] };
    this.pendingSkdm.clear();
    this.assessed.clear();
    this.distribution.reset();
    this.serverListChecks.clear();
    this.usernames.clear();
    this.keyRetries.clear();
    for (const timer of this.retryTimers) clearTimeout(timer);
    this.retryTimers.clear();
    this.listFreshForConnection = false;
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
      this.listFreshForConnection = false;
      this.serverListChecks.clear();
      void this.redistributePending();
    }
    if (authenticated && (becameAuthenticated || groups !== this.lastGroups)) {
      this.lastGroups = groups;
      void this.assess();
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

  async senderStanding(conversationId: string, userId: string): Promise<SenderStanding> {
    if (this.isMember(conversationId, userId)) return 'member';
    let check = this.serverListChecks.get(conversationId);
    if (!check) {
      const started = this.checkAgainstServerList(conversationId);
      check = started;
      this.serverListChecks.set(conversationId, started);
      void started.then((read) => {
        if (!read && this.serverListChecks.get(conversationId) === started) this.serverListChecks.delete(conversationId);
      });
    }
    if (!(await check)) return 'unsettled';
    return this.isMember(conversationId, userId) ? 'member' : 'outsider';
  }

  /** Reads the server's list and brings the roster to it; false when the list could not be read. */
  private async checkAgainstServerList(conversationId: string): Promise<boolean> {
    if (!(await this.chat.refreshGroups())) return false;
    this.listFreshForConnection = true;
    await this.settleRoster(conversationId);
    debugLog('group', `roster ${short(conversationId)} checked against the server's member list`);
    return true;
  }

  async mayInstallSkdm(conversationId: string, senderUserId: string): Promise<boolean> {
    await this.settleRoster(conversationId);
    if (!this.group(conversationId)) return false;
    const roster = this.snapshot.rosters[conversationId];
    if (roster) {
      return (
        roster.members.some((member) => member.userId === senderUserId) &&
        !roster.pendingConfirmUserIds.includes(senderUserId)
      );
    }
    if (!(this.serverMemberIds(conversationId) ?? []).includes(senderUserId)) return false;
    try {
      return (await groupGetState(conversationId)).acceptedMemberIds.includes(senderUserId);
    } catch (reason) {
      // no state yet: it will be made with the group's members, the sender among them
      return /GROUP_NOT_INITIALIZED|group crypto not initialized/i.test(describeError(reason));
    }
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

  /**
   * Brings the roster up to what is known of the group before its keys are used. Every member
   * handles a leave by exactly one new epoch of its own (un-accepting the leaver mints a fresh
   * own key that no distribution gave the leaver) and must take that step before it installs a
   * key sent after the leave: installed first, the peer's newer epoch would be adopted and the
   * leave would then move this member one epoch further, past what the others send at. So a
   * roster change in progress is waited for, the groups list is fetched once per connection
   * (membership updates missed while away), and a roster that differs from the member list is
   * rebuilt first.
   */
  private async settleRoster(conversationId: string): Promise<void> {
    const self = this.chat.localUserId();
    if (self === null) return;
    if (!this.listFreshForConnection || !this.group(conversationId)) {
      this.listFreshForConnection = true;
      await this.chat.refreshGroups();
    }
    await this.rosterBuilds.get(conversationId)?.catch(() => undefined);
    const group = this.group(conversationId);
    if (!group?.members) return;
    const memberIds = [...new Set([self, ...group.members.map((member) => member.userId)])];
    const roster = this.snapshot.rosters[conversationId];
    if (roster && sameIds(roster.members.map((member) => member.userId), memberIds)) return;
    await this.queueRosterBuild(conversationId, self, memberIds, group.title ?? null, '').catch(() => undefined);
  }

  /** A line is sealed only after the known roster changes and a distribution running are done. */
  async beforeGroupSend(conversationId: string): Promise<void> {
    await this.settleRoster(conversationId);
    await this.distribution.running(conversationId);
  }

  keySendFailed(conversationId: string, userId: string, groupEpoch: number): void {
    if (this.chat.localUserId() === null || !this.group(conversationId)) return;
    debugLog('skdm', `key to ${short(userId)} for ${short(conversationId)} epoch=${String(groupEpoch)} not delivered`, 'warn');
    this.chat.groupCrypto.ledger.markUnreached(conversationId, groupEpoch, userId);
    this.pendingSkdm.add(conversationId);
    this.syncPending();
    this.settleHealth(conversationId);
    // counted per epoch; past the limit the key waits for the next connection
    const attempt = `${conversationId}:${String(groupEpoch)}`;
    const tries = this.keyRetries.get(attempt) ?? 0;
    if (tries >= KEY_RETRY_LIMIT) return;
    this.keyRetries.set(attempt, tries + 1);
    const timer = setTimeout(() => {
      this.retryTimers.delete(timer);
      void this.distributeSkdm(conversationId, { force: false });
    }, KEY_RETRY_DELAY_MS);
    this.retryTimers.add(timer);
  }

  distributeForced(conversationId: string): Promise<GroupDistributionOutcome> {
    this.distribution.forgetEpoch(conversationId);
    return this.distributeSkdm(conversationId, { force: true });
  }

  noteMemberAccepted(conversationId: string, userId: string, accepted?: readonly string[], epoch?: number): void {
    const roster = this.snapshot.rosters[conversationId];
    if (roster) {
      this.setRoster({
        ...roster,
        pendingConfirmUserIds: roster.pendingConfirmUserIds.filter((id) => id !== userId),
        acceptedMemberIds: accepted ? [...accepted] : [...new Set([...roster.acceptedMemberIds, userId])],
        groupEpoch: epoch ?? roster.groupEpoch,
      });
    }
    this.setQueue(dropConfirm(this.queue, conversationId, userId));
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
    this.update({ rosters: without(this.snapshot.rosters, conversationId) });
    const snapshot = this.chat.getSnapshot();
    this.chat.update({
      groups: snapshot.groups.filter((group) => group.id !== conversationId),
      messagesByConversation: without(snapshot.messagesByConversation, conversationId),
      groupCryptoHealth: without(snapshot.groupCryptoHealth, conversationId),
    });
    this.pendingSkdm.delete(conversationId);
    this.distribution.forgetEpoch(conversationId);
    this.assessed.delete(conversationId);
    this.setQueue(dropGroupConfirms(this.queue, conversationId));
    this.syncPending();
  }

  upsertGroup(conversation: Conversation): void {
    const groups = this.chat.getSnapshot().groups;
    const known = groups.some((group) => group.id === conversation.id);
    this.chat.update({
      groups: known ? groups.map((group) => (group.id === conversation.id ? conversation : group)) : [...groups, conversation],
    });
  }

  onMembershipUpdated({ conversationId, members, addedBy, title, deleted }: MembershipUpdatedEvent): void {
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
    this.serverListChecks.delete(conversationId);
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
    const built = await this.queueRosterBuild(conversationId, self, memberIds, title, addedBy);
    if (built === null) return;
    const gone = built.leavers.map((userId) => this.label(userId));
    const removed = addedBy !== '' && !built.leavers.includes(addedBy);
    await this.chat.addMessages([
      systemLine(
        localLineId(`membership-${conversationId}`),
        conversationId,
        'in',
        addedBy,
        membershipLine(built.isNew, title, memberIds.length, { gone, removed }),
      ),
    ]);
  }

  /** Roster builds of one conversation run one after another; the last one is kept to be waited for. */
  private queueRosterBuild(
    conversationId: string,
    self: string,
    memberIds: readonly string[],
    title: string | null,
    addedBy: string,
  ): Promise<{ isNew: boolean; leavers: string[] } | null> {
    const before = this.rosterBuilds.get(conversationId) ?? Promise.resolve();
    const build = before
      .catch(() => undefined)
      .then(() => this.buildRoster(conversationId, self, memberIds, title, addedBy));
    this.rosterBuilds.set(conversationId, build);
    const forget = () => {
      if (this.rosterBuilds.get(conversationId) === build) this.rosterBuilds.delete(conversationId);
    };
    build.then(forget, forget);
    return build;
  }

  /**
   * Builds or updates the roster from the member list: leavers are un-accepted (a new epoch, the
   * key goes out again), newcomers wait for confirmation and get no key until confirmed. A
   * state that already existed is compared with its accepted list the first time.
   */
  private async buildRoster(
    conversationId: string,
    self: string,
    memberIds: readonly string[],
    title: string | null,
    addedBy: string,
  ): Promise<{ isNew: boolean; leavers: string[] } | null> {
    const old = this.snapshot.rosters[conversationId];
    const isNew = old === undefined;
    const crypto = this.chat.groupCrypto;
    let state: GroupStateDto;
    let created = false;
    try {
      await ensureLocalStore();
      try {
        state = await groupGetState(conversationId);
      } catch {
        const ensured = await crypto.ensureGroupCrypto({
          conversationId,
          localUserId: self,
          initialMemberIds: isNew ? memberIds : [self, ...old.acceptedMemberIds],
        });
        created = ensured.created;
        state = ensured;
      }
    } catch (reason) {
      debugLog('group', `roster ${short(conversationId)}: group state unavailable: ${describeError(reason)}`, 'warn');
      return null;
    }
    const previous = isNew ? [] : old.members.map((member) => member.userId);
    const reconciled = reconcileRoster(self, memberIds, created ? memberIds : state.acceptedMemberIds);
    const leavers = [...new Set([...reconciled.leavers, ...previous.filter((id) => id !== self && !memberIds.includes(id))])];
    let accepted = state.acceptedMemberIds;
    let epoch = state.groupEpoch;
    for (const leaver of leavers) {
      try {
        const answer = await groupUnacceptMember(conversationId, leaver);
        accepted = answer.acceptedMemberIds;
        epoch = answer.groupEpoch;
      } catch (reason) {
        debugLog('group', `unaccept leaver failed ${short(leaver)}: ${describeError(reason)}`, 'warn');
      }
      this.distribution.forgetEpoch(conversationId);
    }
    const newcomers = created ? [] : reconciled.newcomers;
    const stillPending = (old?.pendingConfirmUserIds ?? []).filter((id) => memberIds.includes(id) && !accepted.includes(id));
    const roster: GroupRoster = {
      conversationId,
      title,
      members: memberIds.map((userId) => ({ userId, role: this.roleOf(conversationId, userId) })),
      pendingConfirmUserIds: [...new Set([...stillPending, ...newcomers])],
      acceptedMemberIds: [...accepted],
      groupEpoch: epoch,
    };
    this.setRoster(roster);
    const owner = roster.members.find((member) => member.role === 'owner')?.userId ?? '';
    let queue = this.queue;
    // a confirmation for someone no longer a member would accept a stranger
    for (const userId of old?.pendingConfirmUserIds ?? []) {
      if (!memberIds.includes(userId)) queue = dropConfirm(queue, conversationId, userId);
    }
    for (const userId of newcomers) {
      queue = enqueueConfirm(queue, { conversationId, title, userId, addedBy: addedBy !== '' ? addedBy : owner });
    }
    this.setQueue(queue);
    if (leavers.length > 0) await this.distributeSkdm(conversationId, { force: true });
    else if (isNew) await this.distributeSkdm(conversationId, { force: false });
    return { isNew, leavers };
  }

  /** A member as the system lines name them: display name, else user name, else the cut id. */
  private label(userId: string): string {
    return this.chat.nameOf(userId)?.trim() || this.usernames.get(userId) || shortUser(userId);
  }

  private roleOf(conversationId: string, userId: string): string {
    return this.group(conversationId)?.members?.find((member) => member.userId === userId)?.role ?? 'member';
  }

  // Confirmations

  confirmMembership = async (conversationId: string, userId: string): Promise<void> => {
    const self = this.chat.localUserId() ?? '';
    try {
      await ensureLocalStore().catch(() => undefined);
      const answer = await this.chat.groupCrypto.acceptGroupMemberLocal(conversationId, userId);
      this.distribution.forgetEpoch(conversationId);
      const roster = this.snapshot.rosters[conversationId];
      if (roster) {
        this.setRoster({
          ...roster,
          pendingConfirmUserIds: roster.pendingConfirmUserIds.filter((id) => id !== userId),
          acceptedMemberIds: [...new Set([...roster.acceptedMemberIds, userId])],
          groupEpoch: answer.groupEpoch,
        });
      }
      await this.distributeSkdm(conversationId, { force: true });
      await this.chat.addMessages([
        systemLine(
          localLineId(`sys-confirm-${conversationId}-${userId}`),
          conversationId,
          'out',
          self,
          `Accepted member ${shortUser(userId)} for group crypto (epoch reset + SKDM)`,
        ),
      ]);
    } catch (reason) {
      this.chat.update({ sendError: describeError(reason) });
    } finally {
      this.setQueue(dropConfirm(this.queue, conversationId, userId));
    }
  };

  dismissMembershipConfirm = (): void => {
    this.setQueue(advanceConfirm(this.queue));
  };

  reopenMembershipConfirm = (conversationId: string, userId?: string): void => {
    const roster = this.snapshot.rosters[conversationId];
    if (roster) this.setQueue(reopenConfirm(this.queue, roster, userId));
  };

  // Assessment after sign-in

  private async assess(): Promise<void> {
    if (this.assessing) {
      this.reassess = true;
      return this.assessing;
    }
    this.assessing = this.assessPass().finally(() => {
      this.assessing = null;
      if (this.reassess) {
        this.reassess = false;
        void this.assess();
      }
    });
    return this.assessing;
  }

  private async assessPass(): Promise<void> {
    const self = this.chat.localUserId();
    if (self === null) return;
    const unclean = (await this.options.uncleanBoot?.()) ?? false;
    if (unclean && !this.uncleanLogged) {
      this.uncleanLogged = true;
      debugLog('lifecycle', 'group crypto: unclean boot — marking groups needs_recovery', 'warn');
    }
    try {
      await ensureLocalStore();
    } catch (reason) {
      debugLog('group', `post-login ensureLocalStore failed: ${describeError(reason)}`, 'warn');
      return;
    }
    for (const group of this.chat.getSnapshot().groups) {
      if (this.assessed.has(group.id) || this.chat.localUserId() !== self) continue;
      this.assessed.add(group.id);
      const memberIds = [...new Set([self, ...(group.members ?? []).map((member) => member.userId)])];
      try {
        if (unclean) {
          this.setHealth(group.id, 'needs_recovery');
          await this.chat.groupCrypto
            .ensureGroupCrypto({ conversationId: group.id, localUserId: self, initialMemberIds: memberIds })
            .catch(() => undefined);
          if (!this.snapshot.rosters[group.id]) {
            await this.queueRosterBuild(group.id, self, memberIds, group.title ?? null, '');
          }
          continue;
        }
        const state = await this.chat.groupCrypto.ensureGroupCrypto({
          conversationId: group.id,
          localUserId: self,
          initialMemberIds: memberIds,
        });
        this.setHealth(
          group.id,
          healthFromGroupState(state, { pendingTargets: this.chat.groupCrypto.pendingTargets(group.id).length }),
        );
        await this.rosterBuilds.get(group.id)?.catch(() => undefined);
        if (!this.snapshot.rosters[group.id]) await this.queueRosterBuild(group.id, self, memberIds, group.title ?? null, '');
        if (state.ownKeyJustMinted) {
          this.setHealth(group.id, 'pending_peers');
          const outcome = await this.distributeForced(group.id);
          const count = Math.max(memberIds.length, group.members?.length ?? 0, 1);
          this.setHealth(group.id, count > 1 && outcome.sent === 0 ? 'pending_peers' : 'ok');
          this.settleHealth(group.id);
        } else {
          await this.distributeSkdm(group.id, { force: false });
        }
      } catch (reason) {
        debugLog('group', `assessment ${short(group.id)} failed: ${describeError(reason)}`, 'warn');
        this.assessed.delete(group.id);
        this.setHealth(group.id, 'needs_recovery');
      }
    }
  }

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
    this.assessed.add(conversationId);
  }

  forgetDistributedEpoch(conversationId: string): void {
    this.distribution.forgetEpoch(conversationId);
  }

  dropMemberConfirm(conversationId: string, userId: string): void {
    this.setQueue(dropConfirm(this.queue, conversationId, userId));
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
