// The HTTP and WebSocket front of the room server: /rtc signalling, /rtc/validate, and the
// test control endpoint when enabled.
import {
  ClientConfiguration,
  DisconnectReason,
  JoinResponse,
  ServerInfo,
  ServerInfo_Edition,
} from "@livekit/protocol";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import type { Duplex } from "node:stream";
import { WebSocketServer } from "ws";
import { checkAccessToken, tokenOfRequest, type RoomGrant } from "./access_token.js";
import { handleControl } from "./control.js";
import { reply } from "./http_reply.js";
import { log } from "./log.js";
import { Participant } from "./participant.js";
import { Room } from "./room.js";
import type { Settings } from "./settings.js";
import { SignalChannel } from "./signal_channel.js";

/** The protocol generation this server speaks (two peer connections per participant). */
export const serverProtocol = 16;
export const serverVersion = "1.9.0";

export class RoomServer {
  readonly rooms = new Map<string, Room>();
  private readonly http: Server;
  private readonly sockets = new WebSocketServer({ noServer: true });
  private readonly pingTimer: NodeJS.Timeout;

  constructor(readonly settings: Settings) {
    this.http = createServer((request, response) => {
      void this.handleHttp(request, response);
    });
    this.http.on("upgrade", (request: IncomingMessage, socket: Duplex, head: Buffer) => {
      void this.handleUpgrade(request, socket, head);
    });
    this.pingTimer = setInterval(() => {
      this.dropSilentParticipants();
    }, 1000);
  }

  listen(): Promise<AddressInfo> {
    return new Promise((resolve, reject) => {
      this.http.once("error", reject);
      this.http.listen(this.settings.port, this.settings.host, () => {
        resolve(this.http.address() as AddressInfo);
      });
    });
  }

  async close(): Promise<void> {
    clearInterval(this.pingTimer);
    for (const room of [...this.rooms.values()]) room.remove(DisconnectReason.SERVER_SHUTDOWN);
    this.sockets.close();
    await new Promise<void>((resolve) => this.http.close(() => { resolve(); }));
  }

  private async handleHttp(request: IncomingMessage, response: ServerResponse): Promise<void> {
    const url = new URL(request.url ?? "/", "http://room-server");
    if (url.pathname.startsWith("/control/")) {
      if (!this.settings.testControl) return reply(response, 404, "not found");
      return handleControl(this, request, url, response);
    }
    // Browser clients read these answers from a page of another origin (a failed join asks
    // /rtc/v1/validate, and only a readable 404 there makes them fall back to /rtc).
    response.setHeader("access-control-allow-origin", "*");
    if (url.pathname === "/rtc/validate" && request.method === "GET") {
      const checked = await this.checkRequest(request, url);
      return checked.ok ? reply(response, 200, "success") : reply(response, 401, checked.error);
    }
    if (url.pathname === "/" && request.method === "GET") return reply(response, 200, "OK");
    if (url.pathname === "/rtc") return reply(response, 400, "websocket upgrade expected");
    return reply(response, 404, "not found");
  }

  private async checkRequest(request: IncomingMessage, url: URL) {
    const token = tokenOfRequest(request.headers.authorization, url);
    return checkAccessToken(token, this.settings.apiKey, this.settings.apiSecret);
  }

  private async handleUpgrade(request: IncomingMessage, socket: Duplex, head: Buffer): Promise<void> {
    const url = new URL(request.url ?? "/", "http://room-server");
    // Only the two-peer-connection protocol at /rtc: a client asking for /rtc/v1 falls back to it.
    if (url.pathname !== "/rtc") return refuseUpgrade(socket, 404, "not found");
    const checked = await this.checkRequest(request, url);
    if (!checked.ok) {
      log(`join refused: ${checked.error}`);
      return refuseUpgrade(socket, 401, checked.error);
    }
    if (url.searchParams.get("reconnect") === "1") {
      // Sessions are not resumed: the client is told to join afresh.
      return refuseUpgrade(socket, 404, "session not found");
    }
    this.sockets.handleUpgrade(request, socket, head, (ws) => {
      this.join(new SignalChannel(ws, checked.grant.identity), checked.grant, url);
    });
  }

  private roomNamed(name: string): Room {
    const existing = this.rooms.get(name);
    if (existing) return existing;
    const room = new Room(name, this.settings.speakerIntervalMs, (emptied) => {
      if (this.rooms.get(emptied.name) === emptied) this.rooms.delete(emptied.name);
    });
    this.rooms.set(name, room);
    log(`room ${name} created (${room.sid})`);
    return room;
  }

  private join(channel: SignalChannel, grant: RoomGrant, url: URL): void {
    const duplicate = this.rooms.get(grant.room)?.byIdentity(grant.identity);
    if (duplicate) {
      duplicate.sendLeave(DisconnectReason.DUPLICATE_IDENTITY);
      this.rooms.get(grant.room)?.participantLeft(duplicate, DisconnectReason.DUPLICATE_IDENTITY);
    }
    const room = this.roomNamed(grant.room);
    const participant = new Participant(
      grant,
      url.searchParams.get("auto_subscribe") !== "0",
      Number(url.searchParams.get("protocol") ?? "0") || 0,
      channel,
      this.settings,
      room,
    );
    channel.send({
      case: "join",
      value: new JoinResponse({
        room: room.info(),
        participant: participant.info(),
        otherParticipants: [...room.participants.values()].map((other) => other.info()),
        serverVersion,
        iceServers: [],
        subscriberPrimary: false,
        clientConfiguration: new ClientConfiguration(),
        pingTimeout: this.settings.pingTimeoutSeconds,
        pingInterval: this.settings.pingIntervalSeconds,
        serverInfo: new ServerInfo({
          edition: ServerInfo_Edition.Standard,
          version: serverVersion,
          protocol: serverProtocol,
          nodeId: "ND_test_room_server",
        }),
      }),
    });
    room.add(participant);
    log(`${grant.room}: ${grant.identity} joined as ${participant.sid}`);
  }

  private dropSilentParticipants(): void {
    const limit = this.settings.pingTimeoutSeconds * 1000;
    const now = Date.now();
    for (const room of [...this.rooms.values()]) {
      for (const participant of [...room.participants.values()]) {
        if (now - participant.channel.lastHeard > limit) {
          log(`${room.name}: ${participant.identity} timed out`);
          room.participantLeft(participant, DisconnectReason.CONNECTION_TIMEOUT);
        }
      }
    }
  }
}

function refuseUpgrade(socket: Duplex, status: number, body: string): void {
  const reason = status === 401 ? "Unauthorized" : "Not Found";
  socket.end(
    `HTTP/1.1 ${status} ${reason}\r\nContent-Type: text/plain\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`,
  );
}
