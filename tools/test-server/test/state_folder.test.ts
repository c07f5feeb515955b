import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { startTestServer, type RunningServer } from "../src/index.js";
import { encodeState } from "../src/store/state_codec.js";
import { TestClient, type Frame, type RealtimeConnection } from "../src/testing/client.js";
import { uniqueName } from "./fixture.js";

const isOp = (op: string) => (f: Frame) => f.op === op;
const folders: string[] = [];

function newFolder(): string {
  const dir = mkdtempSync(join(tmpdir(), "tessarin-state-"));
  folders.push(dir);
  return dir;
}

after(() => {
  for (const dir of folders) rmSync(dir, { recursive: true, force: true });
});

function start(stateDir: string): Promise<RunningServer> {
  return startTestServer({ stateDir, stateSaveDelayMs: 20 });
}

/** The same account, tokens and device against another server process. */
function carried(client: TestClient, server: RunningServer): TestClient {
  return Object.assign(new TestClient(server.baseUrl), {
    accessToken: client.accessToken,
    refreshToken: client.refreshToken,
    userId: client.userId,
    deviceId: client.deviceId,
    username: client.username,
  });
}

async function ok(client: TestClient, method: string, path: string, body?: unknown): Promise<Record<string, unknown>> {
  const reply = await client.request(method, path, body);
  assert.ok(reply.status < 300, `${method} ${path}: ${reply.status} ${JSON.stringify(reply.body)}`);
  return (reply.body ?? {}) as Record<string, unknown>;
}

async function sync(conn: RealtimeConnection, cursor: string | null): Promise<{ envelopes: Frame[]; nextCursor: string }> {
  conn.send({ op: "sync.request", cursor, limit: 500 });
  return (await conn.next(isOp("sync.batch"))) as unknown as { envelopes: Frame[]; nextCursor: string };
}

/** Sends one pairwise envelope and waits for the server to take it. */
async function sendDirect(conn: RealtimeConnection, conversationId: string, clientMsgId: string, deviceId: string) {
  conn.send({
    op: "message.send",
    reqId: `req-${clientMsgId}`,
    conversationId,
    clientMsgId,
    contentType: "signal",
    recipients: [{ deviceId, ciphertext: Buffer.from(`for ${clientMsgId}`).toString("base64") }],
  });
  await conn.next(isOp("message.sent"));
}

/** Three accounts using every part of the server, so that the state holds every kind of record. */
async function populate(server: RunningServer) {
  const [a, b, c] = [new TestClient(server.baseUrl), new TestClient(server.baseUrl), new TestClient(server.baseUrl)];
  await a.register(uniqueName("alice"));
  await b.register(uniqueName("bob"));
  await c.register(uniqueName("carol"));
  const direct = await a.befriend(b);
  await a.befriend(c);
  // A pending request, a profile change, bundles with one-time prekeys, one of them handed out.
  const pendingFrom = new TestClient(server.baseUrl);
  await pendingFrom.register(uniqueName("dave"));
  await ok(pendingFrom, "POST", "/v1/contacts/request", { username: a.username });
  await ok(a, "PATCH", "/v1/users/me", { displayName: "Alice A.", statusMessage: "here" });
  for (const client of [a, b, c]) assert.equal((await client.uploadBundle([1, 2, 3])).status, 200);
  await ok(a, "GET", `/v1/keys/bundle/${b.userId}`);
  const group = await ok(a, "POST", "/v1/conversations", { type: "group", title: "Three", memberUserIds: [b.userId, c.userId] });
  const media = await ok(a, "POST", "/v1/media", {
    purpose: "message",
    conversationId: direct,
    mime: "application/octet-stream",
    data: Buffer.from("sealed image bytes").toString("base64"),
  });
  await ok(a, "POST", "/v1/media", { purpose: "avatar", conversationId: null, mime: "image/png", data: "iVBORw0K" });
  await ok(a, "POST", "/v1/calls", { conversationId: direct });
  // Messages, one-to-one and to the group.
  const sa = await a.connect();
  await sendDirect(sa, direct, "m1", b.deviceId);
  sa.send({
    op: "message.sendGroup",
    reqId: "r2",
    conversationId: String(group.id),
    clientMsgId: "m2",
    contentType: "signal_sender_key",
    groupEpoch: 2,
    ciphertext: "VFNLMQ==",
  });
  await sa.next(isOp("message.sent"));
  await sa.close();
  // A ticket not yet used, a signed-out session and a device displaced by a sign-in elsewhere.
  await a.ticket();
  const signedOut = new TestClient(server.baseUrl);
  await signedOut.login(c.username, undefined, c.deviceId);
  await ok(signedOut, "POST", "/v1/auth/logout");
  const displaced = new TestClient(server.baseUrl);
  await displaced.login(pendingFrom.username);
  return { a, b, direct, mediaId: String(media.id) };
}

describe("state folder", () => {
  it("a state written and read back keeps every kind of record, and the server goes on from it", async () => {
    const dir = newFolder();
    const first = await start(dir);
    const made = await populate(first);
    const before = JSON.stringify(encodeState(first.ctx.state, 0));
    // Every collection of the state holds something, so the round trip below covers each kind.
    for (const [name, value] of Object.entries(first.ctx.state)) {
      if (value instanceof Map) assert.ok(value.size > 0, `the fixture leaves ${name} empty`);
    }
    await first.stop();
    assert.deepEqual(readdirSync(join(dir, "media")).sort(), [...first.ctx.state.media.keys()].sort());
    // As if the wall clock had gone back a minute since the state was written.
    const statePath = join(dir, "state.json");
    const document = JSON.parse(readFileSync(statePath, "utf8")) as { clockMs: number };
    const storedClock = document.clockMs + 60_000;
    writeFileSync(statePath, JSON.stringify({ ...document, clockMs: storedClock }));

    const second = await start(dir);
    try {
      assert.deepEqual(encodeState(second.ctx.state, 0), JSON.parse(before));
      assert.ok(second.ctx.clock.now() > storedClock, "the clock goes on after the stored time");

      // Old tokens, passwords and media work on the new process.
      const [a, b] = [carried(made.a, second), carried(made.b, second)];
      const { direct, mediaId } = made;
      const contacts = await ok(b, "GET", "/v1/contacts");
      assert.equal((contacts.contacts as unknown[]).length, 1);
      const blob = await ok(a, "GET", `/v1/media/${mediaId}`);
      assert.equal(Buffer.from(String(blob.data), "base64").toString(), "sealed image bytes");
      const again = new TestClient(second.baseUrl);
      await again.login(b.username, undefined, b.deviceId);
      assert.equal(again.deviceId, b.deviceId, "the remembered device is still the active one");
      const refused = await a.request("POST", "/v1/auth/login", { username: a.username, password: "wrong password!" }, null);
      assert.equal(refused.status, 401);

      // Bob's waiting envelopes are there, and a new one sorts after them.
      const sb = await b.connect();
      const kept = await sync(sb, null);
      assert.deepEqual(kept.envelopes.map((e) => e.clientMsgId), ["m1", "m2"]);
      const sa = await a.connect();
      await sendDirect(sa, direct, "m3", b.deviceId);
      const later = await sync(sb, kept.nextCursor);
      assert.deepEqual(later.envelopes.map((e) => e.clientMsgId), ["m3"]);
      await sa.close();
      await sb.close();
    } finally {
      await second.stop();
    }
    // The stop wrote the last change.
    const stored = JSON.parse(readFileSync(statePath, "utf8")) as { envelopes: { clientMsgId: string }[] };
    assert.deepEqual(
      stored.envelopes.map((e) => e.clientMsgId),
      ["m1", "m2", "m2", "m3"],
    );
  });

  it("an acknowledged line is on disk already, one-to-one and in a group", async () => {
    const dir = newFolder();
    // a save delay far beyond the test: only the acknowledgement's own write can have kept them
    const server = await startTestServer({ stateDir: dir, stateSaveDelayMs: 600_000 });
    try {
      const [a, b] = [new TestClient(server.baseUrl), new TestClient(server.baseUrl)];
      await a.register(uniqueName("alice"));
      await b.register(uniqueName("bob"));
      const direct = await a.befriend(b);
      const group = await ok(a, "POST", "/v1/conversations", { type: "group", title: "Two", memberUserIds: [b.userId] });
      const stored = () =>
        (JSON.parse(readFileSync(join(dir, "state.json"), "utf8")) as { envelopes: { clientMsgId: string }[] }).envelopes.map(
          (e) => e.clientMsgId,
        );
      const sa = await a.connect();
      await sendDirect(sa, direct, "kept-1", b.deviceId);
      assert.deepEqual(stored(), ["kept-1"]);
      sa.send({
        op: "message.sendGroup",
        reqId: "g1",
        conversationId: String(group.id),
        clientMsgId: "kept-2",
        contentType: "signal_sender_key",
        groupEpoch: 1,
        ciphertext: "VFNLMQ==",
      });
      await sa.next(isOp("message.sent"));
      assert.deepEqual(stored(), ["kept-1", "kept-2"]);
      await sa.close();
    } finally {
      await server.stop();
    }
  });

  it("starts empty on an empty folder, drops what an interrupted save left, and refuses a state it cannot read", async () => {
    const dir = newFolder();
    const server = await start(dir);
    assert.equal(server.ctx.state.users.size, 0);
    const client = new TestClient(server.baseUrl);
    await client.register(uniqueName("frank"));
    await server.stop();

    writeFileSync(join(dir, "state.json.tmp"), "{half");
    writeFileSync(join(dir, "media", "0a1b-orphan"), "x");
    writeFileSync(join(dir, "media", "0a1b-orphan.tmp"), "x");
    const reopened = await start(dir);
    assert.equal(reopened.ctx.state.users.size, 1);
    assert.deepEqual(readdirSync(join(dir, "media")), []);
    await reopened.stop();

    for (const [name, text, reason] of [
      ["not JSON", "{", /JSON/],
      ["another version", JSON.stringify({ format: "tessarin-test-server-state", version: 9 }), /version 9/],
      ["a missing collection", readFileSync(join(dir, "state.json"), "utf8").replace('"tickets"', '"ticketz"'), /tickets: required/],
    ] as const) {
      const broken = newFolder();
      writeFileSync(join(broken, "state.json"), text);
      await assert.rejects(start(broken), (e: Error) => {
        assert.match(e.message, new RegExp(`${join(broken, "state.json")}: .*`), name);
        assert.match(e.message, reason, name);
        return true;
      });
      assert.ok(existsSync(join(broken, "state.json")), `${name}: the file is left for the user`);
    }
  });
});
