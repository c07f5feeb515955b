// The outer form of a "signal" envelope's ciphertext: JSON, UTF-8, base64 (standard, padded).
import { z } from 'zod';

import { NonEmptyText } from '../contract/serverContract';
import { base64ToBytes, bytesToBase64 } from '../lib/base64';
import { isRecord, readField } from './payloadFields';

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

const Outer = z.object({ v: z.literal(1), sealedB64: NonEmptyText });
const Kind = z.enum(['prekey', 'message', 'skdm']);
const OPTIONAL_KEYS = ['senderIdentityPublicB64', 'senderEkPublicB64', 'receiverOpkPublicB64', 'conversationId'] as const;

/** Reads the outer payload; its optional keys are taken only when they are non-empty texts. */
export function decodeSignalPayload(text: string): ClientSignalPayload {
  const json = new TextDecoder('utf-8', { fatal: true }).decode(base64ToBytes(text));
  const value: unknown = JSON.parse(json);
  if (!isRecord(value)) throw new Error('invalid client signal payload');
  const outer = readField(Outer, value);
  if (outer === undefined) throw new Error('invalid client signal payload');
  const kind = readField(Kind, value.kind);
  if (kind === undefined) throw new Error('invalid client signal kind');
  const payload: ClientSignalPayload = { v: 1, kind, sealedB64: outer.sealedB64 };
  for (const key of OPTIONAL_KEYS) {
    const field = readField(NonEmptyText, value[key]);
    if (field !== undefined) payload[key] = field;
  }
  if (kind === 'skdm' && payload.conversationId === undefined) throw new Error('skdm payload missing conversationId');
  return payload;
}
