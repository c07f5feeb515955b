// The outer form of a "signal" envelope's ciphertext: JSON, UTF-8, base64 (standard, padded).
import { base64ToBytes, bytesToBase64 } from '../lib/base64';

export type SignalKind = 'message' | 'prekey' | 'skdm';

export interface ClientSignalPayload {
  v: 1;
  kind: SignalKind;
  senderIdentityPublicB64?: string;
  senderEkPublicB64?: string;
  receiverOpkPublicB64?: string;
  conversationId?: string;
  sealedB64: string;
}

export function encodeSignalPayload(payload: ClientSignalPayload): string {
  return bytesToBase64(new TextEncoder().encode(JSON.stringify(payload)));
}

/** The wire payload of a plain message: `v`, `kind`, `sealedB64`. */
export const messagePayload = (sealedB64: string): ClientSignalPayload => ({ v: 1, kind: 'message', sealedB64 });

/** The wire payload that carries the handshake: `v`, `kind`, the three keys, `sealedB64`. */
export const prekeyPayload = (
  senderIdentityPublicB64: string,
  senderEkPublicB64: string,
  receiverOpkPublicB64: string,
  sealedB64: string,
): ClientSignalPayload => ({
  v: 1,
  kind: 'prekey',
  senderIdentityPublicB64,
  senderEkPublicB64,
  receiverOpkPublicB64,
  sealedB64,
});

export function decodeSignalPayload(text: string): ClientSignalPayload {
  const json = new TextDecoder('utf-8', { fatal: true }).decode(base64ToBytes(text));
  const value = JSON.parse(json) as Record<string, unknown> | null;
  if (value === null || typeof value !== 'object' || value.v !== 1 || typeof value.sealedB64 !== 'string' || value.sealedB64 === '') {
    throw new Error('invalid client signal payload');
  }
  if (value.kind !== 'prekey' && value.kind !== 'message' && value.kind !== 'skdm') {
    throw new Error('invalid client signal kind');
  }
  if (value.kind === 'skdm' && (typeof value.conversationId !== 'string' || value.conversationId === '')) {
    throw new Error('skdm payload missing conversationId');
  }
  const payload: ClientSignalPayload = { v: 1, kind: value.kind, sealedB64: value.sealedB64 };
  for (const key of ['senderIdentityPublicB64', 'senderEkPublicB64', 'receiverOpkPublicB64', 'conversationId'] as const) {
    const field = value[key];
    if (typeof field === 'string' && field !== '') payload[key] = field;
  }
  return payload;
}
