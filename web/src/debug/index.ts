export * from './debugLog';
export * from './formatDebugEntry';
export * from './nativeLogBridge';
export * from './consoleLogic';
export * from './DebugConsole';
export * from './mediaProbe';
