// A signalling-level client: opens /rtc with a token, sends SignalRequests and records every
// SignalResponse so tests can wait for the one they expect.
import { SignalRequest, SignalResponse } from "@livekit/protocol";
import WebSocket from "ws";

export type Response = SignalResponse["message"];
export type Kind = NonNullable<Response["case"]>;
export type ResponseOf<C extends Kind> = Extract<Response, { case: C }>["value"];

export class SignalClient {
  readonly received: Response[] = [];
  private readonly waiters: { match: (message: Response) => boolean; resolve: (message: Response) => void }[] = [];
  closed = false;

  private constructor(readonly socket: WebSocket) {
    socket.on("message", (data) => {
      const message = SignalResponse.fromBinary(new Uint8Array(data as Buffer)).message;
      this.received.push(message);
      for (let i = this.waiters.length - 1; i >= 0; i--) {
        const waiter = this.waiters[i];
        if (waiter?.match(message)) {
          this.waiters.splice(i, 1);
          waiter.resolve(message);
        }
      }
    });
    socket.on("close", () => {
      this.closed = true;
    });
  }

  /** Opens the connection; rejects with "status N: body" when the server refuses the upgrade. */
  static connect(serverUrl: string, token: string, query = "auto_subscribe=1&protocol=17", path = "/rtc"): Promise<SignalClient> {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(`${serverUrl}${path}?${query}`, { headers: { authorization: `Bearer ${token}` } });
      socket.once("open", () => {
        resolve(new SignalClient(socket));
      });
      socket.once("unexpected-response", (_request, response) => {
        let body = "";
        response.setEncoding("utf8");
        response.on("data", (chunk: string) => (body += chunk));
        response.on("end", () => {
          reject(new Error(`status ${String(response.statusCode)}: ${body}`));
        });
      });
      socket.once("error", reject);
    });
  }

  send(message: SignalRequest["message"]): void {
    this.socket.send(new SignalRequest({ message }).toBinary());
  }

  /** The first message of kind `kind` (seen or still to come) that `match` accepts. */
  async next<C extends Kind>(
    kind: C,
    match: (value: ResponseOf<C>) => boolean = () => true,
    timeoutMs = 10000,
  ): Promise<ResponseOf<C>> {
    const message = await this.nextMessage(
      (candidate) => candidate.case === kind && match(candidate.value as unknown as ResponseOf<C>),
      kind,
      timeoutMs,
    );
    return message.value as unknown as ResponseOf<C>;
  }

  private nextMessage(accepts: (message: Response) => boolean, what: string, timeoutMs: number): Promise<Response> {
    const seen = this.received.find(accepts);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        reject(new Error(`timed out waiting for ${what}; got ${this.received.map((m) => String(m.case)).join(",")}`));
      }, timeoutMs);
      this.waiters.push({
        match: accepts,
        resolve: (message) => {
          clearTimeout(timer);
          resolve(message);
        },
      });
    });
  }

  /** Forgets what was received so far (later waits see only newer messages). */
  clear(): void {
    this.received.length = 0;
  }

  waitClosed(timeoutMs = 5000): Promise<void> {
    if (this.closed) return Promise.resolve();
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        reject(new Error("connection not closed"));
      }, timeoutMs);
      this.socket.once("close", () => {
        clearTimeout(timer);
        resolve();
      });
    });
  }

  close(): void {
    this.socket.close();
  }
}
