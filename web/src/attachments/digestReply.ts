// What the digest worker answers to one request: the SHA-256 of the bytes it was handed, or a
// failure the page answers for itself (a worker without WebCrypto, bytes that did not arrive).

export interface DigestRequest {
  id: number;
  bytes: unknown;
}

export type DigestReply = { id: number; digest: ArrayBuffer } | { id: number; failed: true };

export async function answerDigest(request: DigestRequest): Promise<DigestReply> {
  const { id, bytes } = request;
  if (!(bytes instanceof Uint8Array)) return { id, failed: true };
  try {
    return { id, digest: await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>) };
  } catch {
    return { id, failed: true };
  }
}
