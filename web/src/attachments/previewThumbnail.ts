// Whether fetched bytes may be a site card's thumbnail, and with which blob type.
import { MAX_PREVIEW_THUMBNAIL_BYTES, remoteImageBlobType } from './imageTypes';
import type { RemoteBytes } from './remoteFiles';

/** The thumbnail's blob type, or null when the answer is not a usable thumbnail. */
export function previewThumbnailType(remote: RemoteBytes): string | null {
  if (remote.status < 200 || remote.status > 299) return null;
  const size = remote.bytes.length;
  if (size === 0 || size >= MAX_PREVIEW_THUMBNAIL_BYTES) return null;
  return remoteImageBlobType(remote.contentType);
}
