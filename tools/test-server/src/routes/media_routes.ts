// POST /v1/media, GET /v1/media/{id}
import { authenticate } from "../auth.js";
import type { ServerContext } from "../context.js";
import { ApiError, param, type Router } from "../http/router.js";
import { newId } from "../ids.js";
import * as records from "../records.js";
import { MediaUpload } from "../requests.js";
import type { MediaBlob } from "../store/state.js";
import { uuid } from "../validation.js";
import { memberConversation } from "./conversation_routes.js";

function decodeBase64(text: string): Buffer {
  const normal = text.replace(/-/g, "+").replace(/_/g, "/").replace(/=+$/, "");
  if (normal.length % 4 === 1) throw new ApiError(400, "validation_error", "data: expected base64");
  return Buffer.from(normal, "base64");
}

export function addMediaRoutes(router: Router, ctx: ServerContext): void {
  router.add("POST", "/v1/media", (req) => {
    const { user } = authenticate(ctx, req.req);
    const body = req.body(MediaUpload);
    if (body.conversationId !== null) memberConversation(ctx, body.conversationId, user.id);
    const data = decodeBase64(body.data);
    const limit = body.purpose === "avatar" ? ctx.settings.limits.maxAvatarBytes : ctx.settings.limits.maxFileBytes;
    if (data.length > limit) throw new ApiError(413, "validation_error", `data: larger than ${limit} bytes`);
    const blob: MediaBlob = {
      id: newId(),
      ownerId: user.id,
      purpose: body.purpose,
      conversationId: body.conversationId,
      mime: body.mime,
      data,
      createdAt: ctx.clock.now(),
    };
    ctx.state.media.set(blob.id, blob);
    return { status: 201, body: records.mediaBlob(blob) };
  });

  router.add("GET", "/v1/media/{blobId}", (req) => {
    const { user } = authenticate(ctx, req.req);
    const blob = ctx.state.media.get(param(req, "blobId", uuid));
    if (!blob) throw new ApiError(404, "not_found", "Media not found");
    if (blob.conversationId !== null) {
      const conversation = ctx.state.conversations.get(blob.conversationId);
      if (!conversation?.members.has(user.id)) throw new ApiError(404, "not_found", "Media not found");
    }
    return { status: 200, body: { ...records.mediaBlob(blob), data: blob.data.toString("base64") } };
  });
}
