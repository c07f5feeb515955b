// The sealed inner message: the three forms this client writes, and the reading of any
// received one.
import type { LinkInfo, MediaDescriptor } from './lineTypes';
import { ClientTime, isRecord, readCallKey, readField, readLink, readMedia, readText } from './payloadFields';

export type PlaintextType = 'text' | 'image' | 'file' | 'link_preview' | 'call_event' | 'call_key';

export interface CallKeyPayload {
  callId: string;
  roomKey: string;
}

export interface ParsedPlaintext {
  type?: string;
  body: string;
  /** The sender's clock, when it was a non-negative integer. */
  tsClient?: number;
  media?: MediaDescriptor;
  link?: LinkInfo;
  callKey?: CallKeyPayload;
}

export const textPayload = (body: string, tsClient: number = Date.now()) =>
  JSON.stringify({ v: 1, type: 'text', body, tsClient });

export function imagePayload(media: MediaDescriptor, caption: string, tsClient: number = Date.now()): string {
  const trimmed = caption.trim();
  return JSON.stringify(
    trimmed === '' ? { v: 1, type: 'image', media, tsClient } : { v: 1, type: 'image', body: trimmed, media, tsClient },
  );
}

export const callKeyPayload = (callId: string, roomKey: string, tsClient: number = Date.now()) =>
  JSON.stringify({ v: 1, type: 'call_key', callKey: { callId, roomKey }, tsClient });

/**
 * Reads a received payload. Every field goes through its schema (payloadFields): one of the
 * wrong form is left out, so what comes back is always of the declared types, whatever was
 * sealed. Of the rules below the first that fits gives the result; anything else (not JSON,
 * another version, no usable body) is shown as the whole text.
 */
export function parsePlaintextPayload(text: string): ParsedPlaintext {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { body: text };
  }
  if (!isRecord(value) || value.v !== 1) return { body: text };
  const type = readText(value.type);
  const body = readText(value.body);
  const tsClient = readField(ClientTime, value.tsClient);
  const withTime = <T extends ParsedPlaintext>(parsed: T): T => {
    if (tsClient !== undefined) parsed.tsClient = tsClient;
    return parsed;
  };
  if (type === 'call_key') {
    const callKey = readCallKey(value.callKey);
    if (callKey) return withTime({ type, body: '', callKey });
  }
  const media = readMedia(value.media);
  if (type === 'image' && media) return withTime({ type, body: body ?? '', media });
  const link = readLink(value.link);
  if (type === 'link_preview' && link) return withTime({ type, body: body ?? link.url, link });
  if (body !== undefined) {
    const parsed: ParsedPlaintext = withTime({ type: type ?? 'text', body });
    if (media) parsed.media = media;
    if (link) parsed.link = link;
    return parsed;
  }
  return { body: text };
}

/** A sender's clock orders a line only when it is a finite non-negative integer. */
export function validClientTime(value: unknown): number | null {
  return readField(ClientTime, value) ?? null;
}
