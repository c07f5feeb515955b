// GET and POST /v1/conversations; POST /v1/conversations/{id}/members;
// DELETE /v1/conversations/{id}/members/{userId}
import { authenticate } from "../auth.js";
import type { ServerContext } from "../context.js";
import { ApiError, param, type Router } from "../http/router.js";
import { newId } from "../ids.js";
import * as records from "../records.js";
import { AddMemberRequest, CreateConversationRequest } from "../requests.js";
import type { Conversation } from "../store/state.js";
import { uuid } from "../validation.js";

export function memberConversation(ctx: ServerContext, conversationId: string, userId: string): Conversation {
  const conversation = ctx.state.conversations.get(conversationId);
  if (!conversation || !conversation.members.has(userId)) throw new ApiError(404, "not_found", "Conversation not found");
  return conversation;
}

/** Sends the new member list to everyone concerned but the user who made the change. */
function announceMembership(
  ctx: ServerContext,
  conversation: Conversation,
  actorId: string,
  extraRecipients: string[],
  deleted: boolean,
): void {
  const frame: Record<string, unknown> = {
    op: "membership.updated",
    conversationId: conversation.id,
    members: [...conversation.members.values()].map(records.member),
    addedBy: actorId,
    title: conversation.title,
  };
  if (deleted) frame.deleted = true;
  const recipients = new Set([...conversation.members.keys(), ...extraRecipients]);
  recipients.delete(actorId);
  for (const id of recipients) ctx.push.toUser(id, frame);
}

export function addConversationRoutes(router: Router, ctx: ServerContext): void {
  router.add("GET", "/v1/conversations", (req) => {
    const { user } = authenticate(ctx, req.req);
    return { status: 200, body: { conversations: ctx.state.conversationsOf(user.id).map(records.conversation) } };
  });

  router.add("POST", "/v1/conversations", (req) => {
    const { user } = authenticate(ctx, req.req);
    const body = req.body(CreateConversationRequest);
    const now = ctx.clock.now();
    if (body.type === "direct") {
      if (body.peerUserId === user.id) throw new ApiError(400, "validation_error", "peerUserId: cannot be yourself");
      if (!ctx.state.users.has(body.peerUserId)) throw new ApiError(404, "not_found", "User not found");
      if (!ctx.state.friendshipOf(user.id, body.peerUserId)) {
        throw new ApiError(403, "forbidden", "Direct conversations need an accepted contact");
      }
      const existing = ctx.state.directConversation(user.id, body.peerUserId);
      if (existing) return { status: 200, body: records.conversation(existing) };
      const conversation: Conversation = {
        id: newId(),
        type: "direct",
        title: null,
        members: new Map([
          [user.id, { userId: user.id, role: "member", joinedAt: now }],
          [body.peerUserId, { userId: body.peerUserId, role: "member", joinedAt: now }],
        ]),
        createdAt: now,
        updatedAt: now,
      };
      ctx.state.conversations.set(conversation.id, conversation);
      return { status: 201, body: records.conversation(conversation) };
    }
    if (!ctx.settings.featureFlags.group_chats) throw new ApiError(403, "forbidden", "Group chats are disabled");
    const others = [...new Set(body.memberUserIds)].filter((id) => id !== user.id);
    for (const id of others) {
      if (!ctx.state.users.has(id)) throw new ApiError(404, "not_found", `User ${id} not found`);
    }
    const conversation: Conversation = {
      id: newId(),
      type: "group",
      title: body.title,
      members: new Map([[user.id, { userId: user.id, role: "owner", joinedAt: now }]]),
      createdAt: now,
      updatedAt: now,
    };
    for (const id of others) conversation.members.set(id, { userId: id, role: "member", joinedAt: now });
    ctx.state.conversations.set(conversation.id, conversation);
    announceMembership(ctx, conversation, user.id, [], false);
    return { status: 201, body: records.conversation(conversation) };
  });

  router.add("POST", "/v1/conversations/{conversationId}/members", (req) => {
    const { user } = authenticate(ctx, req.req);
    const conversation = memberConversation(ctx, param(req, "conversationId", uuid), user.id);
    const body = req.body(AddMemberRequest);
    if (conversation.type !== "group") throw new ApiError(400, "validation_error", "Members can only be added to groups");
    const target =
      body.userId !== undefined ? ctx.state.users.get(body.userId) : ctx.state.userByName(body.username ?? "");
    if (!target) throw new ApiError(404, "not_found", "User not found");
    if (conversation.members.has(target.id)) throw new ApiError(409, "conflict", "Already a member");
    if (conversation.members.size >= ctx.settings.limits.maxGroupMembers) {
      throw new ApiError(409, "conflict", `A group holds at most ${ctx.settings.limits.maxGroupMembers} members`);
    }
    const now = ctx.clock.now();
    conversation.members.set(target.id, { userId: target.id, role: "member", joinedAt: now });
    conversation.updatedAt = now;
    announceMembership(ctx, conversation, user.id, [], false);
    const c = records.conversation(conversation);
    return { status: 200, body: { conversation: c, members: c.members } };
  });

  router.add("DELETE", "/v1/conversations/{conversationId}/members/{userId}", (req) => {
    const { user } = authenticate(ctx, req.req);
    const conversation = memberConversation(ctx, param(req, "conversationId", uuid), user.id);
    const targetId = param(req, "userId", uuid);
    if (conversation.type !== "group") {
      throw new ApiError(400, "validation_error", "Members can only be removed from groups");
    }
    const target = conversation.members.get(targetId);
    if (!target) throw new ApiError(404, "not_found", "Not a member of this conversation");
    const actor = conversation.members.get(user.id);
    if (targetId !== user.id && actor?.role !== "owner" && actor?.role !== "admin") {
      throw new ApiError(403, "forbidden", "Only an owner or admin can remove other members");
    }
    conversation.members.delete(targetId);
    conversation.updatedAt = ctx.clock.now();
    const deleted = conversation.members.size === 0;
    if (deleted) {
      ctx.state.conversations.delete(conversation.id);
    } else if (![...conversation.members.values()].some((m) => m.role === "owner")) {
      // The group keeps an owner: the longest-standing member takes over.
      const heir = conversation.members.values().next().value;
      if (heir) heir.role = "owner";
    }
    announceMembership(ctx, conversation, user.id, [targetId], deleted);
    const c = records.conversation(conversation);
    return { status: 200, body: { conversation: c, members: c.members, deleted } };
  });
}
