// Accounts, devices, sessions and bearer tokens.
import { createHash, randomBytes, scryptSync, timingSafeEqual } from "node:crypto";
import type { IncomingMessage } from "node:http";
import type { ServerContext } from "./context.js";
import { ApiError } from "./http/router.js";
import { newId, newToken } from "./ids.js";
import type { Device, Session, User } from "./store/state.js";

// Deliberately cheap: this server holds throw-away accounts in memory.
const SCRYPT_COST = { N: 1024, r: 8, p: 1 };

export function hashPassword(password: string, salt: Buffer): Buffer {
  return scryptSync(password, salt, 32, SCRYPT_COST);
}

export function newPasswordSalt(): Buffer {
  return randomBytes(16);
}

export function passwordMatches(user: User, password: string): boolean {
  return timingSafeEqual(hashPassword(password, user.passwordSalt), user.passwordHash);
}

export function newRecoveryCodes(): { codes: string[]; hashes: string[] } {
  const codes = Array.from({ length: 8 }, () => {
    const hex = randomBytes(5).toString("hex");
    return `${hex.slice(0, 5)}-${hex.slice(5)}`;
  });
  return { codes, hashes: codes.map((c) => createHash("sha256").update(c).digest("hex")) };
}

export function createDevice(ctx: ServerContext, userId: string, name: string): Device {
  const device: Device = { id: newId(), userId, name, createdAt: ctx.clock.now(), revokedAt: null, bundle: null };
  ctx.state.devices.set(device.id, device);
  return device;
}

export interface IssuedTokens {
  session: Session;
  accessToken: string;
  expiresIn: number;
}

export function openSession(ctx: ServerContext, user: User, device: Device): IssuedTokens {
  const session: Session = {
    id: newId(),
    userId: user.id,
    deviceId: device.id,
    refreshToken: newToken(),
    endedAt: null,
  };
  ctx.state.sessions.set(session.id, session);
  ctx.state.sessionsByRefresh.set(session.refreshToken, session.id);
  return { session, ...issueAccessToken(ctx, session) };
}

/** Drops expired entries once in a while, so that long runs do not pile them up. */
export function sweepExpired(ctx: ServerContext): void {
  const now = ctx.clock.now();
  for (const [token, entry] of ctx.state.accessTokens) if (entry.expiresAt <= now) ctx.state.accessTokens.delete(token);
  for (const [ticket, entry] of ctx.state.tickets) if (entry.expiresAt <= now) ctx.state.tickets.delete(ticket);
}

export function issueAccessToken(ctx: ServerContext, session: Session): { accessToken: string; expiresIn: number } {
  if (ctx.state.accessTokens.size % 1024 === 1023) sweepExpired(ctx);
  const accessToken = newToken();
  const expiresIn = Math.max(1, ctx.settings.accessTokenTtlSeconds);
  ctx.state.accessTokens.set(accessToken, { sessionId: session.id, expiresAt: ctx.clock.now() + expiresIn * 1000 });
  return { accessToken, expiresIn };
}

export function authResponse(user: User, issued: IssuedTokens, extra: Record<string, unknown> = {}) {
  const { previousDeviceRevoked, ...rest } = extra;
  const session: Record<string, unknown> = {
    userId: user.id,
    deviceId: issued.session.deviceId,
    sessionId: issued.session.id,
    username: user.username,
    displayName: user.displayName,
  };
  if (previousDeviceRevoked !== undefined) session.previousDeviceRevoked = previousDeviceRevoked;
  return {
    tokens: {
      accessToken: issued.accessToken,
      refreshToken: issued.session.refreshToken,
      expiresIn: issued.expiresIn,
      tokenType: "Bearer",
    },
    session,
    ...rest,
  };
}

export function endSession(ctx: ServerContext, session: Session): void {
  session.endedAt ??= ctx.clock.now();
  for (const [token, entry] of ctx.state.accessTokens) {
    if (entry.sessionId === session.id) ctx.state.accessTokens.delete(token);
  }
  for (const [ticket, entry] of ctx.state.tickets) {
    if (entry.sessionId === session.id) ctx.state.tickets.delete(ticket);
  }
}

/** Revokes a device: its sessions end, its bundle goes, its sockets close. */
export function revokeDevice(ctx: ServerContext, device: Device): void {
  if (device.revokedAt !== null) return;
  device.revokedAt = ctx.clock.now();
  device.bundle = null;
  // Its tokens stay known, so that every later use is answered "device_revoked".
  for (const [ticket, entry] of ctx.state.tickets) {
    if (ctx.state.sessions.get(entry.sessionId)?.deviceId === device.id) ctx.state.tickets.delete(ticket);
  }
  ctx.push.closeDevice(device.id, 4003, "device_revoked");
}

export const REVOKED_MESSAGE = "This device was revoked: the account signed in on another device.";

export interface Principal {
  user: User;
  device: Device;
  session: Session;
}

/** Resolves a session by its id, refusing ended sessions and revoked devices. */
export function principalOfSession(ctx: ServerContext, sessionId: string): Principal {
  const session = ctx.state.sessions.get(sessionId);
  const user = session ? ctx.state.users.get(session.userId) : undefined;
  const device = session ? ctx.state.devices.get(session.deviceId) : undefined;
  if (!session || !user || !device) throw new ApiError(401, "unauthorized", "Unknown session");
  if (device.revokedAt !== null) throw new ApiError(401, "device_revoked", REVOKED_MESSAGE);
  if (session.endedAt !== null) throw new ApiError(401, "unauthorized", "Session ended");
  return { user, device, session };
}

export function accessTokenPrincipal(ctx: ServerContext, token: string): Principal {
  const entry = ctx.state.accessTokens.get(token);
  if (!entry) throw new ApiError(401, "unauthorized", "Invalid or expired access token");
  if (entry.expiresAt <= ctx.clock.now()) {
    ctx.state.accessTokens.delete(token);
    throw new ApiError(401, "unauthorized", "Access token expired");
  }
  return principalOfSession(ctx, entry.sessionId);
}

export function bearerToken(req: IncomingMessage): string | null {
  const header = req.headers.authorization;
  if (typeof header !== "string") return null;
  const m = /^Bearer (\S+)$/.exec(header.trim());
  return m?.[1] ?? null;
}

export function authenticate(ctx: ServerContext, req: IncomingMessage): Principal {
  const token = bearerToken(req);
  if (token === null) throw new ApiError(401, "unauthorized", "Missing bearer token");
  return accessTokenPrincipal(ctx, token);
}
