// Wrappers of the shell's link commands. Each sends exactly its argument object, answers the
// command's result unchanged and lets the native error text through unchanged.
import { invokeNative as invoke } from '../platform/nativeInvoke';

/** The answer of the native byte fetch: the HTTP status, the content type and the body. */
export interface HttpBytesAnswer {
  status: number;
  contentType: string | null;
  dataB64: string;
}

/** The native link preview; each field is text or null. */
export interface LinkPreview {
  url: string | null;
  title: string | null;
  description: string | null;
  imageUrl: string | null;
  siteName: string | null;
}

// Both answers are built natively as plain JSON objects: their shapes above are what the page
// reads of them.
export const fetchHttpBytes = (url: string) => invoke('fetch_http_bytes', { url }) as Promise<HttpBytesAnswer>;
export const unfurlUrl = (url: string) => invoke('unfurl_url', { url }) as Promise<LinkPreview>;
export const openExternalUrl = (url: string) => invoke('open_external_url', { url });
