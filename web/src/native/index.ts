// The front end's door to the native commands (crypto, local store, session secrets, links), one file per family.
export { isDesktop } from '../platform/bridge';
export * from './calls';
export * from './errorTexts';
export * from './groups';
export * from './identity';
export * from './keyBundleUpload';
export * from './links';
export * from './localIdentity';
export * from './sessions';
export * from './secrets';
export * from './store';
export type * from '../contract/nativeCommands';
