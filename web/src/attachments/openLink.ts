// Opening a link from a click: every caller ignores the failure (not http(s), no browser).
import { openExternalLink } from './remoteFiles';

export function openLinkQuietly(url: string): void {
  openExternalLink(url).catch((reason: unknown) => {
    console.info('[tessarin] link not opened', reason);
  });
}
