// Test-only: a server that pushes a delivered envelope to its recipient once more.
import type { ServerContext } from "./context.js";
import { ApiError } from "./http/router.js";
import { newId } from "./ids.js";
import * as records from "./records.js";
import type { Envelope } from "./store/state.js";

export interface Replay {
  /** The envelope pushed again as it was. */
  original: string;
  /** The copy of it kept (and pushed) under a new envelope id and client message id. */
  copy: string;
  /** How many of the recipient's sockets each push reached (0 while it is offline). */
  reached: number;
}

/**
 * Takes the newest envelope addressed to the user's active device, pushes it again as it was, then
 * keeps a copy of it with a new envelope id, server time and client message id and pushes that too.
 * The copy stays in the device's box, so a sync after a restart brings it as well.
 */
export function replayNewestEnvelope(ctx: ServerContext, username: string): Replay {
  const user = ctx.state.users.get(ctx.state.usersByName.get(username) ?? "");
  const deviceId = user?.activeDeviceId ?? "";
  const original = ctx.state.envelopesByDevice.get(deviceId)?.at(-1);
  if (!original) throw new ApiError(404, "not_found", `no envelope was delivered to ${username}`);
  const reached = ctx.push.toDevice(deviceId, { op: "message.incoming", message: records.envelope(original) });
  const ts = ctx.clock.now();
  const copy: Envelope = { ...original, id: ctx.envelopeIds.next(ts), serverTsMs: ts, clientMsgId: newId() };
  ctx.state.addEnvelope(copy);
  ctx.push.toDevice(deviceId, { op: "message.incoming", message: records.envelope(copy) });
  return { original: original.id, copy: copy.id, reached };
}
