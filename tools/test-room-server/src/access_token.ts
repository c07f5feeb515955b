// Checks the room access tokens clients present: HS256 JWTs issued by the API key, whose
// subject is the participant identity and whose "video" claim grants the room.
import { jwtVerify, errors, type JWTPayload } from "jose";

export interface RoomGrant {
  identity: string;
  name: string;
  metadata: string;
  room: string;
  canPublish: boolean;
  canSubscribe: boolean;
  canPublishData: boolean;
}

export type GrantResult = { ok: true; grant: RoomGrant } | { ok: false; error: string };

interface VideoClaim {
  room?: unknown;
  roomJoin?: unknown;
  canPublish?: unknown;
  canSubscribe?: unknown;
  canPublishData?: unknown;
}

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

export async function checkAccessToken(token: string, apiKey: string, apiSecret: string): Promise<GrantResult> {
  if (!token) return { ok: false, error: "no access token" };
  let payload: JWTPayload;
  try {
    ({ payload } = await jwtVerify(token, new TextEncoder().encode(apiSecret), {
      algorithms: ["HS256"],
      issuer: apiKey,
      requiredClaims: ["exp", "sub"],
    }));
  } catch (error) {
    if (error instanceof errors.JWTExpired) return { ok: false, error: "access token expired" };
    if (error instanceof errors.JWTClaimValidationFailed) return { ok: false, error: `invalid access token: ${error.message}` };
    return { ok: false, error: "invalid access token" };
  }
  const identity = payload.sub ?? "";
  if (!identity) return { ok: false, error: "access token has no identity" };
  const video = (payload as { video?: unknown }).video;
  if (typeof video !== "object" || video === null) return { ok: false, error: "access token has no video grant" };
  const grant = video as VideoClaim;
  if (grant.roomJoin !== true) return { ok: false, error: "access token does not grant roomJoin" };
  if (typeof grant.room !== "string" || grant.room === "") return { ok: false, error: "access token names no room" };
  const name = (payload as { name?: unknown }).name;
  const metadata = (payload as { metadata?: unknown }).metadata;
  return {
    ok: true,
    grant: {
      identity,
      name: typeof name === "string" ? name : "",
      metadata: typeof metadata === "string" ? metadata : "",
      room: grant.room,
      canPublish: flag(grant.canPublish, true),
      canSubscribe: flag(grant.canSubscribe, true),
      canPublishData: flag(grant.canPublishData, true),
    },
  };
}

/** The token of a request: the Authorization bearer header, else the access_token query parameter. */
export function tokenOfRequest(authorization: string | undefined, url: URL): string {
  if (authorization?.startsWith("Bearer ")) return authorization.slice("Bearer ".length).trim();
  return url.searchParams.get("access_token") ?? "";
}
