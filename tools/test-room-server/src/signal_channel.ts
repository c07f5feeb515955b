// One client's signalling WebSocket: binary SignalRequest in, binary SignalResponse out.
import { SignalRequest, SignalResponse } from "@livekit/protocol";
import type { WebSocket } from "ws";
import { log } from "./log.js";

export type ResponseMessage = SignalResponse["message"];
export type RequestMessage = SignalRequest["message"];

const trace = process.env.ROOM_SERVER_TRACE === "1";

export class SignalChannel {
  private closed = false;
  lastHeard = Date.now();

  constructor(
    private readonly socket: WebSocket,
    private readonly label: string,
  ) {}

  /** Calls `handler` for every well-formed request; malformed frames are logged and dropped. */
  onRequest(handler: (message: RequestMessage) => void): void {
    this.socket.on("message", (data, isBinary) => {
      this.lastHeard = Date.now();
      if (!isBinary) {
        log(`${this.label}: text frame ignored`);
        return;
      }
      const bytes = Array.isArray(data) ? Buffer.concat(data) : Buffer.from(data as ArrayBuffer);
      let request: SignalRequest;
      try {
        request = SignalRequest.fromBinary(bytes);
      } catch (error) {
        log(`${this.label}: malformed signal request: ${String(error)}`);
        return;
      }
      if (trace) {
        const detail = request.message.case === "trickle" ? ` ${request.message.value.candidateInit}` : "";
        log(`${this.label} -> ${String(request.message.case)}${detail}`);
      }
      handler(request.message);
    });
  }

  onClose(handler: () => void): void {
    this.socket.on("close", () => {
      this.closed = true;
      handler();
    });
  }

  send(message: ResponseMessage): void {
    if (this.closed || this.socket.readyState !== this.socket.OPEN) return;
    if (trace) log(`${this.label} <- ${String(message.case)}${message.case === "trickle" ? ` ${message.value.candidateInit}` : ""}`);
    this.socket.send(new SignalResponse({ message }).toBinary());
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.socket.close(1000);
  }

  get isClosed(): boolean {
    return this.closed;
  }
}
