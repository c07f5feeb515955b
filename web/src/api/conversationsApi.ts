// Conversation list, group creation and membership changes.
import { Conversation, ConversationList, type ConversationMember } from '../contract/serverContract';
import { asRecord, readListError, readWriteError } from './errorReaders';
import { pathPart, readValidated, sendApiRequest } from './request';

export async function listConversations(apiBaseUrl: string, accessToken: string): Promise<Conversation[]> {
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'GET',
    path: '/v1/conversations',
    token: accessToken,
    accept: true,
  });
  if (!response.ok) throw await readListError(response);
  return (await readValidated(response, ConversationList)).conversations;
}

export async function createGroupConversation(
  apiBaseUrl: string,
  accessToken: string,
  title: string,
  memberUserIds: string[],
): Promise<Conversation> {
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'POST',
    path: '/v1/conversations',
    token: accessToken,
    body: { type: 'group', title, memberUserIds },
    accept: true,
  });
  if (!response.ok) throw await readWriteError(response);
  return readValidated(response, Conversation);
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
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'POST',
    path: `/v1/conversations/${pathPart(conversationId)}/members`,
    token: accessToken,
    body: member,
    accept: true,
  });
  if (!response.ok) throw await readWriteError(response);
  const answer = asRecord(await response.json());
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
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'DELETE',
    path: `/v1/conversations/${pathPart(conversationId)}/members/${pathPart(userId)}`,
    token: accessToken,
    accept: true,
  });
  if (!response.ok) throw await readWriteError(response);
  const answer = asRecord(await response.json());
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
