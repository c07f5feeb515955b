export * from './debugLog';
export * from './formatDebugEntry';
export * from './nativeLogBridge';
export * from './consoleLogic';
