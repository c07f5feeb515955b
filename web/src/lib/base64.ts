// Base64 of bytes: written in the standard alphabet with padding; read in the standard or the
// URL-safe alphabet, padding optional.

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let start = 0; start < bytes.length; start += chunk) {
    binary += String.fromCharCode(...bytes.subarray(start, start + chunk));
  }
  return btoa(binary);
}

/**
 * Decodes standard or URL-safe base64, with or without padding. Padding, when present, must be
 * exactly what the length needs ("AQ==", "AQI="): "AQ=", "AQID=" or a key with one "=" too many
 * is refused, as is text that is not base64.
 */
export function base64ToBytes(text: string): Uint8Array {
  const normal = text.replace(/-/g, '+').replace(/_/g, '/');
  const padding = /=*$/.exec(normal)?.[0].length ?? 0;
  const body = normal.slice(0, normal.length - padding);
  if (!/^[A-Za-z0-9+/]*$/.test(body) || body.length % 4 === 1) throw new Error('invalid base64 text');
  const needed = (4 - (body.length % 4)) % 4;
  if (padding !== 0 && padding !== needed) throw new Error('invalid base64 padding');
  const binary = atob(body + '='.repeat(needed));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
