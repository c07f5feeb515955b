// The signed-in side of the realtime connection, outside React: one client per signed-in
// identity (user, device, session, server), the connection state, the peers' presence and the
// handler sets that the conversation store and the call layer register.
import type { PeerPresenceStatus, PresenceStatus } from '../contract/serverContract';
import { SnapshotStore } from '../lib/snapshotStore';
import { PROVIDER_BACKOFF_CAP_MS } from './backoff';
import { RealtimeClient, type RealtimeClientOptions } from './RealtimeClient';
import type { CallHandlers, ConnectionState, MessageHandlers } from './realtimeTypes';

/** What the hub needs of the account session. */
export interface RealtimeAuthPort {
  getSnapshot(): {
    session: { userId: string; deviceId: string; sessionId: string } | null;
    apiBaseUrl: string;
  };
  subscribe(listener: () => void): () => void;
  getAccessToken(): Promise<string | null>;
  forceSessionInvalid(message?: string): Promise<void>;
}

export interface RealtimeSnapshot {
  connection: ConnectionState;
  authenticated: boolean;
  peerPresence: Readonly<Record<string, PeerPresenceStatus>>;
  client: RealtimeClient | null;
}

interface ClientHolder {
  client: RealtimeClient | null;
}

export type ClientFactory = (options: RealtimeClientOptions) => RealtimeClient;

const INITIAL: RealtimeSnapshot = { connection: 'closed', authenticated: false, peerPresence: {}, client: null };

/**
 * Presence frames are gathered and published together at most this often: each frame costs a
 * map write, and the window draws once per gathering, not once per frame (a server may send
 * thousands at once).
 */
export const PRESENCE_FLUSH_MS = 100;


export class RealtimeHub extends SnapshotStore<RealtimeSnapshot> {
  private readonly messageHandlers: MessageHandlers[] = [];
  private readonly callHandlers: CallHandlers[] = [];
  private localStatus: PresenceStatus = 'available';
  private identity: string | null = null;
  private unsubscribeAuth: (() => void) | null = null;
  /** Presence received and not yet published. */
  private readonly pendingPresence = new Map<string, PeerPresenceStatus>();
  private presenceTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly auth: RealtimeAuthPort,
    private readonly createClient: ClientFactory = (options) => new RealtimeClient(options),
  ) {
    super(INITIAL);
  }

  private update(change: Partial<RealtimeSnapshot>): void {
    this.patch(change);
  }

  /** Follows the session from now on; `detach` stops the client. */
  attach(): void {
    if (this.unsubscribeAuth) return;
    this.unsubscribeAuth = this.auth.subscribe(() => {
      this.follow();
    });
    this.follow();
  }

  detach(): void {
    this.unsubscribeAuth?.();
    this.unsubscribeAuth = null;
    this.dropClient();
    this.identity = null;
    this.dropPendingPresence();
    this.update({ peerPresence: {} });
  }

  private dropPendingPresence(): void {
    if (this.presenceTimer !== null) clearTimeout(this.presenceTimer);
    this.presenceTimer = null;
    this.pendingPresence.clear();
  }

  private notePresence(userId: string, status: PeerPresenceStatus): void {
    this.pendingPresence.set(userId, status);
    this.presenceTimer ??= setTimeout(() => {
      this.presenceTimer = null;
      this.flushPresence();
    }, PRESENCE_FLUSH_MS);
  }

  private flushPresence(): void {
    if (this.pendingPresence.size === 0) return;
    const peerPresence = { ...this.snapshot.peerPresence };
    for (const [userId, status] of this.pendingPresence) peerPresence[userId] = status;
    this.pendingPresence.clear();
    this.update({ peerPresence });
  }

  setLocalStatus = (status: PresenceStatus): void => {
    this.localStatus = status;
    this.snapshot.client?.setLocalStatus(status);
  };

  registerMessageHandlers = (handlers: MessageHandlers): (() => void) => {
    this.messageHandlers.push(handlers);
    return () => {
      const index = this.messageHandlers.indexOf(handlers);
      if (index >= 0) this.messageHandlers.splice(index, 1);
    };
  };

  registerCallHandlers = (handlers: CallHandlers): (() => void) => {
    this.callHandlers.push(handlers);
    return () => {
      const index = this.callHandlers.indexOf(handlers);
      if (index >= 0) this.callHandlers.splice(index, 1);
    };
  };

  /**
   * A client is made for each signed-in identity; a token refresh keeps the running client,
   * which reads the current token at its next connection attempt.
   */
  private follow(): void {
    const { session, apiBaseUrl } = this.auth.getSnapshot();
    const identity = session
      ? [session.userId, session.deviceId, session.sessionId, apiBaseUrl].join('\n')
      : null;
    if (identity === this.identity) return;
    this.identity = identity;
    this.dropClient();
    if (identity === null) {
      this.dropPendingPresence();
      this.update({ peerPresence: {} });
      return;
    }
    const holder: ClientHolder = { client: null };
    const client = this.createClient(this.clientOptions(apiBaseUrl, holder));
    holder.client = client;
    client.setLocalStatus(this.localStatus);
    this.update({ client });
    client.start();
  }

  private dropClient(): void {
    const client = this.snapshot.client;
    if (client) {
      this.update({ client: null, authenticated: false });
      client.stop();
    }
    this.update({ connection: 'closed', authenticated: false });
  }

  private fanOut<K extends keyof MessageHandlers>(key: K, ...args: Parameters<NonNullable<MessageHandlers[K]>>) {
    for (const handlers of [...this.messageHandlers]) {
      const handler = handlers[key] as ((...a: typeof args) => void) | undefined;
      handler?.(...args);
    }
  }

  private clientOptions(apiBaseUrl: string, holder: ClientHolder): RealtimeClientOptions {
    const isCurrent = () => holder.client !== null && this.snapshot.client === holder.client;
    return {
      apiBaseUrl,
      getAccessToken: () => this.auth.getAccessToken(),
      backoffCapMs: PROVIDER_BACKOFF_CAP_MS,
      onConnectionChange: (state) => {
        if (!isCurrent()) return;
        this.update(state === 'open' ? { connection: state } : { connection: state, authenticated: false });
      },
      onAuthenticatedChange: (authenticated) => {
        if (!isCurrent()) return;
        // The server reports only peers who are online: whoever went offline meanwhile must not
        // stay "available", so the map starts empty at every authentication.
        if (authenticated) this.dropPendingPresence();
        this.update(authenticated ? { authenticated, peerPresence: {} } : { authenticated });
      },
      onSessionInvalid: ({ code, message }) => {
        console.warn('[tessarin] session invalid — forcing local sign-out', code);
        void this.auth.forceSessionInvalid(message);
      },
      onPresence: (userId, status) => {
        if (!isCurrent()) return;
        this.notePresence(userId, status);
      },
      onMessageIncoming: (envelope) => {
        this.fanOut('onMessageIncoming', envelope);
      },
      onMessageSent: (event) => {
        this.fanOut('onMessageSent', event);
      },
      onSyncBatch: (batch) => {
        this.fanOut('onSyncBatch', batch);
      },
      onMembershipUpdated: (event) => {
        this.fanOut('onMembershipUpdated', event);
      },
      onProfileUpdated: (event) => {
        this.fanOut('onProfileUpdated', event);
      },
      onError: (error, code, reqId) => {
        this.fanOut('onError', error, code, reqId);
      },
      onDisconnected: () => {
        this.fanOut('onDisconnected');
      },
      onCallInvite: (call) => {
        for (const handlers of [...this.callHandlers]) handlers.onCallInvite?.(call);
      },
      onCallUpdate: (call) => {
        for (const handlers of [...this.callHandlers]) handlers.onCallUpdate?.(call);
      },
    };
  }
}
