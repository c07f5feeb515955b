// PUT /v1/keys/bundle, GET /v1/keys/bundle/{userId}, GET /v1/keys/active-device/{userId}
import { authenticate } from "../auth.js";
import type { ServerContext } from "../context.js";
import { ApiError, param, type Router } from "../http/router.js";
import { KeyBundleUpload } from "../requests.js";
import type { Device, KeyBundle } from "../store/state.js";
import { uuid } from "../validation.js";

function activeDeviceOf(ctx: ServerContext, userId: string): Device {
  const user = ctx.state.users.get(userId);
  if (!user) throw new ApiError(404, "not_found", "User not found");
  const device = ctx.state.devices.get(user.activeDeviceId);
  if (!device || device.revokedAt !== null) throw new ApiError(404, "not_found", "User has no active device");
  return device;
}

export function addKeyRoutes(router: Router, ctx: ServerContext): void {
  router.add("PUT", "/v1/keys/bundle", (req) => {
    const { device } = authenticate(ctx, req.req);
    const upload = req.body(KeyBundleUpload);
    let bundle = device.bundle;
    if (!bundle || bundle.identityKey !== upload.identityKey) {
      // A new identity makes every earlier key of the device worthless: start over.
      bundle = {
        identityKey: upload.identityKey,
        registrationId: upload.registrationId,
        signedPreKey: upload.signedPreKey,
        oneTimePreKeys: new Map(),
        seenOneTimePreKeyIds: new Set(),
        maxOneTimePreKeyId: null,
      } satisfies KeyBundle;
      device.bundle = bundle;
    }
    bundle.registrationId = upload.registrationId;
    bundle.signedPreKey = upload.signedPreKey;
    for (const key of upload.oneTimePreKeys) {
      // A key id seen once is never taken again, also after it was handed out.
      if (bundle.seenOneTimePreKeyIds.has(key.keyId)) continue;
      bundle.seenOneTimePreKeyIds.add(key.keyId);
      bundle.oneTimePreKeys.set(key.keyId, key.publicKey);
      if (bundle.maxOneTimePreKeyId === null || key.keyId > bundle.maxOneTimePreKeyId) {
        bundle.maxOneTimePreKeyId = key.keyId;
      }
    }
    return {
      status: 200,
      body: {
        ok: true,
        unusedOneTimePreKeyCount: bundle.oneTimePreKeys.size,
        maxOneTimePreKeyId: bundle.maxOneTimePreKeyId,
      },
    };
  });

  router.add("GET", "/v1/keys/bundle/{userId}", (req) => {
    authenticate(ctx, req.req);
    const userId = param(req, "userId", uuid);
    const device = activeDeviceOf(ctx, userId);
    const bundle = device.bundle;
    if (!bundle) throw new ApiError(404, "not_found", "User has not published a key bundle");
    const published: Record<string, unknown> = {
      identityKey: bundle.identityKey,
      registrationId: bundle.registrationId,
      signedPreKey: { ...bundle.signedPreKey },
    };
    if (!ctx.faults.prekeysExhausted && bundle.oneTimePreKeys.size > 0) {
      // Hand out the oldest key, once: it leaves the server with this answer.
      const keyId = Math.min(...bundle.oneTimePreKeys.keys());
      const publicKey = bundle.oneTimePreKeys.get(keyId) ?? "";
      bundle.oneTimePreKeys.delete(keyId);
      published.oneTimePreKey = { keyId, publicKey };
    }
    return { status: 200, body: { userId, deviceId: device.id, bundle: published } };
  });

  router.add("GET", "/v1/keys/active-device/{userId}", (req) => {
    authenticate(ctx, req.req);
    const userId = param(req, "userId", uuid);
    const device = activeDeviceOf(ctx, userId);
    if (!device.bundle) throw new ApiError(404, "not_found", "User has not published a key bundle");
    return { status: 200, body: { userId, deviceId: device.id, registrationId: device.bundle.registrationId } };
  });
}
