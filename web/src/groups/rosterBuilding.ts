// Building a group's roster from its member list, one build of a conversation at a time: leavers
// are un-accepted (a new epoch, the key goes out again), newcomers wait for confirmation; and
// settling the roster against what is known of the group before its keys are used.
import type { ChatSession } from '../chat/chatSession';
import type { GroupDistributionOutcome } from '../chat/groupPort';
import type { Conversation } from '../contract/serverContract';
import type { GroupStateDto } from '../contract/nativeCommands';
import { debugLog } from '../debug/debugLog';
import { describeError } from '../native/errorTexts';
import { groupGetState, groupUnacceptMember } from '../native/groups';
import { ensureLocalStore } from '../native/store';
import { type GroupRoster, reconcileRoster } from './groupDecisions';
import type { MemberConfirmations } from './memberConfirmations';

/** What the roster builds read and change on membership. */
export interface RosterHost {
  readonly chat: ChatSession;
  rosters(): Readonly<Record<string, GroupRoster>>;
  group(conversationId: string): Conversation | undefined;
  setRoster(roster: GroupRoster): void;
  forgetDistributedEpoch(conversationId: string): void;
  distributeSkdm(conversationId: string, options: { force: boolean }): Promise<GroupDistributionOutcome>;
}

/** One roster build: the member list as the server gave it, and who added the newcomers ('' when unknown). */
export interface RosterBuildRequest {
  conversationId: string;
  self: string;
  memberIds: readonly string[];
  title: string | null;
  addedBy: string;
}

/** What a build did: whether the roster was new, and who left; null when the group state was unavailable. */
export type RosterBuilt = { isNew: boolean; leavers: string[] } | null;

const short = (id: string) => id.slice(0, 8);
const sameIds = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id) => b.includes(id));

/** The membership builds of a conversation still waiting for the envelopes that arrived before their update. */
interface BehindArrivals {
  count: number;
  /** The builds queued before the first of them: what an envelope that arrived earlier waits for. */
  before: Promise<unknown>;
}

export class RosterBuilder {
  private readonly builds = new Map<string, Promise<unknown>>();
  private readonly behindArrivals = new Map<string, BehindArrivals>();
  /** Whether the groups list was fetched since the connection last became authenticated. */
  private listFresh = false;

  constructor(
    private readonly host: RosterHost,
    private readonly confirmations: MemberConfirmations,
  ) {}

  /** A new connection or account: the groups list is fetched again before keys are used. */
  markListStale(): void {
    this.listFresh = false;
  }

  /** The groups list was just fetched. */
  markListFresh(): void {
    this.listFresh = true;
  }

  /** Whether a membership update of the conversation waits for envelopes that arrived before it. */
  waitsForArrivals(conversationId: string): boolean {
    return this.behindArrivals.has(conversationId);
  }

  /** Settles when the build running for the conversation (if any) has ended; undefined when none runs. */
  running(conversationId: string): Promise<unknown> | undefined {
    return this.builds.get(conversationId)?.catch(() => undefined);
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
   *
   * `arrival`: asked while an arriving envelope is applied. A membership update that arrived
   * after it waits for it (see queue), so only the changes that arrived before it are waited
   * for, and the roster is left to that update.
   */
  async settle(conversationId: string, { arrival = false }: { arrival?: boolean } = {}): Promise<void> {
    const chat = this.host.chat;
    const self = chat.localUserId();
    if (self === null) return;
    if (!this.listFresh || !this.host.group(conversationId)) {
      this.listFresh = true;
      await chat.refreshGroups();
    }
    const behind = arrival ? this.behindArrivals.get(conversationId) : undefined;
    if (behind) {
      await behind.before.catch(() => undefined);
      return;
    }
    await this.running(conversationId);
    const group = this.host.group(conversationId);
    if (!group?.members) return;
    const memberIds = [...new Set([self, ...group.members.map((member) => member.userId)])];
    const roster = this.host.rosters()[conversationId];
    if (roster && sameIds(roster.members.map((member) => member.userId), memberIds)) return;
    await this.queue({ conversationId, self, memberIds, title: group.title ?? null, addedBy: '' }).catch(() => undefined);
  }

  /**
   * Roster builds of one conversation run one after another; the last one is kept to be waited
   * for. The build of a membership update (`afterArrivals`) also waits until the envelopes that
   * arrived before the update have been applied: a leave resets the group's epoch, and a line
   * sealed under the old one that reached this page first must still open.
   */
  queue(request: RosterBuildRequest, { afterArrivals = false }: { afterArrivals?: boolean } = {}): Promise<RosterBuilt> {
    const { conversationId } = request;
    const before = this.builds.get(conversationId) ?? Promise.resolve();
    const arrived = afterArrivals ? this.afterEarlierArrivals(conversationId, before) : undefined;
    const build = Promise.all([before.catch(() => undefined), arrived]).then(() => this.build(request));
    this.builds.set(conversationId, build);
    const forget = () => {
      if (this.builds.get(conversationId) === build) this.builds.delete(conversationId);
    };
    build.then(forget, forget);
    return build;
  }

  /** Settles once the envelopes that arrived until now have been applied. */
  private afterEarlierArrivals(conversationId: string, before: Promise<unknown>): Promise<void> {
    const behind = this.behindArrivals.get(conversationId) ?? { count: 0, before };
    behind.count += 1;
    this.behindArrivals.set(conversationId, behind);
    return new Promise((resolve) => {
      this.host.chat.inArrivalOrder(() => {
        behind.count -= 1;
        if (behind.count === 0 && this.behindArrivals.get(conversationId) === behind) this.behindArrivals.delete(conversationId);
        resolve();
      });
    });
  }

  /**
   * Builds or updates the roster from the member list: leavers are un-accepted (a new epoch, the
   * key goes out again), newcomers wait for confirmation and get no key until confirmed. A
   * state that already existed is compared with its accepted list the first time.
   */
  private async build({ conversationId, self, memberIds, title, addedBy }: RosterBuildRequest): Promise<RosterBuilt> {
    const old = this.host.rosters()[conversationId];
    const isNew = old === undefined;
    const crypto = this.host.chat.groupCrypto;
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
        // a new epoch starts: not while a line is being sealed or a key handed out
        const answer = await crypto.gate.run(conversationId, () => groupUnacceptMember(conversationId, leaver));
        accepted = answer.acceptedMemberIds;
        epoch = answer.groupEpoch;
      } catch (reason) {
        debugLog('group', `unaccept leaver failed ${short(leaver)}: ${describeError(reason)}`, 'warn');
      }
      this.host.forgetDistributedEpoch(conversationId);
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
    this.host.setRoster(roster);
    const owner = roster.members.find((member) => member.role === 'owner')?.userId ?? '';
    const gone = (old?.pendingConfirmUserIds ?? []).filter((userId) => !memberIds.includes(userId));
    this.confirmations.followRoster(roster, gone, newcomers, addedBy !== '' ? addedBy : owner);
    if (leavers.length > 0) await this.host.distributeSkdm(conversationId, { force: true });
    else if (isNew) await this.host.distributeSkdm(conversationId, { force: false });
    return { isNew, leavers };
  }

  private roleOf(conversationId: string, userId: string): string {
    return this.host.group(conversationId)?.members?.find((member) => member.userId === userId)?.role ?? 'member';
  }
}
