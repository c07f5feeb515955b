// The confirmation of every newcomer before the own sender key goes to them: the queue of
// confirmations shown one at a time, confirming (the member accepted into the group crypto, a new
// epoch, the key sent again), dismissing and reopening one.
import type { ChatSession } from '../chat/chatSession';
import type { GroupDistributionOutcome } from '../chat/groupPort';
import { describeError } from '../native/errorTexts';
import { ensureLocalStore } from '../native/store';
import {
  advanceConfirm,
  type ConfirmQueue,
  dropConfirm,
  dropGroupConfirms,
  enqueueConfirm,
  type GroupRoster,
  localLineId,
  type MembershipConfirm,
  reopenConfirm,
  shortUser,
  systemLine,
} from './groupDecisions';

/** What the confirmations read and change on membership. */
export interface ConfirmHost {
  readonly chat: ChatSession;
  rosters(): Readonly<Record<string, GroupRoster>>;
  /** The confirmation the snapshot shows. */
  shownConfirm(): MembershipConfirm | null;
  showConfirm(confirm: MembershipConfirm | null): void;
  /** The roster no longer waits for the user, who is accepted (at `epoch` when given). */
  markRosterAccepted(conversationId: string, userId: string, accepted?: readonly string[], epoch?: number): void;
  forgetDistributedEpoch(conversationId: string): void;
  distributeSkdm(conversationId: string, options: { force: boolean }): Promise<GroupDistributionOutcome>;
}

const EMPTY: ConfirmQueue = { current: null, queued: [] };

export class MemberConfirmations {
  private queue: ConfirmQueue = EMPTY;

  constructor(private readonly host: ConfirmHost) {}

  /** Forgets every confirmation without telling the snapshot (which is reset with it). */
  reset(): void {
    this.queue = EMPTY;
  }

  private setQueue(queue: ConfirmQueue): void {
    this.queue = queue;
    if (this.host.shownConfirm() !== queue.current) this.host.showConfirm(queue.current);
  }

  drop(conversationId: string, userId: string): void {
    this.setQueue(dropConfirm(this.queue, conversationId, userId));
  }

  dropGroup(conversationId: string): void {
    this.setQueue(dropGroupConfirms(this.queue, conversationId));
  }

  /**
   * A rebuilt roster's confirmations: those of users no longer members are dropped (confirming
   * one would accept a stranger) and every newcomer is queued, in one change of the queue.
   */
  followRoster(
    roster: Pick<GroupRoster, 'conversationId' | 'title'>,
    gone: readonly string[],
    newcomers: readonly string[],
    addedBy: string,
  ): void {
    const { conversationId, title } = roster;
    let queue = this.queue;
    for (const userId of gone) queue = dropConfirm(queue, conversationId, userId);
    for (const userId of newcomers) queue = enqueueConfirm(queue, { conversationId, title, userId, addedBy });
    this.setQueue(queue);
  }

  confirmMembership = async (conversationId: string, userId: string): Promise<void> => {
    const chat = this.host.chat;
    const self = chat.localUserId() ?? '';
    try {
      await ensureLocalStore().catch(() => undefined);
      const answer = await chat.groupCrypto.acceptGroupMemberLocal(conversationId, userId);
      this.host.forgetDistributedEpoch(conversationId);
      this.host.markRosterAccepted(conversationId, userId, undefined, answer.groupEpoch);
      await this.host.distributeSkdm(conversationId, { force: true });
      await chat.history.addMessages([
        systemLine(
          localLineId(`sys-confirm-${conversationId}-${userId}`),
          conversationId,
          'out',
          self,
          `Accepted member ${shortUser(userId)} for group crypto (epoch reset + SKDM)`,
        ),
      ]);
    } catch (reason) {
      chat.update({ sendError: describeError(reason) });
    } finally {
      this.drop(conversationId, userId);
    }
  };

  dismissMembershipConfirm = (): void => {
    this.setQueue(advanceConfirm(this.queue));
  };

  reopenMembershipConfirm = (conversationId: string, userId?: string): void => {
    const roster = this.host.rosters()[conversationId];
    if (roster) this.setQueue(reopenConfirm(this.queue, roster, userId));
  };
}
