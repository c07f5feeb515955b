// The chat's questions about a group line's or sender key's sender: whether a sender the roster
// does not hold is a member after all (the server's list read again once per roster change), and
// whether a member's sender key may be installed.
import type { ChatSession } from '../chat/chatSession';
import type { SenderStanding } from '../chat/groupPort';
import type { Conversation } from '../contract/serverContract';
import { debugLog } from '../debug/debugLog';
import { readNativeError } from '../native/errorTexts';
import { groupGetState } from '../native/groups';
import type { GroupRoster } from './groupDecisions';
import type { RosterBuilder } from './rosterBuilding';

/** What the sender checks read on membership. */
export interface SenderCheckHost {
  readonly chat: ChatSession;
  rosters(): Readonly<Record<string, GroupRoster>>;
  group(conversationId: string): Conversation | undefined;
  serverMemberIds(conversationId: string): string[] | null;
  isMember(conversationId: string, userId: string): boolean;
}

const short = (id: string) => id.slice(0, 8);

export class SenderChecks {
  /** Per group: the roster was checked against the server's list since it last changed. */
  private readonly serverListChecks = new Map<string, Promise<boolean>>();

  constructor(
    private readonly host: SenderCheckHost,
    private readonly rosters: RosterBuilder,
  ) {}

  /** Every group's list is read again when next asked. */
  reset(): void {
    this.serverListChecks.clear();
  }

  /** The group's roster changed: its list is read again when next asked. */
  forget(conversationId: string): void {
    this.serverListChecks.delete(conversationId);
  }

  async senderStanding(conversationId: string, userId: string): Promise<SenderStanding> {
    if (this.host.isMember(conversationId, userId)) return 'member';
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
    if (this.host.isMember(conversationId, userId)) return 'member';
    // a change of the members that arrived after this line is not applied yet: asked again after it
    return this.rosters.waitsForArrivals(conversationId) ? 'unsettled' : 'outsider';
  }

  /** Reads the server's list and brings the roster to it; false when the list could not be read. */
  private async checkAgainstServerList(conversationId: string): Promise<boolean> {
    if (!(await this.host.chat.refreshGroups())) return false;
    this.rosters.markListFresh();
    await this.rosters.settle(conversationId, { arrival: true });
    debugLog('group', `roster ${short(conversationId)} checked against the server's member list`);
    return true;
  }

  async mayInstallSkdm(conversationId: string, senderUserId: string): Promise<boolean> {
    await this.rosters.settle(conversationId, { arrival: true });
    if (!this.host.group(conversationId)) return false;
    const roster = this.host.rosters()[conversationId];
    if (roster) {
      return (
        roster.members.some((member) => member.userId === senderUserId) &&
        !roster.pendingConfirmUserIds.includes(senderUserId)
      );
    }
    if (!(this.host.serverMemberIds(conversationId) ?? []).includes(senderUserId)) return false;
    try {
      return (await groupGetState(conversationId)).acceptedMemberIds.includes(senderUserId);
    } catch (reason) {
      // no state yet: it will be made with the group's members, the sender among them
      return readNativeError(reason).kind === 'group_not_initialized';
    }
  }
}
