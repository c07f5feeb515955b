// Room access tokens for the media-room server: HS256 JSON web tokens.
import { createHmac } from "node:crypto";
import type { RoomServerSettings } from "./settings.js";

export interface RoomGrant {
  identity: string;
  name: string;
  room: string;
}

function b64url(data: string | Buffer): string {
  return Buffer.from(data).toString("base64url");
}

export function mintRoomToken(room: RoomServerSettings, grant: RoomGrant, nowMs: number): string {
  const now = Math.floor(nowMs / 1000);
  const header = { alg: "HS256", typ: "JWT" };
  const payload = {
    iss: room.apiKey,
    sub: grant.identity,
    name: grant.name,
    nbf: now,
    exp: now + room.tokenTtlSeconds,
    video: { room: grant.room, roomJoin: true, canPublish: true, canSubscribe: true },
  };
  const signingInput = `${b64url(JSON.stringify(header))}.${b64url(JSON.stringify(payload))}`;
  const signature = createHmac("sha256", room.apiSecret).update(signingInput).digest("base64url");
  return `${signingInput}.${signature}`;
}
