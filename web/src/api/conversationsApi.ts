// Conversation list, group creation and membership changes.
import { Conversation, ConversationList, type ConversationMember } from '../contract/serverContract';
import { readListError, readWriteError } from './errorReaders';
import { fetchRecord, fetchValidated, pathPart } from './request';

export async function listConversations(apiBaseUrl: string, accessToken: string): Promise<Conversation[]> {
  const call = { method: 'GET', path: '/v1/conversations', token: accessToken };
  return (await fetchValidated(apiBaseUrl, call, readListError, ConversationList)).conversations;
}

export async function createGroupConversation(
  apiBaseUrl: string,
  accessToken: string,
  title: string,
  memberUserIds: string[],
): Promise<Conversation> {
  const call = { method: 'POST', path: '/v1/conversations', token: accessToken, body: { type: 'group', title, memberUserIds } };
  return await fetchValidated(apiBaseUrl, call, readWriteError, Conversation);
}

export interface MembershipChange {
  conversation: Conversation;
  /** The answer's member list as the server sent it. */
  members: unknown;
}

/** Adds a member by user id or by user name (exactly one of the two). */
export async function addConversationMember(
  apiBaseUrl: string,
  accessToken: string,
  conversationId: string,
  member: { userId: string } | { username: string },
): Promise<MembershipChange> {
  const call = { method: 'POST', path: `/v1/conversations/${pathPart(conversationId)}/members`, token: accessToken, body: member };
  const answer = await fetchRecord(apiBaseUrl, call, readWriteError);
  return { conversation: Conversation.parse(answer.conversation), members: answer.members };
}

export interface MemberRemoval extends MembershipChange {
  /** True only when the server says the conversation is gone. */
  deleted: boolean;
}

export async function removeConversationMember(
  apiBaseUrl: string,
  accessToken: string,
  conversationId: string,
  userId: string,
): Promise<MemberRemoval> {
  const path = `/v1/conversations/${pathPart(conversationId)}/members/${pathPart(userId)}`;
  const answer = await fetchRecord(apiBaseUrl, { method: 'DELETE', path, token: accessToken }, readWriteError);
  return {
    conversation: Conversation.parse(answer.conversation),
    members: answer.members,
    deleted: answer.deleted === true,
  };
}

/** Removes the local user from a conversation. */
export async function leaveConversation(
  apiBaseUrl: string,
  accessToken: string,
  conversationId: string,
  localUserId: string,
): Promise<{ deleted: boolean }> {
  const { deleted } = await removeConversationMember(apiBaseUrl, accessToken, conversationId, localUserId);
  return { deleted };
}

export type { ConversationMember };
