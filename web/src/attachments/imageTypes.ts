// The image types the messenger sends and draws from decrypted bytes, and the size limits of
// attachments and preview thumbnails.

export const SENDABLE_IMAGE_TYPES = ['image/jpeg', 'image/png', 'image/webp', 'image/gif'] as const;
export type SendableImageType = (typeof SENDABLE_IMAGE_TYPES)[number];

/** The largest plaintext image that is sent (9 MiB); an image of exactly this size is sent. */
export const MAX_IMAGE_PLAINTEXT_BYTES = 9_437_184;
/** A preview thumbnail must be smaller than this (2 MiB). */
export const MAX_PREVIEW_THUMBNAIL_BYTES = 2_097_152;

/** The accepted type in lower case, or null: a blob is only ever made as one of these types. */
export function sendableImageType(mime: string): SendableImageType | null {
  const lower = mime.trim().toLowerCase();
  return SENDABLE_IMAGE_TYPES.find((type) => type === lower) ?? null;
}

/**
 * The blob type for fetched image bytes: null when the content type is present but neither
 * begins with "image/" nor contains "octet-stream" (compared in lower case, as servers write it
 * in any case); else the media type before ";" when it is an image type, else "image/jpeg".
 */
export function remoteImageBlobType(contentType: string | null): string | null {
  if (contentType === null) return 'image/jpeg';
  const lower = contentType.toLowerCase();
  if (lower.startsWith('image/')) return (lower.split(';')[0] ?? '').trim();
  return lower.includes('octet-stream') ? 'image/jpeg' : null;
}
