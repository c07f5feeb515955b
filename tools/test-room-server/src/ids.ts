import { randomBytes } from "node:crypto";

const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

/** A server id in LiveKit's style: a prefix such as "PA_" and 12 random letters and digits. */
export function newSid(prefix: "RM_" | "PA_" | "TR_"): string {
  const bytes = randomBytes(12);
  let text = prefix;
  for (const byte of bytes) text += alphabet[byte % alphabet.length] ?? "A";
  return text;
}
