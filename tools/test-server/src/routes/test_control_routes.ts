// Fault injection and counters for tests; mounted only with test controls on.
import type { ServerContext } from "../context.js";
import { ApiError, type Router } from "../http/router.js";
import * as records from "../records.js";
import type { User } from "../store/state.js";
import { boolean, integer, list, nonEmptyText, optional, record, required, username, uuid } from "../validation.js";

const FaultsRequest = record({
  ticketRefusal: optional(
    record({
      count: required(integer({ min: 1 })),
      status: required(integer({ min: 400, max: 599 })),
      code: required(nonEmptyText),
      message: required(nonEmptyText),
    }),
  ),
  droppedAcks: optional(integer({ min: 0 })),
  duplicateDeliveries: optional(integer({ min: 0 })),
  prekeysExhausted: optional(boolean),
  unacknowledgedUsernames: optional(list(username, { max: 16 })),
  stalledSync: optional(boolean),
});

/** A "membership.updated" the server's own list does not back, pushed to one user only. */
const ForgedMembershipRequest = record({
  to: required(username),
  conversationId: required(uuid),
  members: required(list(username, { min: 1, max: 16 })),
  addedBy: required(username),
});

export function addTestControlRoutes(router: Router, ctx: ServerContext, stats: () => object): void {
  router.add("POST", "/__test/faults", (req) => {
    const body = req.body(FaultsRequest);
    const { faults } = ctx;
    if (body.ticketRefusal) {
      const { count, ...rest } = body.ticketRefusal;
      faults.ticketRefusal = { remaining: count, ...rest };
    }
    if (body.droppedAcks !== undefined) faults.droppedAcks = body.droppedAcks;
    if (body.duplicateDeliveries !== undefined) faults.duplicateDeliveries = body.duplicateDeliveries;
    if (body.prekeysExhausted !== undefined) faults.prekeysExhausted = body.prekeysExhausted;
    if (body.unacknowledgedUsernames !== undefined) faults.unacknowledgedUsernames = body.unacknowledgedUsernames;
    if (body.stalledSync !== undefined) faults.stalledSync = body.stalledSync;
    return { status: 200, body: faults.snapshot() };
  });

  router.add("POST", "/__test/push-membership", (req) => {
    const body = req.body(ForgedMembershipRequest);
    const userNamed = (name: string): User => {
      const user = ctx.state.userByName(name);
      if (!user) throw new ApiError(404, "not_found", `no user ${name}`);
      return user;
    };
    const conversation = ctx.state.conversations.get(body.conversationId);
    const now = ctx.clock.now();
    const frame = {
      op: "membership.updated",
      conversationId: body.conversationId,
      members: body.members.map((name) => {
        const { id } = userNamed(name);
        return records.member(conversation?.members.get(id) ?? { userId: id, role: "member", joinedAt: now });
      }),
      addedBy: userNamed(body.addedBy).id,
      title: conversation?.title ?? null,
    };
    ctx.push.toUser(userNamed(body.to).id, frame);
    return { status: 200, body: frame };
  });

  router.add("POST", "/__test/reset", () => {
    ctx.faults.reset();
    return { status: 200, body: ctx.faults.snapshot() };
  });

  router.add("GET", "/__test/stats", () => ({ status: 200, body: stats() }));

  // Every stored blob as the server holds it, so a test can check that it is only ciphertext.
  router.add("GET", "/__test/media", () => ({
    status: 200,
    body: [...ctx.state.media.values()].map((blob) => ({ id: blob.id, mime: blob.mime, data: blob.data.toString("base64") })),
  }));
}
