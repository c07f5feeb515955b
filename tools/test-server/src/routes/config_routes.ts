// GET /v1/config, POST /v1/ws/ticket
import { authenticate, sweepExpired } from "../auth.js";
import type { ServerContext } from "../context.js";
import { ApiError, type Router } from "../http/router.js";
import { newToken } from "../ids.js";

export function addConfigRoutes(router: Router, ctx: ServerContext): void {
  router.add("GET", "/v1/config", (req) => {
    authenticate(ctx, req.req);
    const { registrationMode, featureFlags, limits } = ctx.settings;
    return {
      status: 200,
      body: {
        protocolVersion: 1,
        registrationMode,
        featureFlags: {
          group_chats: featureFlags.group_chats,
          calls_enabled: featureFlags.calls_enabled,
          calls_e2ee: featureFlags.calls_e2ee,
          server_unfurl: featureFlags.server_unfurl,
        },
        limits: {
          maxImageBytes: limits.maxImageBytes,
          maxFileBytes: limits.maxFileBytes,
          maxAvatarBytes: limits.maxAvatarBytes,
          syncLimitDefault: limits.syncLimitDefault,
          maxGroupMembers: limits.maxGroupMembers,
        },
      },
    };
  });

  router.add("POST", "/v1/ws/ticket", (req) => {
    const refusal = ctx.faults.takeTicketRefusal();
    if (refusal) throw new ApiError(refusal.status, refusal.code as "unauthorized", refusal.message);
    const { session } = authenticate(ctx, req.req);
    if (ctx.state.tickets.size % 256 === 255) sweepExpired(ctx);
    const ticket = newToken();
    const expiresIn = ctx.settings.ticketTtlSeconds;
    ctx.state.tickets.set(ticket, { sessionId: session.id, expiresAt: ctx.clock.now() + expiresIn * 1000 });
    return { status: 200, body: { ticket, expiresIn } };
  });
}
