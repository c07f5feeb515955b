// Wrappers of the encrypted local store commands.
import { call } from './invokeCommand';
import type {
  LocalStoreInitResult,
  StoredMessageRecord,
} from './types';

export const localStoreInit = () => call<LocalStoreInitResult>('localStoreInit', { request: {} });
export const localStoreWipe = (deleteDek = false) => call<null>('localStoreWipe', { request: { deleteDek } });
export const localStorePutMessage = (record: StoredMessageRecord) =>
  call<null>('localStorePutMessage', { request: record });
export const localStoreListMessages = (conversationId: string) =>
  call<StoredMessageRecord[]>('localStoreListMessages', { conversationId });
export const localStoreListConversations = () => call<string[]>('localStoreListConversations');
/**
 * Makes every store write so far durable (the lines put, and the session and group states the
 * openings moved on); asked before the sync cursor moves past the lines of a page.
 */
export const localStoreCommit = () => call<null>('localStoreCommit');

/** Opens the local store (idempotent); every store or crypto command needs it first. */
export const ensureLocalStore = (): Promise<LocalStoreInitResult> => localStoreInit();
