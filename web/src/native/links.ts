// Wrappers of the shell's link commands. Each sends exactly its argument object, answers the
// command's result unchanged and lets the native error text through unchanged.
import { invoke } from '../platform/bridge';
import { linkCommands } from './commands';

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

export const fetchHttpBytes = (url: string) => invoke<HttpBytesAnswer>(linkCommands.fetchHttpBytes, { url });
export const unfurlUrl = (url: string) => invoke<LinkPreview>(linkCommands.unfurlUrl, { url });
export const openExternalUrl = (url: string) => invoke<null>(linkCommands.openExternalUrl, { url });
