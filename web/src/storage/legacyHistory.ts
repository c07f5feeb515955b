// The plain history cache of earlier versions, which kept every line in clear text in the page's
// local storage. History now lives only in the encrypted native store: these keys are read once
// to move their lines there, and removed.
import { removeStored, storedKeysWithPrefix } from './pageStorage';

export const HISTORY_PREFIX = 'tessarin.chatHist.v1:';
export const HISTORY_INDEX_PREFIX = 'tessarin.chatHistIndex.v1:';

export const historyKey = (userId: string, deviceId: string, conversationId: string) =>
  `${HISTORY_PREFIX}${userId}:${deviceId}:${conversationId}`;
export const historyIndexKey = (userId: string, deviceId: string) => `${HISTORY_INDEX_PREFIX}${userId}:${deviceId}`;

/** Removes every cached-history key of the user (all devices). */
export function clearUserHistoryCache(userId: string): void {
  for (const key of [
    ...storedKeysWithPrefix(`${HISTORY_PREFIX}${userId}:`),
    ...storedKeysWithPrefix(`${HISTORY_INDEX_PREFIX}${userId}:`),
  ]) {
    removeStored(key);
  }
}
