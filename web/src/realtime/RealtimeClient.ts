// The realtime connection: a ticket over REST, one WebSocket at "/v1/ws" authenticated by that
// ticket, frame dispatch, presence, sends and reconnection with back-off.
import { bridgedFetch } from '../api/bridgedFetch';
import type { PresenceStatus, Recipient } from '../contract/serverContract';
import { backoffDelay, DEFAULT_BACKOFF_CAP_MS } from './backoff';
import { dispatchServerFrame } from './frameDispatch';
import type { RealtimeCallbacks } from './realtimeTypes';
import { ticketRefusal } from './ticketRefusal';
import { wsUrlFor } from './wsUrl';

export const OPEN_TIMEOUT_MS = 10_000;
export const DEFAULT_SYNC_LIMIT = 100;

/** The part of the web view's WebSocket the client uses. */
export interface SocketLike {
  readonly readyState: number;
  send(data: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
}

export type SocketFactory = (url: string) => SocketLike;

const SOCKET_OPEN = 1;

export interface RealtimeClientOptions extends RealtimeCallbacks {
  apiBaseUrl: string;
  getAccessToken: () => Promise<string | null>;
  backoffCapMs?: number;
  /** Test seams: the socket, the ticket request and the random source. */
  createSocket?: SocketFactory;
  fetchTicket?: (url: string, accessToken: string) => Promise<{ status: number; body: string }>;
  random?: () => number;
}

function randomSuffix(random: () => number): string {
  return Math.floor(random() * 36 ** 6)
    .toString(36)
    .slice(0, 6);
}

export function makeReqId(prefix: string, now: number, random: () => number = Math.random): string {
  return `${prefix}-${String(now)}-${randomSuffix(random)}`;
}

async function defaultFetchTicket(url: string, accessToken: string): Promise<{ status: number; body: string }> {
  const response = await bridgedFetch(url, { method: 'POST', headers: { authorization: `Bearer ${accessToken}` } });
  return { status: response.status, body: await response.text() };
}

const defaultSocket: SocketFactory = (url) => new WebSocket(url) as unknown as SocketLike;

const asError = (reason: unknown) => (reason instanceof Error ? reason : new Error(String(reason)));

export interface SendMessageInput {
  conversationId: string;
  clientMsgId: string;
  recipients: Recipient[];
  reqId?: string;
}

export interface SendGroupMessageInput {
  conversationId: string;
  clientMsgId: string;
  groupEpoch: number;
  ciphertext: string;
  reqId?: string;
}

export class RealtimeClient {
  private socket: SocketLike | null = null;
  private stopped = false;
  private attempt = 0;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private openTimer: ReturnType<typeof setTimeout> | null = null;
  private localStatus: PresenceStatus = 'available';
  private userId: string | null = null;
  private deviceId: string | null = null;
  private readonly abandoned = new WeakSet<SocketLike>();
  private readonly options: RealtimeClientOptions;
  private readonly random: () => number;
  private readonly cap: number;

  constructor(options: RealtimeClientOptions) {
    this.options = options;
    this.random = options.random ?? Math.random;
    this.cap = options.backoffCapMs ?? DEFAULT_BACKOFF_CAP_MS;
  }

  /** Read afresh after every wait: `stop` may have run meanwhile. */
  private isStopped(): boolean {
    return this.stopped;
  }

  start(): void {
    this.stopped = false;
    void this.connect();
  }

  stop(): void {
    this.stopped = true;
    this.cancelReconnect();
    this.cancelOpenTimer();
    const socket = this.socket;
    this.socket = null;
    if (socket) {
      this.abandoned.add(socket);
      try {
        socket.close(1000, 'client_stop');
      } catch {
        // closing is best effort
      }
    }
    this.clearAuthentication();
    this.report('closed');
    if (socket) this.options.onDisconnected?.();
  }

  isOpen(): boolean {
    return this.socket !== null && this.socket.readyState === SOCKET_OPEN;
  }

  isAuthenticated(): boolean {
    return this.userId !== null && this.deviceId !== null && this.isOpen();
  }

  authenticatedUserId(): string | null {
    return this.userId;
  }

  authenticatedDeviceId(): string | null {
    return this.deviceId;
  }

  setLocalStatus(status: PresenceStatus): void {
    this.localStatus = status;
    if (this.isAuthenticated()) this.sendRaw({ op: 'presence.set', status });
  }

  sendRaw(frame: Record<string, unknown>): boolean {
    const socket = this.socket;
    if (!socket || !this.isAuthenticated()) return false;
    try {
      socket.send(JSON.stringify(frame));
      return true;
    } catch {
      return false;
    }
  }

  sendMessage(input: SendMessageInput): string | null {
    return this.sendRequest('message.send', 'send', input.reqId, {
      conversationId: input.conversationId,
      clientMsgId: input.clientMsgId,
      contentType: 'signal',
      recipients: input.recipients,
    });
  }

  sendGroupMessage(input: SendGroupMessageInput): string | null {
    return this.sendRequest('message.sendGroup', 'gsend', input.reqId, {
      conversationId: input.conversationId,
      clientMsgId: input.clientMsgId,
      contentType: 'signal_sender_key',
      groupEpoch: input.groupEpoch,
      ciphertext: input.ciphertext,
    });
  }

  /** Sends `op` under the given request id or a new one with `prefix`; answers the id, or null when nothing was sent. */
  private sendRequest(op: string, prefix: string, reqId: string | undefined, fields: Record<string, unknown>): string | null {
    if (!this.isAuthenticated()) return null;
    const id = reqId ?? makeReqId(prefix, Date.now(), this.random);
    return this.sendRaw({ op, reqId: id, ...fields }) ? id : null;
  }

  requestSync(cursor: string | null, limit = DEFAULT_SYNC_LIMIT): boolean {
    if (!this.isAuthenticated()) return false;
    return this.sendRaw({ op: 'sync.request', cursor, limit });
  }

  private report(state: 'connecting' | 'open' | 'closed'): void {
    try {
      this.options.onConnectionChange?.(state);
    } catch (reason) {
      this.reportError(reason);
    }
  }

  private reportError(reason: unknown, code?: string, reqId?: string): void {
    try {
      this.options.onError?.(asError(reason), code, reqId);
    } catch {
      // an error callback that fails has nowhere left to report to
    }
  }

  private clearAuthentication(): void {
    const wasSet = this.userId !== null;
    this.userId = null;
    this.deviceId = null;
    if (wasSet) this.options.onAuthenticatedChange?.(false);
  }

  private cancelReconnect(): void {
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  private cancelOpenTimer(): void {
    if (this.openTimer !== null) clearTimeout(this.openTimer);
    this.openTimer = null;
  }

  private scheduleReconnect(): void {
    if (this.stopped) return;
    this.cancelReconnect();
    const delay = backoffDelay(this.attempt, this.cap, this.random);
    this.attempt += 1;
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      void this.connect();
    }, delay);
  }

  private failAttempt(reason: unknown): void {
    this.reportError(reason);
    this.scheduleReconnect();
  }

  private async connect(): Promise<void> {
    if (this.isStopped()) return;
    this.report('connecting');
    let ticket: string;
    try {
      const token = await this.options.getAccessToken();
      if (this.isStopped()) return;
      if (token === null) throw new Error('No access token for WS ticket');
      const base = this.options.apiBaseUrl.endsWith('/') ? this.options.apiBaseUrl.slice(0, -1) : this.options.apiBaseUrl;
      const answer = await (this.options.fetchTicket ?? defaultFetchTicket)(`${base}/v1/ws/ticket`, token);
      if (this.isStopped()) return;
      if (answer.status === 401 || answer.status === 403) {
        this.stopped = true;
        this.clearAuthentication();
        this.report('closed');
        this.options.onSessionInvalid?.(ticketRefusal(answer.body));
        return;
      }
      if (answer.status < 200 || answer.status > 299) throw new Error(`WS ticket failed: HTTP ${String(answer.status)}`);
      const parsed = JSON.parse(answer.body) as { ticket?: unknown };
      if (this.isStopped()) return;
      if (typeof parsed.ticket !== 'string' || parsed.ticket === '') throw new Error('WS ticket answer without a ticket');
      ticket = parsed.ticket;
    } catch (reason) {
      this.failAttempt(reason);
      return;
    }
    const url = wsUrlFor(this.options.apiBaseUrl);
    if (url.includes('?')) {
      this.failAttempt(new Error('WS URL must not include query string credentials'));
      return;
    }
    let socket: SocketLike;
    try {
      socket = (this.options.createSocket ?? defaultSocket)(url);
    } catch (reason) {
      this.failAttempt(reason);
      return;
    }
    if (this.isStopped()) {
      this.closeQuietly(socket);
      return;
    }
    this.socket = socket;
    this.openTimer = setTimeout(() => {
      this.openTimer = null;
      if (this.socket !== socket) return;
      this.abandoned.add(socket);
      this.socket = null;
      this.closeQuietly(socket);
      this.failAttempt(new Error('WS open timeout'));
    }, OPEN_TIMEOUT_MS);
    socket.onopen = () => {
      if (this.isStopped() || this.socket !== socket) {
        this.cancelOpenTimer();
        this.closeQuietly(socket);
        return;
      }
      this.cancelOpenTimer();
      this.attempt = 0;
      this.report('open');
      try {
        socket.send(JSON.stringify({ op: 'auth', reqId: `auth-${String(Date.now())}`, ticket }));
      } catch (reason) {
        this.reportError(reason);
      }
    };
    socket.onmessage = (event) => {
      if (this.socket !== socket) return;
      this.onFrame(event.data);
    };
    socket.onerror = () => {
      if (this.socket === socket) this.cancelOpenTimer();
    };
    socket.onclose = () => {
      const wasCurrent = this.socket === socket;
      if (wasCurrent) {
        this.cancelOpenTimer();
        this.socket = null;
      }
      if (this.abandoned.has(socket)) return;
      this.clearAuthentication();
      this.report('closed');
      this.options.onDisconnected?.();
      this.scheduleReconnect();
    };
  }

  private closeQuietly(socket: SocketLike): void {
    this.abandoned.add(socket);
    try {
      socket.close(1000, 'client_stop');
    } catch {
      // closing is best effort
    }
  }

  private onFrame(data: unknown): void {
    let frame: unknown;
    try {
      frame = JSON.parse(typeof data === 'string' ? data : String(data));
    } catch (reason) {
      this.reportError(reason);
      return;
    }
    try {
      dispatchServerFrame(frame, this.options, {
        authenticated: (userId, deviceId) => {
          this.userId = userId;
          this.deviceId = deviceId;
          this.options.onAuthenticatedChange?.(true);
          this.sendRaw({ op: 'presence.set', status: this.localStatus });
        },
      });
    } catch (reason) {
      this.reportError(reason);
    }
  }
}
