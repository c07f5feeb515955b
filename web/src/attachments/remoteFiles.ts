// Remote bytes through the native fetch, and opening links in the system browser.
import { base64ToBytes } from '../lib/base64';
import { fetchHttpBytes, openExternalUrl } from '../native';

export interface RemoteBytes {
  status: number;
  contentType: string | null;
  bytes: Uint8Array;
}

/** Fails with the command's error text; the status is left to the caller to check. */
export async function fetchRemoteBytes(url: string): Promise<RemoteBytes> {
  const answer = await fetchHttpBytes(url);
  return { status: answer.status, contentType: answer.contentType ?? null, bytes: base64ToBytes(answer.dataB64) };
}

export const ONLY_WEB_LINKS_TEXT = 'Only http(s) links can be opened';

/** Opens an http or https link; a link that does not parse fails with the parser's error. */
export async function openExternalLink(url: string): Promise<void> {
  const parsed = new URL(url.trim());
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') throw new Error(ONLY_WEB_LINKS_TEXT);
  await openExternalUrl(parsed.href);
}
