// The user's group actions: creating a group (its crypto state, roster, first key distribution
// and the "created" line), adding a member, leaving, and wiping the local group crypto.
import type { Conversation } from '../contract/serverContract';
import { debugLog } from '../debug/debugLog';
import { describeError } from '../native/errorTexts';
import { ensureLocalStore } from '../native/store';
import { localLineId, shortUser, systemLine } from './groupDecisions';
import type { MembershipCore } from './membershipCore';

const short = (id: string) => id.slice(0, 8);

export class GroupActions {
  constructor(private readonly core: MembershipCore) {}

  private async signedIn(): Promise<{ self: string; token: string } | null> {
    const self = this.core.chat.localUserId();
    if (self === null) {
      this.core.chat.update({ sendError: 'Not signed in' });
      return null;
    }
    const token = await this.core.chat.auth.getAccessToken();
    if (token === null) {
      this.core.chat.update({ sendError: 'No access token' });
      return null;
    }
    return { self, token };
  }

  createGroupChat = async (title: string, memberUserIds: readonly string[]): Promise<Conversation | null> => {
    const account = await this.signedIn();
    if (account === null) return null;
    try {
      await ensureLocalStore();
    } catch (reason) {
      const text = describeError(reason);
      debugLog('group', `createGroup ensureLocalStore failed: ${text}`, 'warn');
      this.core.chat.update({ sendError: `Local crypto store failed: ${text}` });
      return null;
    }
    try {
      const base = this.core.chat.auth.getSnapshot().apiBaseUrl;
      const conversation = await this.core.api.createGroupConversation(base, account.token, title.trim(), [...memberUserIds]);
      const members = [...new Set([account.self, ...memberUserIds])];
      const state = await this.core.chat.groupCrypto.ensureGroupCrypto({
        conversationId: conversation.id,
        localUserId: account.self,
        initialMemberIds: members,
      });
      this.core.setHealth(conversation.id, state.ownKeyJustMinted ? 'pending_peers' : 'ok');
      if (!this.core.group(conversation.id)) this.core.upsertGroup(conversation);
      this.core.markAssessed(conversation.id);
      this.core.setRoster({
        conversationId: conversation.id,
        title: conversation.title ?? title.trim(),
        members: (conversation.members ?? members.map((userId) => ({ userId, role: userId === account.self ? 'owner' : 'member' }))).map(
          (member) => ({ userId: member.userId, role: member.role }),
        ),
        pendingConfirmUserIds: [],
        acceptedMemberIds: members,
        groupEpoch: state.groupEpoch,
      });
      const outcome = await this.core.distributeForced(conversation.id);
      if (members.length > 1 && outcome.sent === 0) {
        debugLog('group', `${short(conversation.id)} SKDM sent=0 — stay pending_peers`, 'warn');
        this.core.setHealth(conversation.id, 'pending_peers');
      } else {
        this.core.setHealth(conversation.id, 'ok');
        this.core.settleHealth(conversation.id);
      }
      await this.core.chat.history.addMessages([
        systemLine(
          localLineId(`sys-create-${conversation.id}`),
          conversation.id,
          'out',
          account.self,
          `Group “${conversation.title ?? title.trim()}” created`,
        ),
      ]);
      return conversation;
    } catch (reason) {
      this.core.chat.update({ sendError: describeError(reason) });
      return null;
    }
  };

  addMemberToGroup = async (conversationId: string, who: { userId: string } | { username: string }): Promise<boolean> => {
    const account = await this.signedIn();
    if (account === null) return false;
    try {
      const base = this.core.chat.auth.getSnapshot().apiBaseUrl;
      const before = new Set([
        ...(this.core.rosters()[conversationId]?.members.map((member) => member.userId) ?? []),
        ...(this.core.serverMemberIds(conversationId) ?? []),
      ]);
      const change = await this.core.api.addConversationMember(base, account.token, conversationId, who);
      const answered = change.conversation.members ?? [];
      const added =
        'userId' in who
          ? who.userId
          : (answered.find((member) => !before.has(member.userId))?.userId ??
            answered.find((member) => member.userId !== account.self)?.userId);
      if (added === undefined) {
        this.core.chat.update({ sendError: 'Member added but could not resolve user id' });
        return false;
      }
      await ensureLocalStore().catch(() => undefined);
      await this.core.chat.groupCrypto.ensureGroupCrypto({ conversationId, localUserId: account.self, initialMemberIds: [account.self] });
      const answer = await this.core.chat.groupCrypto.acceptGroupMemberLocal(conversationId, added);
      this.core.forgetDistributedEpoch(conversationId);
      const known = this.core.group(conversationId);
      this.core.upsertGroup({ ...(known ?? {}), ...change.conversation });
      const roster = this.core.rosters()[conversationId];
      const memberList = answered.length > 0 ? answered : (known?.members ?? []);
      this.core.setRoster({
        conversationId,
        title: change.conversation.title ?? roster?.title ?? null,
        members: memberList.map((member) => ({ userId: member.userId, role: member.role })),
        pendingConfirmUserIds: (roster?.pendingConfirmUserIds ?? []).filter((id) => id !== added),
        acceptedMemberIds: [...new Set([...(roster?.acceptedMemberIds ?? []), added, account.self])],
        groupEpoch: answer.groupEpoch,
      });
      this.core.dropMemberConfirm(conversationId, added);
      await this.core.distributeSkdm(conversationId, { force: true });
      const label = 'username' in who ? who.username : (this.core.usernameOf(added) ?? shortUser(added));
      await this.core.chat.history.addMessages([
        systemLine(localLineId(`sys-add-${conversationId}-${added}`), conversationId, 'out', account.self, `Added member ${label}`),
      ]);
      return true;
    } catch (reason) {
      this.core.chat.update({ sendError: describeError(reason) });
      return false;
    }
  };

  leaveGroupChat = async (conversationId: string): Promise<boolean> => {
    const account = await this.signedIn();
    if (account === null) return false;
    try {
      await this.core.api.leaveConversation(this.core.chat.auth.getSnapshot().apiBaseUrl, account.token, conversationId, account.self);
      await this.core.chat.groupCrypto.wipeLocalGroupCrypto(conversationId).catch(() => false);
      this.core.chat.groupCrypto.forgetGroup(conversationId);
      this.core.removeGroupLocal(conversationId);
      this.core.chat.update({ sendError: null });
      return true;
    } catch (reason) {
      this.core.chat.update({ sendError: describeError(reason) });
      return false;
    }
  };

  wipeGroupCryptoLocal = async (conversationId: string): Promise<boolean> => {
    this.core.setHealth(conversationId, 'recovering');
    try {
      const deleted = await this.core.chat.groupCrypto.wipeLocalGroupCrypto(conversationId);
      this.core.forgetDistributedEpoch(conversationId);
      this.core.setHealth(conversationId, 'needs_recovery');
      return deleted;
    } catch (reason) {
      debugLog('group', `wipe ${short(conversationId)} failed: ${describeError(reason)}`, 'warn');
      this.core.setHealth(conversationId, 'needs_recovery');
      return false;
    }
  };
}
