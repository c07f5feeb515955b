// The sealed inner message: the three forms this client writes, and the reading of any
// received one.
import type { LinkInfo, MediaDescriptor } from './lineTypes';

export type PlaintextType = 'text' | 'image' | 'file' | 'link_preview' | 'call_event' | 'call_key';

export interface CallKeyPayload {
  callId: string;
  roomKey: string;
}

export interface ParsedPlaintext {
  type?: string;
  body: string;
  tsClient?: unknown;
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

type Fields = Record<string, unknown>;

const isRecord = (value: unknown): value is Fields => value !== null && typeof value === 'object' && !Array.isArray(value);

export function parsePlaintextPayload(text: string): ParsedPlaintext {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { body: text };
  }
  if (!isRecord(value) || value.v !== 1) return { body: text };
  const type = typeof value.type === 'string' ? value.type : undefined;
  const body = typeof value.body === 'string' ? value.body : undefined;
  const callKey = isRecord(value.callKey) ? value.callKey : undefined;
  if (type === 'call_key' && callKey && typeof callKey.callId === 'string' && typeof callKey.roomKey === 'string') {
    return { type, body: '', tsClient: value.tsClient, callKey: { callId: callKey.callId, roomKey: callKey.roomKey } };
  }
  if (type === 'image' && isRecord(value.media)) {
    return { type, body: body ?? '', tsClient: value.tsClient, media: value.media as unknown as MediaDescriptor };
  }
  if (type === 'link_preview' && isRecord(value.link)) {
    const link = value.link as unknown as LinkInfo;
    return { type, body: body ?? link.url, tsClient: value.tsClient, link };
  }
  if (body !== undefined) {
    const parsed: ParsedPlaintext = { type: type ?? 'text', body, tsClient: value.tsClient };
    if (isRecord(value.media)) parsed.media = value.media as unknown as MediaDescriptor;
    if (isRecord(value.link)) parsed.link = value.link as unknown as LinkInfo;
    return parsed;
  }
  return { body: text };
}

/** A sender's clock orders a line only when it is a finite non-negative integer. */
export function validClientTime(value: unknown): number | null {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : null;
}
