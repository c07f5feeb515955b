// A small client of the server's REST and realtime protocols, for tests and the load benchmark.
import { WebSocket } from "ws";

export interface Reply {
  status: number;
  /** The parsed JSON body, or undefined when there was none. */
  body: unknown;
}

export type Frame = Record<string, unknown>;

function asRecord(value: unknown): Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new Error(`expected a JSON object, got ${JSON.stringify(value)}`);
  }
  return value as Record<string, unknown>;
}

export class TestClient {
  accessToken = "";
  refreshToken = "";
  userId = "";
  deviceId = "";
  username = "";

  constructor(readonly baseUrl: string) {}

  async request(method: string, path: string, body?: unknown, token: string | null = this.accessToken): Promise<Reply> {
    const headers: Record<string, string> = { accept: "application/json" };
    if (token) headers.authorization = `Bearer ${token}`;
    let text: string | undefined;
    if (body !== undefined) {
      headers["content-type"] = "application/json";
      text = typeof body === "string" ? body : JSON.stringify(body);
    }
    const res = await fetch(`${this.baseUrl}${path}`, { method, headers, body: text });
    const raw = await res.text();
    return { status: res.status, body: raw === "" ? undefined : (JSON.parse(raw) as unknown) };
  }

  /** Registers a new account and keeps its tokens. */
  async register(username: string, displayName = username, password = "correct horse battery"): Promise<Frame> {
    const reply = await this.request("POST", "/v1/auth/register", { username, password, displayName }, null);
    if (reply.status !== 201) throw new Error(`register ${username}: ${reply.status} ${JSON.stringify(reply.body)}`);
    return this.adopt(reply.body, username);
  }

  async login(username: string, password = "correct horse battery", deviceId?: string): Promise<Frame> {
    const body: Record<string, unknown> = { username, password };
    if (deviceId !== undefined) body.deviceId = deviceId;
    const reply = await this.request("POST", "/v1/auth/login", body, null);
    if (reply.status !== 200) throw new Error(`login ${username}: ${reply.status} ${JSON.stringify(reply.body)}`);
    return this.adopt(reply.body, username);
  }

  private adopt(body: unknown, username: string): Frame {
    const answer = asRecord(body);
    const tokens = asRecord(answer.tokens);
    const session = asRecord(answer.session);
    this.accessToken = String(tokens.accessToken);
    this.refreshToken = String(tokens.refreshToken);
    this.userId = String(session.userId);
    this.deviceId = String(session.deviceId);
    this.username = username;
    return answer;
  }

  /** Uploads a bundle of fake public keys with the given one-time prekey ids. */
  async uploadBundle(keyIds: number[], identityKey = "aWRlbnRpdHk="): Promise<Reply> {
    return this.request("PUT", "/v1/keys/bundle", {
      identityKey,
      registrationId: 7,
      signedPreKey: { keyId: 1, publicKey: "c2lnbmVk", signature: "c2ln" },
      oneTimePreKeys: keyIds.map((keyId) => ({ keyId, publicKey: Buffer.from(`opk-${keyId}`).toString("base64") })),
    });
  }

  /** Sends a contact request to `other` and lets it accept; answers the direct conversation id. */
  async befriend(other: TestClient): Promise<string> {
    const request = await this.request("POST", "/v1/contacts/request", { username: other.username });
    if (request.status !== 201) throw new Error(`contact request: ${request.status} ${JSON.stringify(request.body)}`);
    const id = String(asRecord(request.body).id);
    const accept = await other.request("POST", `/v1/contacts/request/${id}/accept`);
    if (accept.status !== 200) throw new Error(`accept: ${accept.status} ${JSON.stringify(accept.body)}`);
    return String(asRecord(asRecord(accept.body).conversation).id);
  }

  async ticket(): Promise<string> {
    const reply = await this.request("POST", "/v1/ws/ticket");
    if (reply.status !== 200) throw new Error(`ticket: ${reply.status} ${JSON.stringify(reply.body)}`);
    return String(asRecord(reply.body).ticket);
  }

  /** Opens the realtime socket and waits for "auth.ok". */
  async connect(): Promise<RealtimeConnection> {
    const ticket = await this.ticket();
    const conn = await RealtimeConnection.open(this.baseUrl);
    conn.send({ op: "auth", reqId: `auth-${Date.now()}`, ticket });
    await conn.next((f) => f.op === "auth.ok");
    return conn;
  }
}

export class RealtimeConnection {
  private readonly queue: Frame[] = [];
  private waiters: { match: (f: Frame) => boolean; resolve: (f: Frame) => void }[] = [];
  closed: Promise<{ code: number; reason: string }>;
  /** Called for every frame as it arrives, before any waiter sees it. */
  onFrame: ((f: Frame) => void) | null = null;

  private constructor(readonly socket: WebSocket) {
    this.closed = new Promise((resolve) => {
      socket.on("close", (code, reason) => {
        resolve({ code, reason: reason.toString() });
      });
    });
    socket.on("message", (data: Buffer) => {
      const frame = JSON.parse(data.toString("utf8")) as Frame;
      this.onFrame?.(frame);
      const waiter = this.waiters.find((w) => w.match(frame));
      if (waiter) {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        waiter.resolve(frame);
      } else {
        this.queue.push(frame);
      }
    });
  }

  static open(baseUrl: string): Promise<RealtimeConnection> {
    const url = `${baseUrl.replace(/^http/, "ws")}/v1/ws`;
    const socket = new WebSocket(url);
    return new Promise((resolve, reject) => {
      socket.once("open", () => {
        resolve(new RealtimeConnection(socket));
      });
      socket.once("error", reject);
    });
  }

  send(frame: unknown): void {
    this.socket.send(typeof frame === "string" ? frame : JSON.stringify(frame));
  }

  /** The first frame (queued or still to come) that matches; fails after `timeoutMs`. */
  next(match: (f: Frame) => boolean = () => true, timeoutMs = 5000): Promise<Frame> {
    const at = this.queue.findIndex(match);
    if (at >= 0) return Promise.resolve(this.queue.splice(at, 1)[0] as Frame);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w.resolve !== done);
        reject(new Error(`no matching frame within ${timeoutMs} ms; queued: ${JSON.stringify(this.queue)}`));
      }, timeoutMs);
      const done = (f: Frame) => {
        clearTimeout(timer);
        resolve(f);
      };
      this.waiters.push({ match, resolve: done });
    });
  }

  /** Frames received and not taken by `next`, removed from the queue. */
  drain(): Frame[] {
    return this.queue.splice(0, this.queue.length);
  }

  async close(): Promise<void> {
    if (this.socket.readyState === WebSocket.CLOSED) return;
    this.socket.close(1000, "client_stop");
    await this.closed;
  }
}

// The socket classes, for tools that measure against a bare WebSocket on the same loopback.
export { WebSocket, WebSocketServer } from "ws";
