// What `useRealtime` gives: the connection's state, presence, the client and the handler sets.
import type { PeerPresenceStatus, PresenceStatus } from '../contract/serverContract';
import type { RealtimeClient } from './RealtimeClient';
import type { CallHandlers, ConnectionState, MessageHandlers } from './realtimeTypes';

export interface RealtimeContextValue {
  connection: ConnectionState;
  authenticated: boolean;
  peerPresence: Readonly<Record<string, PeerPresenceStatus>>;
  setLocalStatus: (status: PresenceStatus) => void;
  client: RealtimeClient | null;
  registerMessageHandlers: (handlers: MessageHandlers) => () => void;
  registerCallHandlers: (handlers: CallHandlers) => () => void;
}
