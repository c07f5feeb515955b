// The realtime connection: `RealtimeProvider`, `useRealtime` and the client.
export { RealtimeClient } from './RealtimeClient';
export { INERT_REALTIME, useRealtime } from './realtimeContext';
export { RealtimeProvider, type RealtimeProviderProps } from './RealtimeProvider';
export type { RealtimeContextValue } from './realtimeContextValue';
export type * from './realtimeTypes';
