// Sending the own sender key to a group's members: one distribution of a conversation at a time
// (the next waits for the one running), skipped when every target already holds the key of the
// current epoch; each key send is kept as a pending send until the server confirms it.
import type { GroupDistributionOutcome } from '../chat/groupPort';
import { debugLog } from '../debug/debugLog';
import { describeError } from '../native/errorTexts';
import { groupGetState } from '../native/groups';
import { ensureLocalStore } from '../native/store';
import { distributionTargets } from './groupDecisions';
import type { DistributionHost } from './membershipCore';

const short = (id: string) => id.slice(0, 8);

export class KeyDistribution {
  private readonly distributing = new Map<string, Promise<unknown>>();
  private readonly lastDistributedEpoch = new Map<string, number>();

  constructor(private readonly host: DistributionHost) {}

  reset(): void {
    this.lastDistributedEpoch.clear();
    this.distributing.clear();
  }

  /** The next distribution of the conversation sends even when the epoch's was complete. */
  forgetEpoch(conversationId: string): void {
    this.lastDistributedEpoch.delete(conversationId);
  }

  /** Settles when the distribution running for the conversation (if any) has ended. */
  async running(conversationId: string): Promise<void> {
    await this.distributing.get(conversationId)?.catch(() => undefined);
  }

  distribute(conversationId: string, force: boolean): Promise<GroupDistributionOutcome> {
    const before = this.distributing.get(conversationId) ?? Promise.resolve();
    const run = before.then(
      () => this.distributeNow(conversationId, force),
      () => this.distributeNow(conversationId, force),
    );
    this.distributing.set(conversationId, run);
    void run.finally(() => {
      if (this.distributing.get(conversationId) === run) this.distributing.delete(conversationId);
    });
    return run;
  }

  private async distributeNow(conversationId: string, force: boolean): Promise<GroupDistributionOutcome> {
    this.host.pendingSkdm.add(conversationId);
    this.host.syncPending();
    try {
      const localUserId = this.host.chat.localUserId();
      const client = this.host.chat.client();
      if (!client?.isAuthenticated() || localUserId === null) return { sent: 0, errors: ['not authenticated'] };
      const accessToken = await this.host.chat.auth.getAccessToken();
      if (accessToken === null) return { sent: 0, errors: ['no token'] };
      await ensureLocalStore();
      const state = await groupGetState(conversationId);
      const roster = this.host.rosters()[conversationId];
      const members = roster ? roster.members.map((member) => member.userId) : (this.host.serverMemberIds(conversationId) ?? []);
      const targets = distributionTargets(localUserId, state.acceptedMemberIds, members, roster?.pendingConfirmUserIds ?? []);
      const crypto = this.host.chat.groupCrypto;
      const reached = crypto.ledger.get(conversationId);
      const unreached = targets.filter((id) => reached?.epoch !== state.groupEpoch || !reached.reached.includes(id));
      if (!force && this.lastDistributedEpoch.get(conversationId) === state.groupEpoch && unreached.length === 0) {
        this.host.pendingSkdm.delete(conversationId);
        return { sent: 0, errors: [] };
      }
      const result = await crypto.distributeSkdmToAccepted({
        conversationId,
        apiBaseUrl: this.host.chat.auth.getSnapshot().apiBaseUrl,
        accessToken,
        client,
        targetUserIds: targets,
      });
      for (const send of result.pending) {
        this.host.chat.sender.pendingSends.set(send.reqId, {
          kind: 'skdm',
          clientMsgId: send.clientMsgId,
          peerUserId: send.peerUserId,
          usedPrekey: send.usedPrekey,
          peerDeviceId: send.peerDeviceId,
          conversationId,
          groupEpoch: send.groupEpoch,
        });
        if (send.usedPrekey) {
          this.host.chat.sender.prekeyByClientMsgId.set(send.clientMsgId, { peerUserId: send.peerUserId, peerDeviceId: send.peerDeviceId });
        }
      }
      if (result.errors.length > 0) {
        debugLog('skdm', `SKDM distribute errors ${short(conversationId)}: ${result.errors.join('; ')}`, 'warn');
      } else {
        this.host.pendingSkdm.delete(conversationId);
        if (result.sent > 0) this.lastDistributedEpoch.set(conversationId, state.groupEpoch);
      }
      this.host.settleHealth(conversationId);
      return { sent: result.sent, errors: result.errors };
    } catch (reason) {
      return { sent: 0, errors: [describeError(reason)] };
    } finally {
      this.host.syncPending();
    }
  }
}
