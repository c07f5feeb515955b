// The sync cursor "<serverTs>_<envelope id>" (ISO 8601 UTC with milliseconds and "Z"), its
// order (the server's: time, then id), where it is kept per account, and the rule for the
// cursor a sync batch leaves behind.
import type { Envelope } from '../contract/serverContract';
import { readStored, removeStored, writeStored } from '../storage/pageStorage';

export interface CursorPosition {
  serverTs: number;
  id: string;
}

export const LEGACY_CURSOR_KEY = 'tessarin.syncCursor';
export const cursorKey = (userId: string, deviceId: string) => `tessarin.syncCursor:${userId}:${deviceId}`;

export function cursorFor(serverTs: string | number, envelopeId: string): string {
  const ms = typeof serverTs === 'number' ? serverTs : Date.parse(serverTs);
  return `${new Date(Number.isNaN(ms) ? 0 : ms).toISOString()}_${envelopeId}`;
}

export function parseCursor(cursor: string | null | undefined): CursorPosition | null {
  if (!cursor) return null;
  const at = cursor.lastIndexOf('_');
  if (at <= 0 || at === cursor.length - 1) return null;
  const serverTs = Date.parse(cursor.slice(0, at));
  const id = cursor.slice(at + 1);
  if (Number.isNaN(serverTs) || !/^[0-9a-fA-F-]{36}$/.test(id)) return null;
  return { serverTs, id };
}

export function comparePositions(a: CursorPosition, b: CursorPosition): number {
  if (a.serverTs !== b.serverTs) return a.serverTs - b.serverTs;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

export function isCursorNewer(candidate: string | null | undefined, current: string | null | undefined): boolean {
  if (!current) return true;
  const next = parseCursor(candidate);
  if (next === null) return false;
  const held = parseCursor(current);
  if (held === null) return true;
  return comparePositions(next, held) > 0;
}

export function loadCursor(userId: string, deviceId: string): string | null {
  const own = readStored(cursorKey(userId, deviceId));
  if (own !== null && own !== '') return own;
  const legacy = readStored(LEGACY_CURSOR_KEY);
  if (legacy !== null && legacy !== '') {
    writeStored(cursorKey(userId, deviceId), legacy);
    removeStored(LEGACY_CURSOR_KEY);
    return legacy;
  }
  return null;
}

export function storeCursor(userId: string, deviceId: string, value: string | null): void {
  if (value === null || value === '') removeStored(cursorKey(userId, deviceId));
  else writeStored(cursorKey(userId, deviceId), value);
}

const envelopeTime = (envelope: Envelope) => {
  const ms = Date.parse(envelope.serverTs);
  return Number.isNaN(ms) ? 0 : ms;
};

/** Where the envelope stands in the server's order. */
export const positionOf = (envelope: Envelope): CursorPosition => ({ serverTs: envelopeTime(envelope), id: envelope.id });

/** The order a batch is processed in: pairwise envelopes first, then group ones; each by time, then id. */
export function processingOrder(envelopes: readonly Envelope[]): Envelope[] {
  const byTime = (a: Envelope, b: Envelope) => envelopeTime(a) - envelopeTime(b) || a.id.localeCompare(b.id);
  return [
    ...envelopes.filter((envelope) => envelope.contentType !== 'signal_sender_key').sort(byTime),
    ...envelopes.filter((envelope) => envelope.contentType === 'signal_sender_key').sort(byTime),
  ];
}

/**
 * The cursor a batch leaves behind: the newest envelope, in the server's order, such that it and
 * every envelope of the batch before it passed. An envelope that did not pass (held, or not
 * reached) is therefore fetched again, even when a newer one of another kind passed. Null when
 * the first envelope in the server's order did not pass.
 */
export function batchCursor(envelopes: readonly Envelope[], passed: ReadonlySet<string>): string | null {
  const ordered = envelopes
    .map((envelope) => ({ envelope, position: positionOf(envelope) }))
    .sort((a, b) => comparePositions(a.position, b.position));
  let cursor: string | null = null;
  for (const { envelope, position } of ordered) {
    if (!passed.has(envelope.id)) break;
    cursor = cursorFor(position.serverTs, envelope.id);
  }
  return cursor;
}
