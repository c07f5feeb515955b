// GET /v1/contacts; POST /v1/contacts/request, /v1/contacts/request/{id}/accept, .../reject
import { authenticate } from "../auth.js";
import type { ServerContext } from "../context.js";
import { ApiError, param, type Router } from "../http/router.js";
import { newId } from "../ids.js";
import * as records from "../records.js";
import { ContactRequestCreate } from "../requests.js";
import { pairKey, type Conversation, type ContactRequest, type User } from "../store/state.js";
import { uuid } from "../validation.js";

/** Tells both sides that their buddy lists changed, so that they reload them. */
function notifyPair(ctx: ServerContext, a: User, b: User): void {
  const about = (u: User) => ({
    op: "profile.updated",
    userId: u.id,
    displayName: u.displayName,
    statusMessage: u.statusMessage,
    avatarBlobId: u.avatarBlobId,
  });
  ctx.push.toUser(a.id, about(b));
  ctx.push.toUser(b.id, about(a));
}

function contactOf(ctx: ServerContext, viewer: string, other: User) {
  const friendship = ctx.state.friendshipOf(viewer, other.id);
  if (friendship) {
    const presence = ctx.push.presenceOf(other.id);
    return records.contact(other, "accepted", {
      conversationId: friendship.conversationId,
      ...(presence !== "offline" ? { presence } : {}),
    });
  }
  const request = ctx.state.pendingRequestBetween(viewer, other.id);
  if (!request) return null;
  return records.contact(other, request.fromUserId === viewer ? "pending_outgoing" : "pending_incoming", {
    requestId: request.id,
  });
}

function pendingRequestFor(ctx: ServerContext, requestId: string, userId: string): ContactRequest {
  const request = ctx.state.contactRequests.get(requestId);
  if (!request || (request.toUserId !== userId && request.fromUserId !== userId)) {
    throw new ApiError(404, "not_found", "Contact request not found");
  }
  return request;
}

function directConversationFor(ctx: ServerContext, a: string, b: string): Conversation {
  const existing = ctx.state.directConversation(a, b);
  if (existing) return existing;
  const now = ctx.clock.now();
  const conversation: Conversation = {
    id: newId(),
    type: "direct",
    title: null,
    members: new Map([
      [a, { userId: a, role: "member", joinedAt: now }],
      [b, { userId: b, role: "member", joinedAt: now }],
    ]),
    createdAt: now,
    updatedAt: now,
  };
  ctx.state.conversations.set(conversation.id, conversation);
  return conversation;
}

export function addContactRoutes(router: Router, ctx: ServerContext): void {
  router.add("GET", "/v1/contacts", (req) => {
    const { user } = authenticate(ctx, req.req);
    const others: string[] = [];
    for (const f of ctx.state.friendships.values()) {
      if (f.userIds.includes(user.id)) others.push(f.userIds[0] === user.id ? f.userIds[1] : f.userIds[0]);
    }
    for (const r of ctx.state.contactRequests.values()) {
      if (r.fromUserId === user.id) others.push(r.toUserId);
      else if (r.toUserId === user.id) others.push(r.fromUserId);
    }
    const contacts = [];
    for (const id of others) {
      const other = ctx.state.users.get(id);
      const c = other ? contactOf(ctx, user.id, other) : null;
      if (c) contacts.push(c);
    }
    return { status: 200, body: { contacts } };
  });

  router.add("POST", "/v1/contacts/request", (req) => {
    const { user } = authenticate(ctx, req.req);
    const body = req.body(ContactRequestCreate);
    const target = ctx.state.userByName(body.username);
    if (!target) throw new ApiError(404, "not_found", "No user with that username");
    if (target.id === user.id) throw new ApiError(400, "validation_error", "You cannot add yourself");
    if (ctx.state.friendshipOf(user.id, target.id)) throw new ApiError(409, "conflict", "Already contacts");
    if (ctx.state.pendingRequestBetween(user.id, target.id)) {
      throw new ApiError(409, "conflict", "A contact request between you is already pending");
    }
    const request: ContactRequest = { id: newId(), fromUserId: user.id, toUserId: target.id, createdAt: ctx.clock.now() };
    ctx.state.contactRequests.set(request.id, request);
    notifyPair(ctx, user, target);
    return { status: 201, body: records.contactRequest(request) };
  });

  router.add("POST", "/v1/contacts/request/{requestId}/accept", (req) => {
    const { user } = authenticate(ctx, req.req);
    const requestId = param(req, "requestId", uuid);
    const request = pendingRequestFor(ctx, requestId, user.id);
    if (request.toUserId !== user.id) throw new ApiError(403, "forbidden", "Only the recipient can accept");
    const from = ctx.state.users.get(request.fromUserId);
    if (!from) throw new ApiError(404, "not_found", "Contact request not found");
    ctx.state.contactRequests.delete(request.id);
    const conversation = directConversationFor(ctx, from.id, user.id);
    ctx.state.friendships.set(pairKey(from.id, user.id), {
      userIds: [from.id, user.id],
      conversationId: conversation.id,
      createdAt: ctx.clock.now(),
    });
    notifyPair(ctx, user, from);
    ctx.push.introduce(user.id, from.id);
    return {
      status: 200,
      body: { contact: contactOf(ctx, user.id, from), conversation: records.conversation(conversation) },
    };
  });

  router.add("POST", "/v1/contacts/request/{requestId}/reject", (req) => {
    const { user } = authenticate(ctx, req.req);
    const requestId = param(req, "requestId", uuid);
    const request = pendingRequestFor(ctx, requestId, user.id);
    ctx.state.contactRequests.delete(request.id);
    const other = ctx.state.users.get(request.fromUserId === user.id ? request.toUserId : request.fromUserId);
    if (other) notifyPair(ctx, user, other);
    return { status: 204 };
  });
}
