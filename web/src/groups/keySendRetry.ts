// A sender key the server refused (or never confirmed): the member is marked unreached, the group
// waits for its key again, and the distribution is tried again after a short delay, a few times
// per epoch; past that the key waits for the next connection.
import { debugLog } from '../debug/debugLog';
import type { DistributionHost, MembershipCore } from './membershipCore';

/** A sender key the server refused is sent again after this long, at most this many times in a row. */
export const KEY_RETRY_DELAY_MS = 2000;
export const KEY_RETRY_LIMIT = 3;

/** What the retries read and change on membership. */
export type KeyRetryHost = Pick<DistributionHost, 'chat' | 'pendingSkdm' | 'syncPending' | 'settleHealth'> &
  Pick<MembershipCore, 'group' | 'distributeSkdm'>;

const short = (id: string) => id.slice(0, 8);

export class KeySendRetry {
  private readonly tries = new Map<string, number>();
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();

  constructor(private readonly host: KeyRetryHost) {}

  /** Forgets the counts and cancels every retry waiting. */
  reset(): void {
    this.tries.clear();
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }

  keySendFailed(conversationId: string, userId: string, groupEpoch: number): void {
    const chat = this.host.chat;
    if (chat.localUserId() === null || !this.host.group(conversationId)) return;
    debugLog('skdm', `key to ${short(userId)} for ${short(conversationId)} epoch=${String(groupEpoch)} not delivered`, 'warn');
    chat.groupCrypto.ledger.markUnreached(conversationId, groupEpoch, userId);
    this.host.pendingSkdm.add(conversationId);
    this.host.syncPending();
    this.host.settleHealth(conversationId);
    // counted per epoch; past the limit the key waits for the next connection
    const attempt = `${conversationId}:${String(groupEpoch)}`;
    const tries = this.tries.get(attempt) ?? 0;
    if (tries >= KEY_RETRY_LIMIT) return;
    this.tries.set(attempt, tries + 1);
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      void this.host.distributeSkdm(conversationId, { force: false });
    }, KEY_RETRY_DELAY_MS);
    this.timers.add(timer);
  }
}
