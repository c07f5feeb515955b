export * from './debugLog';
export * from './formatDebugEntry';
export * from './nativeLogBridge';
