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

/** Opens the local store (idempotent); every store or crypto command needs it first. */
export const ensureLocalStore = (): Promise<LocalStoreInitResult> => localStoreInit();
