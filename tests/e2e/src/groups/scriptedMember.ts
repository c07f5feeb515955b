// A member played from the test side: the native engine through the headless harness
// (tessarin_invoke, with its own data folder and an unlocked keyring of its own on a private
// bus), the test server's HTTP routes and its realtime socket. It produces the same wire
// messages the page does, and lets a case send what the page never would.
import { spawn, type ChildProcess } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { chmodSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import WebSocket from 'ws';

const CALL_TIMEOUT_MS = 30_000;

const INNER = `
set -e
eval "$(printf scripted-member | gnome-keyring-daemon --unlock --components=secrets --daemonize | sed 's/^/export /')"
exec "$1"
`;

export function invokeBinary(): string {
  const binary = process.env.TESSARIN_INVOKE;
  if (!binary) throw new Error('TESSARIN_INVOKE is not set (the headless harness binary)');
  return binary;
}

/** One running headless harness: one command line in, one answer line out, matched by id. */
export class NativeEngine {
  private readonly child: ChildProcess;
  private readonly waiting = new Map<string, { done: (line: Record<string, unknown>) => void }>();
  private ended = false;

  constructor(root: string) {
    const home = join(root, 'home');
    const data = join(root, 'data');
    const runtime = join(root, 'runtime');
    for (const dir of [home, data, runtime]) mkdirSync(dir, { recursive: true });
    chmodSync(runtime, 0o700);
    const env: NodeJS.ProcessEnv = { ...process.env, HOME: home, XDG_DATA_HOME: data, LOCALAPPDATA: data, XDG_RUNTIME_DIR: runtime };
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.GNOME_KEYRING_CONTROL;
    this.child = spawn('dbus-run-session', ['--', 'bash', '-c', INNER, 'inner', invokeBinary()], {
      env,
      stdio: ['pipe', 'pipe', 'inherit'],
      detached: true,
    });
    const lines = createInterface({ input: this.child.stdout ?? process.stdin });
    lines.on('line', (text) => {
      let line: Record<string, unknown>;
      try {
        line = JSON.parse(text) as Record<string, unknown>;
      } catch {
        return;
      }
      const id = typeof line.id === 'string' ? line.id : '';
      const waiter = this.waiting.get(id);
      if (waiter) {
        this.waiting.delete(id);
        waiter.done(line);
      }
    });
    this.child.on('exit', () => {
      this.ended = true;
      for (const waiter of this.waiting.values()) waiter.done({ err: 'harness ended' });
      this.waiting.clear();
    });
  }

  /** Runs one command; `raw` replaces the quoted placeholder "@RAW@" by that literal text (big numbers). */
  call<T>(cmd: string, args: unknown, raw?: string): Promise<T> {
    if (this.ended) return Promise.reject(new Error(`${cmd}: the harness has ended`));
    const id = randomUUID();
    let line = JSON.stringify({ id, cmd, args });
    if (raw !== undefined) line = line.replace('"@RAW@"', raw);
    return new Promise<T>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.delete(id);
        reject(new Error(`${cmd}: no answer from the harness within ${String(CALL_TIMEOUT_MS)} ms`));
      }, CALL_TIMEOUT_MS);
      this.waiting.set(id, {
        done: (answer) => {
          clearTimeout(timer);
          if ('ok' in answer) resolve(answer.ok as T);
          else reject(new Error(`${cmd}: ${String(answer.err)}`));
        },
      });
      this.child.stdin?.write(`${line}\n`);
    });
  }

  async stop(): Promise<void> {
    if (this.ended || this.child.pid === undefined) return;
    const exited = new Promise<void>((resolve) => {
      this.child.once('exit', () => {
        resolve();
      });
    });
    this.child.stdin?.end();
    const timer = setTimeout(() => {
      try {
        process.kill(-(this.child.pid ?? 0), 'SIGKILL');
      } catch {
        // gone already
      }
    }, 5_000);
    await exited;
    clearTimeout(timer);
    try {
      // the keyring daemon of the private bus
      process.kill(-(this.child.pid ?? 0), 'SIGTERM');
    } catch {
      // gone already
    }
  }
}

export interface WireEnvelope {
  id: string;
  conversationId: string;
  senderId: string;
  senderDeviceId: string;
  ciphertext: string;
  contentType: 'signal' | 'signal_sender_key';
  groupEpoch?: number;
  serverTs: string;
}

interface Session {
  sessionHandle: string;
  peerDeviceId: string;
  /** The handshake fields while the peer has not seen one from this session yet. */
  handshake: { senderEkPublicB64: string; receiverOpkPublicB64: string } | null;
}

/** The payload shape the page sends inside a "signal" envelope (JSON, base64). */
const encodePayload = (payload: Record<string, unknown>) => Buffer.from(JSON.stringify(payload), 'utf8').toString('base64');
const decodePayload = (text: string) => JSON.parse(Buffer.from(text, 'base64').toString('utf8')) as Record<string, unknown>;

export class ScriptedMember {
  userId = '';
  deviceId = '';
  private token = '';
  private identityHandle = '';
  private identityKey = '';
  private readonly engine: NativeEngine;
  private socket: WebSocket | null = null;
  private readonly sessions = new Map<string, Session>();
  private readonly answers = new Map<string, (frame: Record<string, unknown>) => void>();
  private batch: ((frame: Record<string, unknown>) => void) | null = null;
  private readonly installed = new Set<string>();
  private incoming: ((envelope: WireEnvelope) => void) | null = null;

  constructor(
    readonly username: string,
    private readonly baseUrl: string,
    root: string,
  ) {
    this.engine = new NativeEngine(root);
  }

  native<T>(cmd: string, args: unknown, raw?: string): Promise<T> {
    return this.engine.call<T>(cmd, args, raw);
  }

  async api<T>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(`${this.baseUrl}${path}`, {
      method,
      headers: { 'content-type': 'application/json', ...(this.token ? { authorization: `Bearer ${this.token}` } : {}) },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
      signal: AbortSignal.timeout(15_000),
    });
    if (!response.ok) throw new Error(`${method} ${path}: ${String(response.status)} ${await response.text()}`);
    return (await response.json()) as T;
  }

  /** A new account with a published key bundle and a realtime socket. */
  async register(displayName: string): Promise<void> {
    const made = await this.api<{ tokens: { accessToken: string }; session: { userId: string; deviceId: string } }>(
      'POST',
      '/v1/auth/register',
      { username: this.username, password: `${this.username}-password-1`, displayName, deviceName: 'Scripted' },
    );
    this.token = made.tokens.accessToken;
    this.userId = made.session.userId;
    this.deviceId = made.session.deviceId;
    await this.native('local_store_init', { request: {} });
    this.identityHandle = (await this.native<{ handle: string }>('crypto_generate_identity', {})).handle;
    const bundle = await this.native<{
      identityKey: string;
      registrationId: number;
      signedPreKey: { keyId: number; publicKey: string; signature: string };
      oneTimePreKeys: { keyId: number; publicKey: string }[];
    }>('crypto_export_upload_bundle', { handle: this.identityHandle });
    this.identityKey = bundle.identityKey;
    await this.api('PUT', '/v1/keys/bundle', {
      identityKey: bundle.identityKey,
      registrationId: bundle.registrationId,
      signedPreKey: bundle.signedPreKey,
      oneTimePreKeys: bundle.oneTimePreKeys.map(({ keyId, publicKey }) => ({ keyId, publicKey })),
    });
    await this.connect();
  }

  private async connect(): Promise<void> {
    const { ticket } = await this.api<{ ticket: string }>('POST', '/v1/ws/ticket', {});
    const socket = new WebSocket(`${this.baseUrl.replace(/^http/, 'ws')}/v1/ws`);
    this.socket = socket;
    await new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => {
        reject(new Error(`${this.username}: the realtime socket did not authenticate within 15 s`));
      }, 15_000);
      socket.on('error', (error) => {
        clearTimeout(timer);
        reject(error);
      });
      socket.on('open', () => {
        socket.send(JSON.stringify({ op: 'auth', ticket }));
      });
      socket.on('message', (data: WebSocket.RawData) => {
        let frame: Record<string, unknown>;
        try {
          frame = JSON.parse(Buffer.isBuffer(data) ? data.toString('utf8') : Buffer.from(data as ArrayBuffer).toString('utf8')) as Record<string, unknown>;
        } catch {
          return;
        }
        if (frame.op === 'auth.ok') {
          clearTimeout(timer);
          resolve();
        }
        const reqId = typeof frame.reqId === 'string' ? frame.reqId : '';
        const answer = this.answers.get(reqId);
        if (answer && (frame.op === 'message.sent' || frame.op === 'error')) {
          this.answers.delete(reqId);
          answer(frame);
        }
        if (frame.op === 'sync.batch' && this.batch) this.batch(frame);
        if (frame.op === 'message.incoming' && this.incoming) this.incoming(frame.message as WireEnvelope);
      });
    });
  }

  /**
   * Another realtime socket of this member's device, authenticated: every frame it receives goes
   * to `onFrame` with the moment it arrived (performance.now()).
   */
  async extraSocket(onFrame: (frame: Record<string, unknown>, at: number) => void): Promise<{ send(frame: object): void; close(): void }> {
    const { ticket } = await this.api<{ ticket: string }>('POST', '/v1/ws/ticket', {});
    const socket = new WebSocket(`${this.baseUrl.replace(/^http/, 'ws')}/v1/ws`);
    await new Promise<void>((resolve, reject) => {
      socket.on('error', reject);
      socket.on('open', () => {
        socket.send(JSON.stringify({ op: 'auth', ticket }));
      });
      socket.on('message', (data: WebSocket.RawData) => {
        const at = performance.now();
        const frame = JSON.parse(Buffer.isBuffer(data) ? data.toString('utf8') : Buffer.from(data as ArrayBuffer).toString('utf8')) as Record<string, unknown>;
        if (frame.op === 'auth.ok') resolve();
        onFrame(frame, at);
      });
    });
    return {
      send: (frame) => {
        socket.send(JSON.stringify(frame));
      },
      close: () => {
        socket.terminate();
      },
    };
  }

  /** Sends a frame that the server answers with "message.sent"; an "error" answer throws. */
  private request(frame: Record<string, unknown>): Promise<void> {
    const socket = this.socket;
    if (!socket) return Promise.reject(new Error(`${this.username} is not connected`));
    const reqId = `scripted-${randomUUID()}`;
    return new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.answers.delete(reqId);
        reject(new Error(`${String(frame.op)}: no answer from the server within 15 s`));
      }, 15_000);
      this.answers.set(reqId, (answer) => {
        clearTimeout(timer);
        if (answer.op === 'message.sent') resolve();
        else reject(new Error(`${String(frame.op)}: ${String(answer.code)} ${String(answer.message)}`));
      });
      socket.send(JSON.stringify({ ...frame, reqId }));
    });
  }

  /** Hears each envelope the server pushes to this member's socket as it arrives (null: none). */
  onIncoming(listener: ((envelope: WireEnvelope) => void) | null): void {
    this.incoming = listener;
  }

  /** Every envelope waiting for this member's device, from the start. */
  async inbox(): Promise<WireEnvelope[]> {
    const socket = this.socket;
    if (!socket) throw new Error(`${this.username} is not connected`);
    const all: WireEnvelope[] = [];
    let cursor: string | null = null;
    for (let page = 0; page < 100; page++) {
      const frame = await new Promise<Record<string, unknown>>((resolve, reject) => {
        const timer = setTimeout(() => {
          this.batch = null;
          reject(new Error('sync.request: no sync.batch within 15 s'));
        }, 15_000);
        this.batch = (answer) => {
          clearTimeout(timer);
          this.batch = null;
          resolve(answer);
        };
        socket.send(JSON.stringify({ op: 'sync.request', cursor, limit: 200 }));
      });
      all.push(...(frame.envelopes as WireEnvelope[]));
      cursor = String(frame.nextCursor);
      if (frame.hasMore !== true) return all;
    }
    throw new Error('inbox: more than 100 pages');
  }

  /** The sender-key distributions in the inbox, from that sender (their payloads decoded). */
  async distributionsFrom(senderUserId: string): Promise<{ envelope: WireEnvelope; payload: Record<string, unknown> }[]> {
    const found = [];
    for (const envelope of await this.inbox()) {
      if (envelope.senderId !== senderUserId || envelope.contentType !== 'signal') continue;
      const payload = decodePayload(envelope.ciphertext);
      if (payload.kind === 'skdm') found.push({ envelope, payload });
    }
    return found;
  }

  /**
   * Installs the sender keys that peer sent for the group and that were not installed yet,
   * opening a handshake with a responder session as the page does.
   */
  async installDistributionsFrom(senderUserId: string, groupId: string): Promise<number> {
    let installed = 0;
    for (const { envelope, payload } of await this.distributionsFrom(senderUserId)) {
      if (payload.conversationId !== groupId || this.installed.has(envelope.id)) continue;
      await this.installDistribution(envelope, groupId);
      installed += 1;
    }
    return installed;
  }

  /**
   * Installs the sender key of one "skdm" envelope (once; an envelope installed before answers
   * null), opening a handshake with a responder session as the page does.
   */
  async installDistribution(envelope: WireEnvelope, groupId: string): Promise<{ groupEpoch: number; epochAdopted: boolean } | null> {
    if (this.installed.has(envelope.id)) return null;
    this.installed.add(envelope.id);
    const senderUserId = envelope.senderId;
    const payload = decodePayload(envelope.ciphertext);
    let sessionHandle = this.sessions.get(senderUserId)?.sessionHandle;
    const ik = payload.senderIdentityPublicB64;
    const ek = payload.senderEkPublicB64;
    if (typeof ik === 'string' && typeof ek === 'string') {
      const opk = typeof payload.receiverOpkPublicB64 === 'string' ? payload.receiverOpkPublicB64 : null;
      const made = await this.native<{ sessionHandle: string }>('crypto_establish_session', {
        request: {
          localHandle: this.identityHandle,
          initiator: false,
          peerUserId: senderUserId,
          peerDeviceId: envelope.senderDeviceId,
          acceptIdentityChange: false,
          remoteBundle: { identityPublicB64: ik, signedPrekeyPublicB64: ik, oneTimePrekeyPublicB64: opk },
          remoteIdentityPublicB64: ik,
          remoteEkPublicB64: ek,
          remoteOpkPublicB64: opk,
        },
      });
      sessionHandle = made.sessionHandle;
      this.sessions.set(senderUserId, { sessionHandle, peerDeviceId: envelope.senderDeviceId, handshake: null });
    }
    if (sessionHandle === undefined) throw new Error(`no session with ${senderUserId} for its sender key`);
    // as the page does, a group this member has no state of yet gets one first
    await this.ensureGroup(groupId, [senderUserId]);
    return this.native<{ groupEpoch: number; epochAdopted: boolean }>('crypto_group_process_skdm_sealed', {
      request: { conversationId: groupId, sessionHandle, ciphertextB64: payload.sealedB64 },
    });
  }

  /** Sends a contact request to that user name. */
  async requestContact(username: string): Promise<void> {
    await this.api('POST', '/v1/contacts/request', { username });
  }

  async directConversationWith(userId: string): Promise<string> {
    const listed = await this.api<{ contacts: { userId: string; conversationId?: string | null }[] }>('GET', '/v1/contacts');
    const id = listed.contacts.find((c) => c.userId === userId)?.conversationId;
    if (!id) throw new Error(`${this.username}: no direct conversation with ${userId}`);
    return id;
  }

  async userIdOf(username: string): Promise<string> {
    const listed = await this.api<{ contacts: { userId: string; username: string }[] }>('GET', '/v1/contacts');
    const id = listed.contacts.find((c) => c.username === username)?.userId;
    if (!id) throw new Error(`${this.username}: ${username} is not a contact`);
    return id;
  }

  /** The pairwise session to a peer, made from the peer's published bundle the first time. */
  private async sessionWith(peerUserId: string): Promise<Session> {
    const held = this.sessions.get(peerUserId);
    if (held) return held;
    const published = await this.api<{
      deviceId: string;
      bundle: { identityKey: string; signedPreKey: { publicKey: string }; oneTimePreKey?: { publicKey: string } };
    }>('GET', `/v1/keys/bundle/${peerUserId}`);
    const opk = published.bundle.oneTimePreKey?.publicKey;
    if (opk === undefined) throw new Error(`${peerUserId} has no one-time prekey left`);
    const made = await this.native<{ sessionHandle: string; ephemeralPublicB64: string }>('crypto_establish_session', {
      request: {
        localHandle: this.identityHandle,
        initiator: true,
        peerUserId,
        peerDeviceId: published.deviceId,
        acceptIdentityChange: false,
        remoteBundle: {
          identityPublicB64: published.bundle.identityKey,
          signedPrekeyPublicB64: published.bundle.signedPreKey.publicKey,
          oneTimePrekeyPublicB64: opk,
        },
      },
    });
    const session: Session = {
      sessionHandle: made.sessionHandle,
      peerDeviceId: published.deviceId,
      handshake: { senderEkPublicB64: made.ephemeralPublicB64, receiverOpkPublicB64: opk },
    };
    this.sessions.set(peerUserId, session);
    return session;
  }

  /** Sends a sealed body to one peer in `conversationId`, with the handshake on a new session. */
  private async sendSealed(
    conversationId: string,
    peerUserId: string,
    kind: 'message' | 'skdm',
    sealedB64: (session: Session) => Promise<string>,
    named?: string,
  ): Promise<void> {
    const session = await this.sessionWith(peerUserId);
    const sealed = await sealedB64(session);
    const payload: Record<string, unknown> = { v: 1, kind: session.handshake && kind === 'message' ? 'prekey' : kind };
    if (kind === 'skdm') payload.conversationId = named ?? conversationId;
    if (session.handshake) {
      payload.senderIdentityPublicB64 = this.identityKey;
      payload.senderEkPublicB64 = session.handshake.senderEkPublicB64;
      payload.receiverOpkPublicB64 = session.handshake.receiverOpkPublicB64;
    }
    payload.sealedB64 = sealed;
    await this.request({
      op: 'message.send',
      conversationId,
      clientMsgId: randomUUID(),
      contentType: 'signal',
      recipients: [{ deviceId: session.peerDeviceId, ciphertext: encodePayload(payload) }],
    });
    session.handshake = null;
  }

  /** A text line to a peer, as the page seals one. */
  async sendText(conversationId: string, peerUserId: string, body: string): Promise<void> {
    await this.sendPlaintext(conversationId, peerUserId, JSON.stringify({ v: 1, type: 'text', body, clientMsgId: randomUUID(), tsClient: Date.now() }));
  }

  /** Any text sealed as a message payload to a peer (what the page would never seal, too). */
  async sendPlaintext(conversationId: string, peerUserId: string, plaintext: string): Promise<void> {
    await this.sendSealed(conversationId, peerUserId, 'message', async (session) =>
      (await this.native<{ ciphertextB64: string }>('crypto_seal_message', { request: { sessionHandle: session.sessionHandle, plaintext } }))
        .ciphertextB64,
    );
  }

  /**
   * Makes (or keeps) an own group state for `groupId` and sends its sender key to the peer.
   * `epoch`, given as the literal digits, starts a new state at that epoch; `viaConversation`
   * is the conversation the envelope travels in (the group itself unless given).
   */
  async sendDistribution(
    groupId: string,
    peerUserId: string,
    { epoch, viaConversation }: { epoch?: string; viaConversation?: string } = {},
  ): Promise<void> {
    if (epoch !== undefined) {
      await this.native('crypto_group_wipe_local', { conversationId: groupId }).catch(() => undefined);
      await this.native(
        'crypto_group_init',
        { request: { conversationId: groupId, localUserId: this.userId, initialMemberIds: [this.userId, peerUserId], initialEpoch: '@RAW@' } },
        epoch,
      );
    } else {
      await this.ensureGroup(groupId, [peerUserId]);
    }
    const made = await this.native<{ skdmHandle: string }>('crypto_group_create_skdm_for_targets', {
      request: { conversationId: groupId, targetUserIds: [peerUserId] },
    });
    await this.sendSealed(
      viaConversation ?? groupId,
      peerUserId,
      'skdm',
      async (session) =>
        (
          await this.native<{ ciphertextB64: string }>('crypto_group_seal_skdm', {
            request: { skdmHandle: made.skdmHandle, sessionHandle: session.sessionHandle, targetUserId: peerUserId },
          })
        ).ciphertextB64,
      groupId,
    );
  }

  private async ensureGroup(groupId: string, members: string[]): Promise<void> {
    try {
      await this.native('crypto_group_get_state', { conversationId: groupId });
    } catch {
      await this.native('crypto_group_init', {
        request: { conversationId: groupId, localUserId: this.userId, initialMemberIds: [this.userId, ...members] },
      });
    }
  }

  /** A group line sealed with the own sender key, as the page seals one. */
  sealGroupText(groupId: string, body: string): Promise<{ ciphertextB64: string; groupEpoch: number }> {
    return this.native('crypto_group_encrypt', {
      request: { conversationId: groupId, plaintext: JSON.stringify({ v: 1, type: 'text', body, tsClient: Date.now() }) },
    });
  }

  /** A group line sealed with the own sender key and fanned out by the server. */
  async sendGroupText(groupId: string, body: string): Promise<void> {
    await this.ensureGroup(groupId, []);
    await this.sendGroupSealed(groupId, await this.sealGroupText(groupId, body));
  }

  /** A group line sealed beforehand (sealGroupText), fanned out by the server. */
  async sendGroupSealed(groupId: string, sealed: { ciphertextB64: string; groupEpoch: number }): Promise<void> {
    await this.request({
      op: 'message.sendGroup',
      conversationId: groupId,
      clientMsgId: randomUUID(),
      contentType: 'signal_sender_key',
      groupEpoch: sealed.groupEpoch,
      ciphertext: sealed.ciphertextB64,
    });
  }

  async stop(): Promise<void> {
    const socket = this.socket;
    this.socket = null;
    socket?.terminate();
    await this.engine.stop();
  }
}
