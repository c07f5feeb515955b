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

/** Decodes standard or URL-safe base64; text that is not base64 throws the platform's error. */
export function base64ToBytes(text: string): Uint8Array {
  let normal = text.replace(/-/g, '+').replace(/_/g, '/').replace(/={1,2}$/, '');
  if (normal.length % 4 !== 0) normal += '='.repeat(4 - (normal.length % 4));
  const binary = atob(normal);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
