// Load run of the test server: 200 clients on loopback send 20,000 messages; 40 of them are
// offline while the others send, catch up by sync, and then send their own messages. Prints the
// throughput, latency percentiles and the server's memory, and checks that every envelope
// reached its recipient device exactly once (live or synced). A plain WebSocket echo over the
// same loopback, measured in the same run, is the reference for the throughput ratio.
import { spawn, type ChildProcess } from "node:child_process";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  RealtimeConnection,
  TestClient,
  WebSocket,
  WebSocketServer,
  type Frame,
} from "../../tools/test-server/src/testing/client.js";

const CLIENTS = 200;
const MESSAGES_PER_CLIENT = 100;
const SLEEPER_EVERY = 5; // every fifth client goes offline and syncs later
const IN_FLIGHT = 8; // unacknowledged sends per client
const TIME_LIMIT_MS = 180_000;

const serverDir = join(dirname(fileURLToPath(import.meta.url)), "../../tools/test-server");

function percentile(sorted: number[], p: number): number {
  if (sorted.length === 0) return 0;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? 0;
}

function describe(name: string, samples: number[]): string {
  const s = [...samples].sort((a, b) => a - b);
  const f = (v: number) => v.toFixed(2);
  return `${name}: p50 ${f(percentile(s, 50))} ms, p90 ${f(percentile(s, 90))} ms, p99 ${f(percentile(s, 99))} ms, max ${f(s.at(-1) ?? 0)} ms`;
}

function startServer(): Promise<{ child: ChildProcess; baseUrl: string }> {
  const child = spawn(process.execPath, ["--import", "tsx", "src/main.ts", "--port", "0", "--test-controls"], {
    cwd: serverDir,
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout?.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m?.[1]) resolve({ child, baseUrl: m[1] });
    });
    child.once("exit", (code) => {
      reject(new Error(`server exited with ${String(code)}`));
    });
  });
}

async function serverMemory(admin: TestClient): Promise<{ rss: number; heapUsed: number }> {
  const reply = await admin.request("GET", "/__test/stats", undefined, null);
  const memory = (reply.body as { memory: { rss: number; heapUsed: number } }).memory;
  return { rss: memory.rss, heapUsed: memory.heapUsed };
}

/** Reference: the same number of frames echoed by a bare WebSocket server over loopback. */
async function echoReference(clients: number, perClient: number): Promise<number> {
  const http = createServer();
  const wss = new WebSocketServer({ server: http });
  wss.on("connection", (ws) => {
    ws.on("message", (data: Buffer) => {
      ws.send(data.toString());
    });
  });
  await new Promise<void>((r) => http.listen(0, "127.0.0.1", r));
  const { port } = http.address() as AddressInfo;
  const sockets = await Promise.all(
    Array.from({ length: clients }, () => {
      const ws = new WebSocket(`ws://127.0.0.1:${port}`);
      return new Promise<WebSocket>((r) => ws.once("open", () => r(ws)));
    }),
  );
  const frame = JSON.stringify({ op: "echo", payload: "x".repeat(120) });
  const started = performance.now();
  await Promise.all(
    sockets.map(
      (ws) =>
        new Promise<void>((resolve) => {
          let acked = 0;
          let sent = 0;
          ws.on("message", () => {
            acked += 1;
            if (acked === perClient) resolve();
            else if (sent < perClient) {
              ws.send(frame);
              sent += 1;
            }
          });
          for (; sent < Math.min(IN_FLIGHT, perClient); sent++) ws.send(frame);
        }),
    ),
  );
  const rate = (clients * perClient) / ((performance.now() - started) / 1000);
  for (const ws of sockets) ws.close();
  wss.close();
  http.close();
  return rate;
}

interface Peer {
  client: TestClient;
  conn: RealtimeConnection | null;
  neighbours: { deviceId: string; conversationId: string }[];
  sleeper: boolean;
  /** Envelope id -> how often it arrived (live or synced). */
  received: Map<string, number>;
  lastLiveCursor: string | null;
}

async function main(): Promise<void> {
  const deadline = setTimeout(() => {
    process.stderr.write("load run exceeded its time limit\n");
    process.exit(1);
  }, TIME_LIMIT_MS);

  const referenceRate = await echoReference(CLIENTS, MESSAGES_PER_CLIENT);
  const { child, baseUrl } = await startServer();
  const admin = new TestClient(baseUrl);
  try {
    const memoryBefore = await serverMemory(admin);
    const setupStarted = performance.now();
    const peers: Peer[] = await Promise.all(
      Array.from({ length: CLIENTS }, async (_, i) => {
        const client = new TestClient(baseUrl);
        await client.register(`load${i}x${Date.now().toString(36)}`);
        return { client, conn: null, neighbours: [], sleeper: i % SLEEPER_EVERY === 0, received: new Map(), lastLiveCursor: null };
      }),
    );
    // A ring of friendships: everyone talks to both neighbours.
    await Promise.all(
      peers.map(async (peer, i) => {
        const next = peers[(i + 1) % CLIENTS];
        if (!next) return;
        const conversationId = await peer.client.befriend(next.client);
        peer.neighbours.push({ deviceId: next.client.deviceId, conversationId });
        next.neighbours.push({ deviceId: peer.client.deviceId, conversationId });
      }),
    );
    const sentAt = new Map<string, number>();
    const deliveryLatency: number[] = [];
    const ackLatency: number[] = [];
    const expected = new Map<string, string>(); // envelope id -> recipient device id

    const connect = async (peer: Peer) => {
      const conn = await peer.client.connect();
      conn.onFrame = (f: Frame) => {
        if (f.op !== "message.incoming") return;
        const e = f.message as { id: string; serverTs: string; clientMsgId: string };
        peer.received.set(e.id, (peer.received.get(e.id) ?? 0) + 1);
        peer.lastLiveCursor = `${e.serverTs}_${e.id}`;
        const t = sentAt.get(e.clientMsgId);
        if (t !== undefined) deliveryLatency.push(performance.now() - t);
      };
      peer.conn = conn;
    };
    await Promise.all(peers.map(connect));
    const setupSeconds = (performance.now() - setupStarted) / 1000;

    const sendAll = async (peer: Peer, i: number): Promise<void> => {
      const conn = peer.conn;
      if (!conn) return;
      let next = 0;
      const sendOne = async (): Promise<void> => {
        for (;;) {
          const n = next++;
          if (n >= MESSAGES_PER_CLIENT) return;
          const to = peer.neighbours[n % peer.neighbours.length];
          if (!to) return;
          const reqId = `send-${i}-${n}`;
          const clientMsgId = `cm-${i}-${n}`;
          const ack = conn.next((f) => f.op === "message.sent" && f.reqId === reqId, 60_000);
          const t = performance.now();
          sentAt.set(clientMsgId, t);
          conn.send({
            op: "message.send",
            reqId,
            conversationId: to.conversationId,
            clientMsgId,
            contentType: "signal",
            recipients: [{ deviceId: to.deviceId, ciphertext: Buffer.from(`payload ${i} ${n}`.padEnd(96, ".")).toString("base64") }],
          });
          const frame = await ack;
          ackLatency.push(performance.now() - t);
          const [id] = frame.envelopeIds as string[];
          if (id) expected.set(id, to.deviceId);
        }
      };
      await Promise.all(Array.from({ length: IN_FLIGHT }, sendOne));
    };

    // Sleepers go offline; everyone else sends, and what is meant for a sleeper waits on the server.
    await Promise.all(
      peers.filter((p) => p.sleeper).map(async (p) => {
        await p.conn?.close();
        p.conn = null;
      }),
    );
    let sendSeconds = 0;
    let phase = performance.now();
    await Promise.all(peers.map((p, i) => (p.sleeper ? Promise.resolve() : sendAll(p, i))));
    sendSeconds += (performance.now() - phase) / 1000;
    const total = CLIENTS * MESSAGES_PER_CLIENT;

    const syncStarted = performance.now();
    let synced = 0;
    await Promise.all(
      peers
        .filter((p) => p.sleeper)
        .map(async (peer) => {
          await connect(peer);
          const conn = peer.conn;
          if (!conn) return;
          let cursor = peer.lastLiveCursor;
          for (;;) {
            conn.send({ op: "sync.request", cursor, limit: 100 });
            const batch = await conn.next((f) => f.op === "sync.batch", 30_000);
            for (const e of batch.envelopes as { id: string }[]) {
              peer.received.set(e.id, (peer.received.get(e.id) ?? 0) + 1);
              synced += 1;
            }
            cursor = String(batch.nextCursor);
            if (batch.hasMore !== true) break;
          }
        }),
    );
    const syncSeconds = (performance.now() - syncStarted) / 1000;

    // Caught up: the sleepers now send their own messages live.
    phase = performance.now();
    await Promise.all(peers.map((p, i) => (p.sleeper ? sendAll(p, i) : Promise.resolve())));
    sendSeconds += (performance.now() - phase) / 1000;
    const memoryAfter = await serverMemory(admin);

    // Exactly once per recipient device, nothing extra.
    const byDevice = new Map(peers.map((p) => [p.client.deviceId, p]));
    let missing = 0;
    let duplicated = 0;
    for (const [id, deviceId] of expected) {
      const count = byDevice.get(deviceId)?.received.get(id) ?? 0;
      if (count === 0) missing += 1;
      if (count > 1) duplicated += 1;
    }
    const receivedTotal = peers.reduce((n, p) => n + p.received.size, 0);
    const unexpected = receivedTotal - (expected.size - missing);

    const rate = total / sendSeconds;
    const mib = (b: number) => (b / 1048576).toFixed(1);
    const lines = [
      `clients ${CLIENTS}, messages ${total} (${expected.size} acknowledged), sleepers ${peers.filter((p) => p.sleeper).length}`,
      `setup (register, befriend, connect): ${setupSeconds.toFixed(2)} s`,
      `sending: ${sendSeconds.toFixed(2)} s, ${rate.toFixed(0)} messages/s`,
      `reference (bare WebSocket echo, same loopback): ${referenceRate.toFixed(0)} frames/s; ratio server/reference ${(rate / referenceRate).toFixed(3)}`,
      describe("acknowledgement latency", ackLatency),
      describe("live delivery latency", deliveryLatency),
      `sync phase: ${synced} envelopes in ${syncSeconds.toFixed(2)} s (${(synced / Math.max(syncSeconds, 1e-9)).toFixed(0)} envelopes/s)`,
      `server memory: rss ${mib(memoryBefore.rss)} -> ${mib(memoryAfter.rss)} MiB, heap ${mib(memoryBefore.heapUsed)} -> ${mib(memoryAfter.heapUsed)} MiB`,
      `delivery check: missing ${missing}, duplicated ${duplicated}, unexpected ${unexpected}`,
    ];
    process.stdout.write(`${lines.join("\n")}\n`);
    await Promise.all(peers.map((p) => p.conn?.close()));
    clearTimeout(deadline);
    if (expected.size !== total || missing > 0 || duplicated > 0 || unexpected !== 0) {
      process.stdout.write("FAILED: envelopes lost or repeated\n");
      process.exitCode = 1;
    }
  } finally {
    child.kill("SIGTERM");
  }
}

main().catch((e: unknown) => {
  process.stderr.write(`${e instanceof Error ? (e.stack ?? e.message) : String(e)}\n`);
  process.exit(1);
});
