// The one-time move of a user's plain history cache (earlier versions kept it in the page's
// local storage) into the encrypted native store; the plain keys are removed afterwards.
import { clearUserHistoryCache, HISTORY_PREFIX } from '../storage/legacyHistory';
import { readStored, storedKeysWithPrefix } from '../storage/pageStorage';
import type { ConversationMessage } from './chatTypes';
import { fromStoredRecord } from './storedMessages';

/** A cached line, read through the same reader as a stored record (it was kept in clear, unchecked). */
function readLegacyLine(value: unknown): ConversationMessage | null {
  if (value === null || typeof value !== 'object') return null;
  const line = value as Record<string, unknown>;
  const texts = ['id', 'clientMsgId', 'conversationId', 'body', 'status', 'peerUserId'] as const;
  if (!texts.every((key) => typeof line[key] === 'string')) return null;
  if (line.direction !== 'in' && line.direction !== 'out') return null;
  if (typeof line.ts !== 'number' || !Number.isFinite(line.ts)) return null;
  return fromStoredRecord({
    id: line.id as string,
    conversationId: line.conversationId as string,
    serverTs: line.ts,
    sendState: line.status as string,
    peerUserId: line.peerUserId as string,
    payload: JSON.stringify({ ...line, v: 1 }),
  });
}

/** Every cached line of the user (all devices), as it was stored. */
export function readLegacyHistory(userId: string): ConversationMessage[] {
  const lines: ConversationMessage[] = [];
  for (const key of storedKeysWithPrefix(`${HISTORY_PREFIX}${userId}:`)) {
    try {
      const parsed = JSON.parse(readStored(key) ?? '[]') as unknown;
      if (!Array.isArray(parsed)) continue;
      for (const entry of parsed) {
        const line = readLegacyLine(entry);
        if (line) lines.push(line);
      }
    } catch {
      // a value that does not parse holds nothing to move
    }
  }
  return lines;
}

/**
 * Moves the user's cached lines into the native store with `put`; the plain keys are removed
 * only when every line was stored, so a failure leaves them for the next start.
 */
export async function migrateLegacyHistory(
  userId: string,
  put: (line: ConversationMessage) => Promise<boolean>,
): Promise<ConversationMessage[]> {
  const lines = readLegacyHistory(userId);
  let stored = true;
  for (const line of lines) stored = (await put(line)) && stored;
  if (stored) clearUserHistoryCache(userId);
  return lines;
}
