// Sync pages over one device's envelopes, which are kept in (serverTs, id) order.
import type { Envelope } from "../store/state.js";
import { isTimestamp } from "../validation.js";

export interface CursorPosition {
  serverTsMs: number;
  id: string;
}

/**
 * Reads "<serverTs>_<envelope id>" the way the client builds it: split at the last "_"; the
 * time must be a timestamp and the id 36 hexadecimal digits or "-". Undefined when invalid.
 */
export function parseCursor(cursor: string): CursorPosition | undefined {
  const at = cursor.lastIndexOf("_");
  if (at <= 0 || at === cursor.length - 1) return undefined;
  const time = cursor.slice(0, at);
  const id = cursor.slice(at + 1);
  if (!isTimestamp(time) || !/^[0-9a-fA-F-]{36}$/.test(id)) return undefined;
  const serverTsMs = Date.parse(time);
  if (Number.isNaN(serverTsMs)) return undefined;
  return { serverTsMs, id: id.toLowerCase() };
}

function isAfter(e: Envelope, pos: CursorPosition): boolean {
  return e.serverTsMs > pos.serverTsMs || (e.serverTsMs === pos.serverTsMs && e.id > pos.id);
}

export function pageAfter(
  box: readonly Envelope[],
  after: CursorPosition | null,
  limit: number,
): { envelopes: Envelope[]; hasMore: boolean } {
  let lo = 0;
  if (after) {
    let hi = box.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      const e = box[mid];
      if (e && isAfter(e, after)) hi = mid;
      else lo = mid + 1;
    }
  }
  const envelopes = box.slice(lo, lo + limit);
  return { envelopes, hasMore: lo + limit < box.length };
}
