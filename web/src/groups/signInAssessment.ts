// Each group's key health after sign-in: its crypto state made or read, its roster built, and
// the own sender key sent where it is new or did not reach everyone. After an unclean exit every
// group needs recovery. One pass runs at a time; a change meanwhile runs one more pass after it.
import type { ChatSession } from '../chat/chatSession';
import type { GroupCryptoHealth } from './membershipCore';
import type { GroupDistributionOutcome } from '../chat/groupPort';
import { debugLog } from '../debug/debugLog';
import { healthFromGroupState } from '../e2ee/groupCrypto';
import { describeError } from '../native/errorTexts';
import { ensureLocalStore } from '../native/store';
import type { GroupRoster } from './groupDecisions';
import type { GroupMembershipOptions } from './membershipCore';
import type { RosterBuilder } from './rosterBuilding';

/** What the assessment reads and changes on membership. */
export interface AssessmentHost {
  readonly chat: ChatSession;
  rosters(): Readonly<Record<string, GroupRoster>>;
  setHealth(conversationId: string, health: GroupCryptoHealth | null): void;
  settleHealth(conversationId: string): void;
  distributeForced(conversationId: string): Promise<GroupDistributionOutcome>;
  distributeSkdm(conversationId: string, options: { force: boolean }): Promise<GroupDistributionOutcome>;
}

const short = (id: string) => id.slice(0, 8);

export class SignInAssessment {
  private readonly assessed = new Set<string>();
  private assessing: Promise<void> | null = null;
  private again = false;
  private uncleanLogged = false;

  constructor(
    private readonly host: AssessmentHost,
    private readonly rosters: RosterBuilder,
    private readonly options: Pick<GroupMembershipOptions, 'uncleanBoot'>,
  ) {}

  reset(): void {
    this.assessed.clear();
  }

  /** The group needs no assessment (it was just made here). */
  markAssessed(conversationId: string): void {
    this.assessed.add(conversationId);
  }

  /** The group is assessed again the next time it is listed. */
  forget(conversationId: string): void {
    this.assessed.delete(conversationId);
  }

  async assess(): Promise<void> {
    if (this.assessing) {
      this.again = true;
      return this.assessing;
    }
    this.assessing = this.pass().finally(() => {
      this.assessing = null;
      if (this.again) {
        this.again = false;
        void this.assess();
      }
    });
    return this.assessing;
  }

  private async pass(): Promise<void> {
    const chat = this.host.chat;
    const self = chat.localUserId();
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
    for (const group of chat.getSnapshot().groups) {
      if (this.assessed.has(group.id) || chat.localUserId() !== self) continue;
      this.assessed.add(group.id);
      const memberIds = [...new Set([self, ...(group.members ?? []).map((member) => member.userId)])];
      const build = { conversationId: group.id, self, memberIds, title: group.title ?? null, addedBy: '' };
      try {
        if (unclean) {
          this.host.setHealth(group.id, 'needs_recovery');
          await chat.groupCrypto
            .ensureGroupCrypto({ conversationId: group.id, localUserId: self, initialMemberIds: memberIds })
            .catch(() => undefined);
          if (!this.host.rosters()[group.id]) {
            await this.rosters.queue(build);
          }
          continue;
        }
        const state = await chat.groupCrypto.ensureGroupCrypto({
          conversationId: group.id,
          localUserId: self,
          initialMemberIds: memberIds,
        });
        this.host.setHealth(group.id, healthFromGroupState(state, { pendingTargets: chat.groupCrypto.pendingTargets(group.id).length }));
        await this.rosters.running(group.id);
        if (!this.host.rosters()[group.id]) await this.rosters.queue(build);
        if (state.ownKeyJustMinted) {
          this.host.setHealth(group.id, 'pending_peers');
          const outcome = await this.host.distributeForced(group.id);
          const count = Math.max(memberIds.length, group.members?.length ?? 0, 1);
          this.host.setHealth(group.id, count > 1 && outcome.sent === 0 ? 'pending_peers' : 'ok');
          this.host.settleHealth(group.id);
        } else {
          await this.host.distributeSkdm(group.id, { force: false });
        }
      } catch (reason) {
        debugLog('group', `assessment ${short(group.id)} failed: ${describeError(reason)}`, 'warn');
        this.assessed.delete(group.id);
        this.host.setHealth(group.id, 'needs_recovery');
      }
    }
  }
}
