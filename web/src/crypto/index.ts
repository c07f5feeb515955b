// The front end's door to the native crypto and local-store commands.
export * from './cryptoBindings';
export * from './cryptoCommands';
export type * from './cryptoTypes';
export * from './errorTexts';
export * from './keyBundleUpload';
export * from './localIdentity';
