// POST /v1/auth/register, /v1/auth/login, /v1/auth/refresh, /v1/auth/logout
import {
  authResponse,
  authenticate,
  createDevice,
  endSession,
  hashPassword,
  issueAccessToken,
  newPasswordSalt,
  newRecoveryCodes,
  openSession,
  passwordMatches,
  principalOfSession,
  revokeDevice,
} from "../auth.js";
import type { ServerContext } from "../context.js";
import { ApiError, type Router } from "../http/router.js";
import { newId } from "../ids.js";
import { EmptyRequest, LoginRequest, RefreshRequest, RegisterRequest } from "../requests.js";
import type { User } from "../store/state.js";

export const SUCCESSION_NOTICE =
  "Signed in on this device; the previous device of this account was signed out. Message history is not transferred.";

export function addAuthRoutes(router: Router, ctx: ServerContext): void {
  router.add("POST", "/v1/auth/register", (req) => {
    const body = req.body(RegisterRequest);
    const { registrationMode, inviteCodes } = ctx.settings;
    if (registrationMode === "closed") throw new ApiError(403, "forbidden", "Registration is closed on this server");
    if (registrationMode === "invite") {
      if (body.inviteCode === undefined) throw new ApiError(403, "invite_required", "An invite code is required");
      if (!inviteCodes.includes(body.inviteCode)) throw new ApiError(403, "invite_invalid", "Invite code is not valid");
    }
    if (ctx.state.userByName(body.username)) throw new ApiError(409, "conflict", "Username is already taken");
    const salt = newPasswordSalt();
    const recovery = newRecoveryCodes();
    const userId = newId();
    const device = createDevice(ctx, userId, body.deviceName);
    const user: User = {
      id: userId,
      username: body.username,
      displayName: body.displayName,
      statusMessage: "",
      avatarBlobId: null,
      passwordSalt: salt,
      passwordHash: hashPassword(body.password, salt),
      recoveryCodeHashes: recovery.hashes,
      createdAt: ctx.clock.now(),
      activeDeviceId: device.id,
      presence: "available",
    };
    ctx.state.users.set(user.id, user);
    ctx.state.usersByName.set(user.username.toLowerCase(), user.id);
    const issued = openSession(ctx, user, device);
    ctx.log(`registered ${user.username} device ${device.id}`);
    return { status: 201, body: authResponse(user, issued, { recoveryCodes: recovery.codes }) };
  });

  router.add("POST", "/v1/auth/login", (req) => {
    const body = req.body(LoginRequest);
    const user = ctx.state.userByName(body.username);
    if (!user || !passwordMatches(user, body.password)) {
      throw new ApiError(401, "auth_failed", "Invalid username or password");
    }
    const current = ctx.state.devices.get(user.activeDeviceId);
    const sameDevice = current !== undefined && current.revokedAt === null && body.deviceId === current.id;
    if (sameDevice) {
      const issued = openSession(ctx, user, current);
      return { status: 200, body: authResponse(user, issued) };
    }
    // One active device per account: a sign-in from anywhere else takes the account over.
    const device = createDevice(ctx, user.id, body.deviceName);
    user.activeDeviceId = device.id;
    const displaced = current !== undefined && current.revokedAt === null;
    if (current) revokeDevice(ctx, current);
    const issued = openSession(ctx, user, device);
    ctx.log(`login ${user.username} device ${device.id}${displaced ? " (previous device revoked)" : ""}`);
    const extra = displaced ? { previousDeviceRevoked: true, successionNotice: SUCCESSION_NOTICE } : {};
    return { status: 200, body: authResponse(user, issued, extra) };
  });

  router.add("POST", "/v1/auth/refresh", (req) => {
    const body = req.body(RefreshRequest);
    const sessionId = ctx.state.sessionsByRefresh.get(body.refreshToken);
    if (sessionId === undefined) throw new ApiError(401, "unauthorized", "Unknown refresh token");
    const principal = principalOfSession(ctx, sessionId);
    // The refresh token stays the same: concurrent refreshes with one token must all succeed.
    const issued = { session: principal.session, ...issueAccessToken(ctx, principal.session) };
    return { status: 200, body: authResponse(principal.user, issued) };
  });

  router.add("POST", "/v1/auth/logout", (req) => {
    const principal = authenticate(ctx, req.req);
    if (req.bodyText.trim() !== "") req.body(EmptyRequest);
    endSession(ctx, principal.session);
    ctx.push.closeSession(principal.session.id, 4001, "signed_out");
    ctx.state.sessionsByRefresh.delete(principal.session.refreshToken);
    return { status: 204 };
  });
}
