// The REST client: one function per server endpoint, all over bridgedFetch.
export * from './apiErrors';
export * from './authApi';
export * from './bridgedFetch';
export * from './callsApi';
export * from './contactsApi';
export * from './conversationsApi';
export { readCallsError, readKeysError } from './errorReaders';
export * from './keysApi';
export * from './mediaApi';
export * from './profileApi';
