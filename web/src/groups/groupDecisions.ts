// The pure decisions of group membership: who receives the own sender key, how a roster meets
// the native accepted list, the queue of confirmations, the system lines and the add-member input.
import type { ConversationMessage } from '../chat/chatTypes';
import { Uuid } from '../contract/serverContract';

export interface RosterMember {
  userId: string;
  role: string;
}

export interface GroupRoster {
  conversationId: string;
  title: string | null;
  members: RosterMember[];
  pendingConfirmUserIds: string[];
  acceptedMemberIds: string[];
  groupEpoch: number;
}

export interface MembershipConfirm {
  conversationId: string;
  title: string | null;
  userId: string;
  addedBy: string;
}

const unique = (ids: Iterable<string>) => [...new Set(ids)];

/** The own sender key goes to accepted members who are current members and not waiting for confirmation. */
export function distributionTargets(
  selfId: string,
  acceptedMemberIds: readonly string[],
  memberIds: readonly string[],
  pendingConfirmUserIds: readonly string[],
): string[] {
  const members = new Set(memberIds);
  const pending = new Set(pendingConfirmUserIds);
  return unique(acceptedMemberIds)
    .filter((id) => id !== selfId && id !== '' && members.has(id) && !pending.has(id))
    .sort();
}

export interface RosterReconciliation {
  /** Accepted natively but no longer members: un-accept them (a new epoch follows). */
  leavers: string[];
  /** Members not accepted natively: they wait for the local user's confirmation. */
  newcomers: string[];
}

/** A roster built for a state that existed already, compared with the native accepted list. */
export function reconcileRoster(
  selfId: string,
  memberIds: readonly string[],
  acceptedMemberIds: readonly string[],
): RosterReconciliation {
  const members = new Set(memberIds);
  const accepted = new Set(acceptedMemberIds);
  return {
    leavers: unique(acceptedMemberIds).filter((id) => id !== selfId && !members.has(id)),
    newcomers: unique(memberIds).filter((id) => id !== selfId && !accepted.has(id)),
  };
}

/** The confirmation on screen and those waiting behind it. */
export interface ConfirmQueue {
  current: MembershipConfirm | null;
  queued: MembershipConfirm[];
}

const same = (a: MembershipConfirm, conversationId: string, userId: string) =>
  a.conversationId === conversationId && a.userId === userId;

export function enqueueConfirm(queue: ConfirmQueue, confirm: MembershipConfirm): ConfirmQueue {
  if (queue.current && same(queue.current, confirm.conversationId, confirm.userId)) return queue;
  if (queue.queued.some((held) => same(held, confirm.conversationId, confirm.userId))) return queue;
  if (queue.current === null) return { current: confirm, queued: queue.queued };
  return { current: queue.current, queued: [...queue.queued, confirm] };
}

/** Shows the next one (the one on screen is done). */
export function advanceConfirm(queue: ConfirmQueue): ConfirmQueue {
  const [next = null, ...rest] = queue.queued;
  return { current: next, queued: rest };
}

/** Drops every confirmation of the user in the group; the next one shows when it was on screen. */
export function dropConfirm(queue: ConfirmQueue, conversationId: string, userId: string): ConfirmQueue {
  const queued = queue.queued.filter((held) => !same(held, conversationId, userId));
  if (queue.current && same(queue.current, conversationId, userId)) return advanceConfirm({ current: null, queued });
  return { current: queue.current, queued };
}

/** Drops every confirmation of the group (it was left or removed). */
export function dropGroupConfirms(queue: ConfirmQueue, conversationId: string): ConfirmQueue {
  const queued = queue.queued.filter((held) => held.conversationId !== conversationId);
  if (queue.current?.conversationId === conversationId) return advanceConfirm({ current: null, queued });
  return { current: queue.current, queued };
}

/** Brings a pending member of the roster on screen; what was on screen goes back to the front. */
export function reopenConfirm(queue: ConfirmQueue, roster: GroupRoster, userId?: string): ConfirmQueue {
  const pending = roster.pendingConfirmUserIds;
  if (pending.length === 0) return queue;
  const chosen = userId !== undefined && pending.includes(userId) ? userId : (pending[0] as string);
  const waiting = queue.queued.find((held) => same(held, roster.conversationId, chosen));
  const confirm: MembershipConfirm = waiting ?? {
    conversationId: roster.conversationId,
    title: roster.title,
    userId: chosen,
    addedBy: '',
  };
  const rest = queue.queued.filter((held) => !same(held, roster.conversationId, chosen));
  if (queue.current && !same(queue.current, roster.conversationId, chosen)) rest.unshift(queue.current);
  return { current: confirm, queued: rest };
}

/**
 * "Joined “<title>” · <n> members" for a new roster, else "Roster updated · <n> members";
 * followed by " · <names> left" (or " · <names> removed", when the change was somebody else's)
 * when members are gone, so that nobody leaves a group unseen.
 */
export function membershipLine(
  isNew: boolean,
  title: string | null,
  memberCount: number,
  leaving: { gone: readonly string[]; removed: boolean } = { gone: [], removed: false },
): string {
  const count = `${String(memberCount)} members`;
  const name = title !== null && title.trim() !== '' ? `“${title.trim()}”` : 'group';
  const line = isNew ? `Joined ${name} · ${count}` : `Roster updated · ${count}`;
  if (leaving.gone.length === 0) return line;
  return `${line} · ${leaving.gone.join(', ')} ${leaving.removed ? 'removed' : 'left'}`;
}

export const shortUser = (id: string) => `${id.slice(0, 8)}…`;

/** The add-member input: a user id of any version, else a user name in lower case. */
export function parseAddMemberInput(value: string): { userId: string } | { username: string } | null {
  const trimmed = value.trim();
  if (trimmed === '') return null;
  if (Uuid.safeParse(trimmed).success) return { userId: trimmed };
  return { username: trimmed.toLowerCase() };
}

/** "<prefix>-<random UUID>", else "<prefix>-<ms>-<8 base-36 characters>". */
export function localLineId(prefix: string): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return `${prefix}-${crypto.randomUUID()}`;
  return `${prefix}-${String(Date.now())}-${Math.random().toString(36).slice(2, 10).padEnd(8, '0')}`;
}

/** A line the page writes into a group conversation itself (created, added, joined, left). */
export function systemLine(
  id: string,
  conversationId: string,
  direction: 'in' | 'out',
  peerUserId: string,
  body: string,
): ConversationMessage {
  const status = direction === 'in' ? 'received' : 'sent';
  return { id, clientMsgId: id, conversationId, direction, body, ts: Date.now(), status, peerUserId };
}
