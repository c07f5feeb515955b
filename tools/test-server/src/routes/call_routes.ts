// POST /v1/calls, /v1/calls/{id}/accept, /v1/calls/{id}/end
import { authenticate } from "../auth.js";
import type { ServerContext } from "../context.js";
import { ApiError, param, type Router } from "../http/router.js";
import { newId } from "../ids.js";
import * as records from "../records.js";
import { CallCreateRequest } from "../requests.js";
import { mintRoomToken } from "../room_token.js";
import type { Call, User } from "../store/state.js";
import { uuid } from "../validation.js";
import { memberConversation } from "./conversation_routes.js";

function callJoin(ctx: ServerContext, call: Call, user: User) {
  const livekitUrl = ctx.settings.room.url;
  const token = mintRoomToken(
    ctx.settings.room,
    { identity: user.id, name: user.displayName, room: call.roomName },
    ctx.clock.now(),
  );
  return { call: records.callRecord(call, { livekitUrl }), token, livekitUrl };
}

function broadcast(ctx: ServerContext, call: Call, op: "call.invite" | "call.update", except?: string): void {
  const conversation = ctx.state.conversations.get(call.conversationId);
  if (!conversation) return;
  const frame = { op, call: records.callRecord(call, { livekitUrl: ctx.settings.room.url }) };
  for (const id of conversation.members.keys()) if (id !== except) ctx.push.toUser(id, frame);
}

function callOfMember(ctx: ServerContext, callId: string, userId: string): Call {
  const call = ctx.state.calls.get(callId);
  if (!call) throw new ApiError(404, "not_found", "Call not found");
  memberConversation(ctx, call.conversationId, userId);
  return call;
}

const FINISHED = new Set(["ended", "rejected", "busy", "missed", "failed"]);

export function addCallRoutes(router: Router, ctx: ServerContext): void {
  router.add("POST", "/v1/calls", (req) => {
    const { user } = authenticate(ctx, req.req);
    const body = req.body(CallCreateRequest);
    memberConversation(ctx, body.conversationId, user.id);
    if (!ctx.settings.featureFlags.calls_enabled) throw new ApiError(403, "forbidden", "Calls are disabled");
    const id = newId();
    const call: Call = {
      id,
      conversationId: body.conversationId,
      createdBy: user.id,
      media: body.media,
      status: "ringing",
      roomName: `call-${id}`,
      createdAt: ctx.clock.now(),
      endedAt: null,
    };
    ctx.state.calls.set(call.id, call);
    broadcast(ctx, call, "call.invite", user.id);
    return { status: 201, body: callJoin(ctx, call, user) };
  });

  router.add("POST", "/v1/calls/{callId}/accept", (req) => {
    const { user } = authenticate(ctx, req.req);
    const call = callOfMember(ctx, param(req, "callId", uuid), user.id);
    if (FINISHED.has(call.status)) throw new ApiError(409, "conflict", `Call is ${call.status}`);
    if (call.status === "ringing") {
      call.status = "active";
      broadcast(ctx, call, "call.update");
    }
    return { status: 200, body: callJoin(ctx, call, user) };
  });

  router.add("POST", "/v1/calls/{callId}/end", (req) => {
    const { user } = authenticate(ctx, req.req);
    const call = callOfMember(ctx, param(req, "callId", uuid), user.id);
    if (!FINISHED.has(call.status)) {
      // A ringing call turned down by someone it rang for counts as rejected.
      call.status = call.status === "ringing" && user.id !== call.createdBy ? "rejected" : "ended";
      call.endedAt = ctx.clock.now();
      broadcast(ctx, call, "call.update");
    }
    return { status: 200, body: { call: records.callRecord(call) } };
  });
}
