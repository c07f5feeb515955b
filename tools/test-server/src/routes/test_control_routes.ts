// Fault injection and counters for tests; mounted only with test controls on.
import type { ServerContext } from "../context.js";
import { ApiError, type Router } from "../http/router.js";
import * as records from "../records.js";
import { replayNewestEnvelope } from "../replay.js";
import type { User } from "../store/state.js";
import {
  type Check,
  boolean,
  integer,
  isRecord,
  list,
  nonEmptyText,
  optional,
  record,
  required,
  username,
  uuid,
} from "../validation.js";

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
  heldPaths: optional(list(nonEmptyText, { max: 16 })),
});

/** A "membership.updated" the server's own list does not back, pushed to one user only. */
const ForgedMembershipRequest = record({
  to: required(username),
  conversationId: required(uuid),
  members: required(list(username, { min: 1, max: 16 })),
  addedBy: required(username),
});

const ReplayRequest = record({ username: required(username) });

/** Any JSON object: a raw frame is sent as it is given, whatever it holds. */
const anyObject: Check<Record<string, unknown>> = (value, path, issues) => {
  if (isRecord(value)) return value;
  issues.push({ path, message: "expected an object" });
  return undefined;
};

/** How many copies one push may send: enough for a flood, bounded so a test stops by itself. */
const MAX_PUSHED_FRAMES = 20_000;

const PushRequest = record({
  username: required(username),
  frames: required(list(anyObject, { min: 1, max: 100 })),
  repeat: required(integer({ min: 1, max: MAX_PUSHED_FRAMES })),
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
    if (body.heldPaths !== undefined) faults.heldPaths = body.heldPaths;
    return { status: 200, body: faults.snapshot() };
  });

  // Sends the given frames, as they are, `repeat` times over to every socket of the user, all at
  // once (a flood of frames the way a faulty or hostile server would send it).
  router.add("POST", "/__test/push", (req) => {
    const body = req.body(PushRequest);
    const user = ctx.state.userByName(body.username);
    if (!user) return { status: 404, body: { code: "not_found", message: "no such user" } };
    for (let i = 0; i < body.repeat; i++) {
      for (const frame of body.frames) ctx.push.toUser(user.id, frame);
    }
    return { status: 200, body: { pushed: body.repeat * body.frames.length } };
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

  // The newest envelope to a user pushed again, as it was and under new ids (replay.ts).
  router.add("POST", "/__test/replay", (req) => {
    const body = req.body(ReplayRequest);
    return { status: 200, body: replayNewestEnvelope(ctx, body.username) };
  });

  router.add("GET", "/__test/stats", () => ({ status: 200, body: stats() }));

  // Every stored blob as the server holds it, so a test can check that it is only ciphertext.
  router.add("GET", "/__test/media", () => ({
    status: 200,
    body: [...ctx.state.media.values()].map((blob) => ({ id: blob.id, mime: blob.mime, data: blob.data.toString("base64") })),
  }));
}
