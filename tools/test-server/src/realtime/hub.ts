// The realtime socket at /v1/ws: ticket authentication, presence, relay, sync and pushes.
import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocket, WebSocketServer, type RawData } from "ws";
import { accessTokenPrincipal, principalOfSession, type Principal } from "../auth.js";
import type { Push, ServerContext } from "../context.js";
import { ApiError } from "../http/router.js";
import { iso } from "../ids.js";
import * as records from "../records.js";
import {
  AuthFrame,
  MessageAckFrame,
  MessageSendFrame,
  MessageSendGroupFrame,
  PresenceSetFrame,
  SyncRequestFrame,
  TypingSetFrame,
} from "../requests.js";
import type { Envelope } from "../store/state.js";
import { ValidationError, isRecord, parse, type Check, type Parsed, type PeerPresenceStatus } from "../validation.js";
import { pageAfter, parseCursor } from "./sync.js";

const AUTH_TIMEOUT_MS = 10_000;

/** Who an authenticated socket belongs to. */
interface SocketOwner {
  userId: string;
  deviceId: string;
  sessionId: string;
}

interface Connection {
  socket: WebSocket;
  principal: SocketOwner | null;
  authTimer: NodeJS.Timeout | null;
}

/** A failure answered with an "error" frame; the socket stays open. */
class FrameError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

function frameOf<T>(check: Check<T>, value: unknown): T {
  try {
    return parse(check, value);
  } catch (e) {
    if (e instanceof ValidationError) throw new FrameError("validation_error", e.message);
    throw e;
  }
}

export class RealtimeHub implements Push {
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: 16 * 1024 * 1024 });
  private readonly byUser = new Map<string, Set<Connection>>();
  private readonly byDevice = new Map<string, Set<Connection>>();
  private readonly all = new Set<Connection>();
  /** What others currently see of each user. */
  private readonly visible = new Map<string, PeerPresenceStatus>();
  /** Users whose last socket closed, going offline unless a socket comes back in time. */
  private readonly goingOffline = new Map<string, NodeJS.Timeout>();
  /** Sync requests answered since the start (for the test controls' statistics). */
  syncRequestCount = 0;

  constructor(private readonly ctx: ServerContext) {}

  handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      this.accept(ws);
    });
  }

  get connectionCount(): number {
    return this.all.size;
  }

  close(): void {
    for (const timer of this.goingOffline.values()) clearTimeout(timer);
    this.goingOffline.clear();
    for (const c of this.all) c.socket.terminate();
    this.wss.close();
  }

  // ---- Push ----

  toUser(userId: string, frame: object): void {
    const text = JSON.stringify(frame);
    for (const c of this.byUser.get(userId) ?? []) this.sendText(c, text);
  }

  toDevice(deviceId: string, frame: object): number {
    const text = JSON.stringify(frame);
    let sent = 0;
    for (const c of this.byDevice.get(deviceId) ?? []) {
      if (this.sendText(c, text)) sent += 1;
    }
    return sent;
  }

  closeDevice(deviceId: string, code: number, reason: string): void {
    for (const c of [...(this.byDevice.get(deviceId) ?? [])]) c.socket.close(code, reason);
  }

  closeSession(sessionId: string, code: number, reason: string): void {
    for (const c of [...this.all]) {
      if (c.principal?.sessionId === sessionId) c.socket.close(code, reason);
    }
  }

  introduce(a: string, b: string): void {
    const ofA = this.presenceOf(a);
    const ofB = this.presenceOf(b);
    if (ofB !== "offline") this.toUser(a, records.presenceFrame(b, ofB));
    if (ofA !== "offline") this.toUser(b, records.presenceFrame(a, ofA));
  }

  presenceOf(userId: string): PeerPresenceStatus {
    return this.visible.get(userId) ?? "offline";
  }

  // ---- connections ----

  private accept(socket: WebSocket): void {
    const conn: Connection = { socket, principal: null, authTimer: null };
    this.all.add(conn);
    conn.authTimer = setTimeout(() => {
      this.send(conn, { op: "error", code: "unauthorized", message: "auth frame expected" });
      socket.close(4001, "auth_timeout");
    }, AUTH_TIMEOUT_MS);
    socket.on("message", (data: RawData, isBinary: boolean) => {
      this.onMessage(conn, data, isBinary);
    });
    socket.on("close", () => {
      this.onClose(conn);
    });
    socket.on("error", () => undefined);
  }

  private onClose(conn: Connection): void {
    if (conn.authTimer) clearTimeout(conn.authTimer);
    this.all.delete(conn);
    const p = conn.principal;
    if (!p) return;
    this.byDevice.get(p.deviceId)?.delete(conn);
    if (this.byDevice.get(p.deviceId)?.size === 0) this.byDevice.delete(p.deviceId);
    const mine = this.byUser.get(p.userId);
    mine?.delete(conn);
    if (mine?.size === 0) {
      this.byUser.delete(p.userId);
      this.goOfflineSoon(p.userId);
    }
    this.ctx.log(`socket closed for ${p.userId}`);
  }

  private onMessage(conn: Connection, data: RawData, isBinary: boolean): void {
    let frame: unknown;
    try {
      if (isBinary) throw new Error("binary frame");
      frame = JSON.parse(rawText(data));
    } catch {
      this.send(conn, { op: "error", code: "validation_error", message: "frame is not JSON text" });
      return;
    }
    const given = isRecord(frame) ? frame.reqId : undefined;
    // Echoed in an error only when it is a request id the client could have made.
    const reqId = typeof given === "string" && given.length >= 1 && given.length <= 128 ? given : undefined;
    try {
      if (!conn.principal) {
        this.authenticate(conn, frame);
        return;
      }
      this.dispatch(conn, frame);
    } catch (e) {
      const code = e instanceof FrameError || e instanceof ApiError ? e.code : "internal_error";
      const message = e instanceof Error ? e.message : String(e);
      const error: Record<string, unknown> = { op: "error" };
      if (reqId !== undefined) error.reqId = reqId;
      error.code = code;
      error.message = message;
      this.send(conn, error);
      if (!conn.principal) conn.socket.close(4001, code);
    } finally {
      this.ctx.changed();
    }
  }

  private authenticate(conn: Connection, frame: unknown): void {
    if (!isRecord(frame) || frame.op !== "auth") throw new FrameError("unauthorized", "auth frame expected first");
    const auth = frameOf(AuthFrame, frame);
    let principal: Principal;
    if (auth.ticket !== undefined) {
      const ticket = this.ctx.state.tickets.get(auth.ticket);
      // A ticket serves one socket only.
      this.ctx.state.tickets.delete(auth.ticket);
      if (!ticket || ticket.expiresAt <= this.ctx.clock.now()) {
        throw new FrameError("unauthorized", "Invalid or expired ticket");
      }
      principal = principalOfSession(this.ctx, ticket.sessionId);
    } else {
      principal = accessTokenPrincipal(this.ctx, auth.accessToken ?? "");
    }
    if (conn.authTimer) clearTimeout(conn.authTimer);
    conn.authTimer = null;
    const p = { userId: principal.user.id, deviceId: principal.device.id, sessionId: principal.session.id };
    conn.principal = p;
    const pending = this.goingOffline.get(p.userId);
    if (pending) {
      clearTimeout(pending);
      this.goingOffline.delete(p.userId);
    }
    addTo(this.byUser, p.userId, conn);
    addTo(this.byDevice, p.deviceId, conn);
    this.send(conn, { op: "auth.ok", userId: p.userId, deviceId: p.deviceId });
    for (const friend of this.ctx.state.friendsOf(p.userId)) {
      const status = this.presenceOf(friend);
      if (status !== "offline") this.send(conn, records.presenceFrame(friend, status));
    }
    this.ctx.log(`socket authenticated for ${principal.user.username}`);
  }

  private dispatch(conn: Connection, frame: unknown): void {
    const p = conn.principal;
    if (!p) return;
    const op = isRecord(frame) ? frame.op : undefined;
    switch (op) {
      case "presence.set": {
        const f = frameOf(PresenceSetFrame, frame);
        const user = this.ctx.state.users.get(p.userId);
        if (user) user.presence = f.status;
        this.setVisible(p.userId, f.status === "invisible" ? "offline" : f.status);
        return;
      }
      case "message.send":
        this.messageSend(conn, p, frameOf(MessageSendFrame, frame));
        return;
      case "message.sendGroup":
        this.messageSendGroup(conn, p, frameOf(MessageSendGroupFrame, frame));
        return;
      case "sync.request":
        this.syncRequest(conn, p, frameOf(SyncRequestFrame, frame));
        return;
      case "message.ack": {
        // Envelopes are kept after delivery; the sender is only told that this copy arrived.
        const f = frameOf(MessageAckFrame, frame);
        const envelope = this.ctx.state.envelopesById.get(f.envelopeId);
        if (envelope?.recipientDeviceId !== p.deviceId) throw new FrameError("not_found", "unknown envelope");
        this.toUser(envelope.senderId, {
          op: "message.ack",
          envelopeId: envelope.id,
          clientMsgId: envelope.clientMsgId,
          conversationId: envelope.conversationId,
          recipientUserId: p.userId,
        });
        return;
      }
      case "typing.set": {
        const f = frameOf(TypingSetFrame, frame);
        const conversation = this.memberConversation(f.conversationId, p.userId);
        const typing = { op: "typing", conversationId: f.conversationId, userId: p.userId, isTyping: f.isTyping };
        for (const id of conversation.members.keys()) if (id !== p.userId) this.toUser(id, typing);
        return;
      }
      default:
        throw new FrameError("validation_error", `unknown op: ${typeof op === "string" ? op : "(none)"}`);
    }
  }

  private memberConversation(conversationId: string, userId: string) {
    const conversation = this.ctx.state.conversations.get(conversationId);
    if (!conversation?.members.has(userId)) throw new FrameError("not_found", "conversation not found");
    return conversation;
  }

  private messageSend(conn: Connection, p: SocketOwner, f: Parsed<typeof MessageSendFrame>): void {
    const conversation = this.memberConversation(f.conversationId, p.userId);
    for (const r of f.recipients) {
      const device = this.ctx.state.devices.get(r.deviceId);
      if (!device) throw new FrameError("not_found", "unknown recipient device");
      if (device.revokedAt !== null) throw new FrameError("device_revoked", "recipient device revoked");
      if (!conversation.members.has(device.userId)) {
        throw new FrameError("forbidden", "recipient is not a member of the conversation");
      }
    }
    const ts = this.ctx.clock.now();
    const ids = f.recipients.map((r) =>
      this.store(
        {
          conversationId: f.conversationId,
          senderId: p.userId,
          senderDeviceId: p.deviceId,
          recipientDeviceId: r.deviceId,
          ciphertext: r.ciphertext,
          contentType: "signal",
          clientMsgId: f.clientMsgId,
        },
        ts,
      ),
    );
    if (f.recipients.some((r) => this.unacknowledgedRecipient(r.deviceId))) return;
    this.ctx.whenKept(() => {
      this.acknowledge(conn, f.reqId, ids, f.clientMsgId, ts);
    });
  }

  private unacknowledgedRecipient(deviceId: string): boolean {
    const { unacknowledgedUsernames } = this.ctx.faults;
    if (unacknowledgedUsernames.length === 0) return false;
    const userId = this.ctx.state.devices.get(deviceId)?.userId ?? "";
    return unacknowledgedUsernames.includes(this.ctx.state.users.get(userId)?.username ?? "");
  }

  private messageSendGroup(conn: Connection, p: SocketOwner, f: Parsed<typeof MessageSendGroupFrame>): void {
    const conversation = this.memberConversation(f.conversationId, p.userId);
    if (conversation.type !== "group") throw new FrameError("validation_error", "not a group conversation");
    const devices: string[] = [];
    for (const memberId of conversation.members.keys()) {
      if (memberId === p.userId) continue;
      const device = this.ctx.state.devices.get(this.ctx.state.users.get(memberId)?.activeDeviceId ?? "");
      if (device && device.revokedAt === null) devices.push(device.id);
    }
    if (devices.length === 0) throw new FrameError("not_found", "no recipient devices in this group");
    const ts = this.ctx.clock.now();
    const ids = devices.map((deviceId) =>
      this.store(
        {
          conversationId: f.conversationId,
          senderId: p.userId,
          senderDeviceId: p.deviceId,
          recipientDeviceId: deviceId,
          ciphertext: f.ciphertext,
          contentType: "signal_sender_key",
          groupEpoch: f.groupEpoch,
          clientMsgId: f.clientMsgId,
        },
        ts,
      ),
    );
    this.ctx.whenKept(() => {
      this.acknowledge(conn, f.reqId, ids, f.clientMsgId, ts);
    });
  }

  /** Keeps one envelope and relays it live to the recipient device's sockets. */
  private store(fields: Omit<Envelope, "id" | "serverTsMs">, ts: number): string {
    const envelope: Envelope = { id: this.ctx.envelopeIds.next(ts), serverTsMs: ts, ...fields };
    this.ctx.state.addEnvelope(envelope);
    const frame = { op: "message.incoming", message: records.envelope(envelope) };
    if (this.toDevice(envelope.recipientDeviceId, frame) > 0 && this.ctx.faults.takeDuplicateDelivery()) {
      this.toDevice(envelope.recipientDeviceId, frame);
    }
    return envelope.id;
  }

  private acknowledge(conn: Connection, reqId: string, envelopeIds: string[], clientMsgId: string, ts: number): void {
    if (this.ctx.faults.takeDroppedAck()) return;
    this.send(conn, { op: "message.sent", reqId, envelopeIds, clientMsgId, serverTs: iso(ts) });
  }

  private syncRequest(conn: Connection, p: SocketOwner, f: Parsed<typeof SyncRequestFrame>): void {
    const after = f.cursor === null ? null : parseCursor(f.cursor);
    if (after === undefined) throw new FrameError("validation_error", "cursor: invalid cursor");
    this.syncRequestCount += 1;
    if (this.ctx.faults.stalledSync) {
      const stuck = f.cursor ?? records.cursorOf({ serverTsMs: 0, id: ZERO_ID });
      this.send(conn, { op: "sync.batch", envelopes: [], nextCursor: stuck, hasMore: true });
      return;
    }
    const limit = f.limit ?? this.ctx.settings.limits.syncLimitDefault;
    const box = this.ctx.state.envelopesByDevice.get(p.deviceId) ?? [];
    const page = pageAfter(box, after, limit);
    const last = page.envelopes.at(-1);
    const nextCursor = last ? records.cursorOf(last) : (f.cursor ?? records.cursorOf({ serverTsMs: 0, id: ZERO_ID }));
    this.send(conn, {
      op: "sync.batch",
      envelopes: page.envelopes.map(records.envelope),
      nextCursor,
      hasMore: page.hasMore,
    });
  }

  /**
   * The client replaces its socket whenever its session record changes (every token refresh),
   * closing the old one before the new one opens. Going offline only after a short grace keeps
   * such a swap from showing the user offline to contacts, which would end their calls.
   */
  private goOfflineSoon(userId: string): void {
    const grace = this.ctx.settings.presenceGraceMs;
    if (grace <= 0) {
      this.setVisible(userId, "offline");
      return;
    }
    this.goingOffline.set(
      userId,
      setTimeout(() => {
        this.goingOffline.delete(userId);
        if (!this.byUser.has(userId)) this.setVisible(userId, "offline");
      }, grace),
    );
  }

  private setVisible(userId: string, status: PeerPresenceStatus): void {
    if (this.presenceOf(userId) === status) return;
    if (status === "offline") this.visible.delete(userId);
    else this.visible.set(userId, status);
    const frame = records.presenceFrame(userId, status);
    for (const friend of this.ctx.state.friendsOf(userId)) this.toUser(friend, frame);
  }

  private send(conn: Connection, frame: object): boolean {
    return this.sendText(conn, JSON.stringify(frame));
  }

  private sendText(conn: Connection, text: string): boolean {
    if (conn.socket.readyState !== WebSocket.OPEN) return false;
    conn.socket.send(text);
    return true;
  }
}

const ZERO_ID = "00000000-0000-0000-0000-000000000000";

function addTo(map: Map<string, Set<Connection>>, key: string, conn: Connection): void {
  let set = map.get(key);
  if (!set) {
    set = new Set();
    map.set(key, set);
  }
  set.add(conn);
}

function rawText(data: RawData): string {
  if (Array.isArray(data)) return Buffer.concat(data).toString("utf8");
  if (data instanceof ArrayBuffer) return Buffer.from(data).toString("utf8");
  return data.toString("utf8");
}
