// Wrappers of the shell's link commands. Each sends exactly its argument object, answers the
// command's result unchanged and lets the native error text through unchanged.
import { invokeNative as invoke } from '../platform/nativeInvoke';

export type { HttpBytesAnswer, LinkPreview } from '../contract/nativeCommands';

export const fetchHttpBytes = (url: string) => invoke('fetch_http_bytes', { url });
export const unfurlUrl = (url: string) => invoke('unfurl_url', { url });
export const openExternalUrl = (url: string) => invoke('open_external_url', { url });
