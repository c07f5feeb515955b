// Wrappers of the encrypted local store commands.
import { invokeNative as invoke } from '../platform/nativeInvoke';
import type { LocalStoreInitResult, PutLocalMessageRequest } from '../contract/nativeCommands';
import { cryptoCommands } from './cryptoCommands';

export const localStoreInit = () => invoke(cryptoCommands.localStoreInit, { request: {} });
export const localStoreWipe = (deleteDek = false) => invoke(cryptoCommands.localStoreWipe, { request: { deleteDek } });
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

/** Opens the local store (idempotent); every store or crypto command needs it first. */
export const ensureLocalStore = (): Promise<LocalStoreInitResult> => localStoreInit();
