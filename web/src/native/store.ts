// Wrappers of the encrypted local store commands.
import type { LocalStoreInitResult, PutLocalMessageRequest } from '../contract/nativeCommands';
import { cryptoCommands } from './cryptoCommands';
import { invokeStoreCommand as invoke } from './storeCommand';
import { forgetStoreOpening, openStoreOnce } from './storeOpening';

export { forgetStoreOpening } from './storeOpening';

export const localStoreInit = () => invoke(cryptoCommands.localStoreInit, { request: {} });
/** Empties the open store; the next store opening crosses the bridge again, whatever the outcome. */
export const localStoreWipe = (deleteDek = false) =>
  invoke(cryptoCommands.localStoreWipe, { request: { deleteDek } }).finally(forgetStoreOpening);
export const localStorePutMessage = (record: PutLocalMessageRequest) =>
  invoke(cryptoCommands.localStorePutMessage, { request: record });
export const localStoreListMessages = (conversationId: string) =>
  invoke(cryptoCommands.localStoreListMessages, { conversationId });
/** The newest `limit` lines of a conversation, in the order of the whole listing (its end). */
export const localStoreListNewestMessages = (conversationId: string, limit: number) =>
  invoke('local_store_list_newest_messages', { conversationId, limit });
export const localStoreListConversations = () => invoke(cryptoCommands.localStoreListConversations);
/**
 * Makes every store write so far durable (the lines put, and the session and group states the
 * openings moved on); asked before the sync cursor moves past the lines of a page.
 */
export const localStoreCommit = () => invoke('local_store_commit');

/**
 * Opens the local store (idempotent); every store or crypto command needs it first. The first
 * successful opening is held for the signed-in session (see storeOpening.ts).
 */
export const ensureLocalStore = (): Promise<LocalStoreInitResult> => openStoreOnce(localStoreInit);
