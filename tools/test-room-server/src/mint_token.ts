// Mints a room access token, for tests and local try-out:
//   node dist/src/mint_token.js IDENTITY ROOM [NAME]   (key and secret from ROOM_API_KEY / ROOM_API_SECRET)
import { SignJWT } from "jose";
import { fileURLToPath } from "node:url";

export interface TokenRequest {
  apiKey: string;
  apiSecret: string;
  identity: string;
  room: string;
  name?: string;
  canPublish?: boolean;
  canSubscribe?: boolean;
  ttlSeconds?: number;
}

export async function mintToken(request: TokenRequest): Promise<string> {
  const now = Math.floor(Date.now() / 1000);
  return new SignJWT({
    name: request.name ?? request.identity,
    video: {
      room: request.room,
      roomJoin: true,
      canPublish: request.canPublish ?? true,
      canSubscribe: request.canSubscribe ?? true,
    },
  })
    .setProtectedHeader({ alg: "HS256", typ: "JWT" })
    .setIssuer(request.apiKey)
    .setSubject(request.identity)
    .setNotBefore(now - 10)
    .setExpirationTime(now + (request.ttlSeconds ?? 3600))
    .sign(new TextEncoder().encode(request.apiSecret));
}

async function main(): Promise<void> {
  const [identity, room, name] = process.argv.slice(2);
  const apiKey = process.env.ROOM_API_KEY ?? "";
  const apiSecret = process.env.ROOM_API_SECRET ?? "";
  if (!identity || !room || !apiKey || !apiSecret) {
    process.stderr.write("usage: ROOM_API_KEY=... ROOM_API_SECRET=... mint_token IDENTITY ROOM [NAME]\n");
    process.exit(2);
  }
  process.stdout.write(`${await mintToken({ apiKey, apiSecret, identity, room, name: name ?? identity })}\n`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
