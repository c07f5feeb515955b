// PATCH /v1/users/me
import { authenticate } from "../auth.js";
import type { ServerContext } from "../context.js";
import { ApiError, type Router } from "../http/router.js";
import { userProfile } from "../records.js";
import { ProfileUpdate } from "../requests.js";

export function addUserRoutes(router: Router, ctx: ServerContext): void {
  router.add("PATCH", "/v1/users/me", (req) => {
    const { user } = authenticate(ctx, req.req);
    const update = req.body(ProfileUpdate);
    if (update.avatarBlobId !== undefined && update.avatarBlobId !== null) {
      const blob = ctx.state.media.get(update.avatarBlobId);
      if (!blob || blob.purpose !== "avatar" || blob.ownerId !== user.id) {
        throw new ApiError(404, "not_found", "Avatar blob not found");
      }
    }
    const frame: Record<string, unknown> = { op: "profile.updated", userId: user.id };
    if (update.displayName !== undefined) {
      user.displayName = update.displayName;
      frame.displayName = user.displayName;
    }
    if (update.statusMessage !== undefined) {
      user.statusMessage = update.statusMessage;
      frame.statusMessage = user.statusMessage;
    }
    if (update.avatarBlobId !== undefined) {
      user.avatarBlobId = update.avatarBlobId;
      frame.avatarBlobId = user.avatarBlobId;
    }
    // Everyone who shows this user (contacts and fellow members), and the user's own sockets.
    const audience = new Set<string>([user.id, ...ctx.state.friendsOf(user.id)]);
    for (const c of ctx.state.conversationsOf(user.id)) for (const m of c.members.keys()) audience.add(m);
    for (const id of audience) ctx.push.toUser(id, frame);
    return { status: 200, body: userProfile(user) };
  });
}
