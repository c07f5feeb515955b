import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { RealtimeConnection, TestClient, type Frame } from "../src/testing/client.js";
import { ContactList, Conversation, ConversationList, PeerBundleResponse, assertError, read, readFrame } from "./contract.js";
import { account, friends, useServer } from "./fixture.js";

const CURSOR = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z_[0-9a-f-]{36}$/;
const isOp = (op: string) => (f: Frame) => f.op === op;

function send(conn: RealtimeConnection, reqId: string, conversationId: string, deviceId: string, body = "aGk=") {
  conn.send({
    op: "message.send",
    reqId,
    conversationId,
    clientMsgId: `cm-${reqId}`,
    contentType: "signal",
    recipients: [{ deviceId, ciphertext: body }],
  });
}

describe("realtime authentication", () => {
  const { server } = useServer();

  it("wants a valid ticket in the first frame, once", async () => {
    const client = await account(server(), "auth");
    const ticket = await client.ticket();

    const early = await RealtimeConnection.open(server().baseUrl);
    early.send({ op: "presence.set", status: "available" });
    assert.equal(readFrame("error", await early.next()).code, "unauthorized");
    assert.equal((await early.closed).code, 4001);

    const good = await RealtimeConnection.open(server().baseUrl);
    good.send({ op: "auth", reqId: "auth-1", ticket });
    assert.deepEqual(readFrame("auth.ok", await good.next()), { op: "auth.ok", userId: client.userId, deviceId: client.deviceId });

    const reused = await RealtimeConnection.open(server().baseUrl);
    reused.send({ op: "auth", reqId: "auth-2", ticket });
    const refused = readFrame("error", await reused.next());
    assert.deepEqual([refused.reqId, refused.code], ["auth-2", "unauthorized"]);
    assert.equal((await reused.closed).code, 4001);

    // The access token itself also authenticates a socket.
    const direct = await RealtimeConnection.open(server().baseUrl);
    direct.send({ op: "auth", reqId: "auth-3", accessToken: client.accessToken });
    readFrame("auth.ok", await direct.next());
    await direct.close();

    good.send("{not json");
    assert.equal(readFrame("error", await good.next()).code, "validation_error");
    good.send({ op: "nonsense" });
    assert.equal(readFrame("error", await good.next()).code, "validation_error");
    await good.close();
  });
});

describe("presence", () => {
  const { server } = useServer({ presenceGraceMs: 150 });

  it("reaches contacts; invisible shows as offline; the last closed socket goes offline", async () => {
    const { a, b } = await friends(server());
    const sb = await b.connect();
    const sa = await a.connect();
    const statusSeenByB = async () => readFrame("presence", await sb.next(isOp("presence"))).status;

    sa.send({ op: "presence.set", status: "busy" });
    assert.equal(await statusSeenByB(), "busy");
    const contact = read(ContactList, (await b.request("GET", "/v1/contacts")).body).contacts[0];
    assert.equal(contact?.presence, "busy");

    // A second socket of the same user: closing one keeps the user online.
    const sa2 = await a.connect();
    sa.send({ op: "presence.set", status: "invisible" });
    assert.equal(await statusSeenByB(), "offline");
    const hidden = read(ContactList, (await b.request("GET", "/v1/contacts")).body).contacts[0];
    assert.equal(hidden?.presence, undefined);
    sa.send({ op: "presence.set", status: "away" });
    assert.equal(await statusSeenByB(), "away");

    // A socket that signs in later is told who is online.
    const sbLate = await b.connect();
    assert.deepEqual(readFrame("presence", await sbLate.next(isOp("presence"))), { op: "presence", userId: a.userId, status: "away" });

    await sa.close();
    sa2.send({ op: "presence.set", status: "available" });
    assert.equal(await statusSeenByB(), "available");

    // Swapping the last socket for a new one within the grace shows no "offline".
    await sa2.close();
    const sa3 = await a.connect();
    sa3.send({ op: "presence.set", status: "available" });
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(sb.drain().filter(isOp("presence")), []);
    const closedAt = Date.now();
    await sa3.close();
    assert.equal(await statusSeenByB(), "offline");
    assert.ok(Date.now() - closedAt >= 140, "offline after the grace");

    sbLate.send({ op: "presence.set", status: "sleeping" });
    assert.equal(readFrame("error", await sbLate.next(isOp("error"))).code, "validation_error");
    await sb.close();
    await sbLate.close();
  });
});

describe("messages", () => {
  const { server } = useServer();

  it("two accounts exchange envelopes live, acknowledged, and kept for sync", async () => {
    const { a, b, conversationId } = await friends(server());
    const sa = await a.connect();
    const sb = await b.connect();

    send(sa, "send-1", conversationId, b.deviceId, "Zm9yIGJvYg==");
    const sent = readFrame("message.sent", await sa.next(isOp("message.sent")));
    assert.equal(sent.reqId, "send-1");
    assert.equal(sent.clientMsgId, "cm-send-1");
    const incoming = readFrame("message.incoming", await sb.next(isOp("message.incoming"))).message;
    assert.deepEqual(incoming, {
      id: sent.envelopeIds[0],
      conversationId,
      senderId: a.userId,
      senderDeviceId: a.deviceId,
      recipientDeviceId: b.deviceId,
      ciphertext: "Zm9yIGJvYg==",
      contentType: "signal",
      serverTs: sent.serverTs,
      clientMsgId: "cm-send-1",
    });

    // A recipient's acknowledgement reaches the sender; only the recipient device may give it.
    sb.send({ op: "message.ack", envelopeId: incoming.id });
    assert.deepEqual(await sa.next(isOp("message.ack")), {
      op: "message.ack",
      envelopeId: incoming.id,
      clientMsgId: "cm-send-1",
      conversationId,
      recipientUserId: b.userId,
    });
    sa.send({ op: "message.ack", envelopeId: incoming.id });
    assert.equal(readFrame("error", await sa.next(isOp("error"))).message, "unknown envelope");

    send(sb, "send-2", conversationId, a.deviceId, "Zm9yIGFsaWNl");
    readFrame("message.sent", await sb.next(isOp("message.sent")));
    assert.equal(readFrame("message.incoming", await sa.next(isOp("message.incoming"))).message.ciphertext, "Zm9yIGFsaWNl");

    // Delivered envelopes stay: a sync from the start brings each side its own copy again.
    for (const [socket, from] of [[sa, b], [sb, a]] as const) {
      socket.send({ op: "sync.request", cursor: null, limit: 100 });
      const batch = readFrame("sync.batch", await socket.next(isOp("sync.batch")));
      assert.deepEqual(batch.envelopes.map((e) => e.senderId), [from.userId]);
      assert.equal(batch.hasMore, false);
      assert.match(batch.nextCursor, CURSOR);
    }
    assert.equal(sa.drain().filter(isOp("message.incoming")).length, 0, "no copy back to the sender");
    await sa.close();
    await sb.close();
  });

  it("refuses unknown and revoked recipient devices and strangers' conversations with exact texts", async () => {
    const { a, b, conversationId } = await friends(server());
    const sa = await a.connect();
    const oldDevice = b.deviceId;
    await new TestClient(server().baseUrl).login(b.username); // b moves to a new device

    const cases: [string, Record<string, unknown>, string, string][] = [
      ["unknown", { recipients: [{ deviceId: "0b7e2a6c-1d0f-4c3e-9a51-7c5e0d1f2a3b", ciphertext: "aGk=" }] }, "not_found", "unknown recipient device"],
      ["revoked", { recipients: [{ deviceId: oldDevice, ciphertext: "aGk=" }] }, "device_revoked", "recipient device revoked"],
      ["empty", { recipients: [] }, "validation_error", ""],
      ["stranger", { conversationId: "0b7e2a6c-1d0f-4c3e-9a51-7c5e0d1f2a3b" }, "not_found", "conversation not found"],
    ];
    for (const [reqId, change, code, message] of cases) {
      sa.send({
        op: "message.send",
        reqId,
        conversationId,
        clientMsgId: "c1",
        contentType: "signal",
        recipients: [{ deviceId: a.deviceId, ciphertext: "aGk=" }],
        ...change,
      });
      const error = readFrame("error", await sa.next(isOp("error")));
      assert.equal(error.reqId, reqId);
      assert.equal(error.code, code);
      if (message) assert.equal(error.message, message);
    }
    await sa.close();
  });

  it("a group message goes to every member device but the sender's", async () => {
    const { a, b } = await friends(server());
    const c = await account(server(), "carol");
    const group = read(
      Conversation,
      (await a.request("POST", "/v1/conversations", { type: "group", title: "G", memberUserIds: [b.userId, c.userId] })).body,
    );
    const [sa, sb, sc] = await Promise.all([a.connect(), b.connect(), c.connect()]);
    sa.send({
      op: "message.sendGroup",
      reqId: "gsend-1",
      conversationId: group.id,
      clientMsgId: "g1",
      contentType: "signal_sender_key",
      groupEpoch: 3,
      ciphertext: "VFNLMQ==",
    });
    const sent = readFrame("message.sent", await sa.next(isOp("message.sent")));
    assert.equal(sent.envelopeIds.length, 2);
    const got = await Promise.all([sb, sc].map(async (s) => readFrame("message.incoming", await s.next(isOp("message.incoming"))).message));
    assert.deepEqual(got.map((e) => e.recipientDeviceId).sort(), [b.deviceId, c.deviceId].sort());
    for (const e of got) {
      assert.equal(e.groupEpoch, 3);
      assert.equal(e.contentType, "signal_sender_key");
      assert.ok(sent.envelopeIds.includes(e.id));
    }
    sa.send({ op: "message.sendGroup", reqId: "gsend-2", conversationId: group.id, clientMsgId: "g2", contentType: "signal_sender_key", groupEpoch: 0, ciphertext: "VFNLMQ==" });
    assert.equal(readFrame("error", await sa.next(isOp("error"))).code, "validation_error");
    assert.equal(sa.drain().filter(isOp("message.incoming")).length, 0);
    await Promise.all([sa.close(), sb.close(), sc.close()]);
  });
});

describe("sync", () => {
  const { server } = useServer();

  it("pages through 1,050 envelopes in order, each once, with cursors the client can rebuild", async () => {
    const { a, b, conversationId } = await friends(server());
    const sa = await a.connect();
    const total = 1050;
    const acks: Promise<Frame>[] = [];
    for (let i = 0; i < total; i++) {
      acks.push(sa.next((f) => f.op === "message.sent" && f.reqId === `r${i}`, 20_000));
      send(sa, `r${i}`, conversationId, b.deviceId, Buffer.from(`m${i}`).toString("base64"));
    }
    await Promise.all(acks);

    const sb = await b.connect();
    const seen: string[] = [];
    let cursor: string | null = null;
    let pages = 0;
    for (;;) {
      sb.send({ op: "sync.request", cursor, limit: 100 });
      const batch = readFrame("sync.batch", await sb.next(isOp("sync.batch")));
      pages += 1;
      assert.match(batch.nextCursor, CURSOR);
      const last = batch.envelopes.at(-1);
      if (last) assert.equal(batch.nextCursor, `${new Date(last.serverTs).toISOString()}_${last.id}`);
      seen.push(...batch.envelopes.map((e) => Buffer.from(e.ciphertext, "base64").toString()));
      cursor = batch.nextCursor;
      if (!batch.hasMore) break;
    }
    assert.equal(pages, 11);
    assert.deepEqual(seen, Array.from({ length: total }, (_, i) => `m${i}`));

    // Past the end: an empty page that still names a cursor.
    sb.send({ op: "sync.request", cursor, limit: 500 });
    const end = readFrame("sync.batch", await sb.next(isOp("sync.batch")));
    assert.deepEqual([end.envelopes.length, end.hasMore, end.nextCursor], [0, false, cursor]);

    // Resuming from any envelope's own cursor gives what came after it.
    sb.send({ op: "sync.request", cursor: null, limit: 500 });
    const first = readFrame("sync.batch", await sb.next(isOp("sync.batch")));
    const pick = first.envelopes[249];
    assert.ok(pick);
    sb.send({ op: "sync.request", cursor: `${pick.serverTs}_${pick.id}`, limit: 1 });
    const after = readFrame("sync.batch", await sb.next(isOp("sync.batch")));
    assert.equal(after.envelopes[0]?.id, first.envelopes[250]?.id);

    for (const bad of [{ cursor: "garbage", limit: 10 }, { cursor: null, limit: 501 }, { cursor: null, limit: 0 }]) {
      sb.send({ op: "sync.request", ...bad });
      assert.equal(readFrame("error", await sb.next(isOp("error"))).code, "validation_error");
    }
    sb.send({ op: "sync.request", cursor: null });
    assert.equal(readFrame("sync.batch", await sb.next(isOp("sync.batch"))).envelopes.length, 100, "default page size");
    await sa.close();
    await sb.close();
  });
});

describe("test controls", () => {
  const { server } = useServer({ testControls: true });

  it("inject refused tickets, dropped and withheld acknowledgements, duplicate deliveries and exhausted prekeys", async () => {
    const { a, b, conversationId } = await friends(server());
    const control = (body: unknown) => a.request("POST", "/__test/faults", body, null);

    assert.equal((await control({ ticketRefusal: { count: 1, status: 403, code: "device_revoked", message: "revoked" } })).status, 200);
    assertError(await a.request("POST", "/v1/ws/ticket"), 403, "device_revoked");
    assert.equal((await a.request("POST", "/v1/ws/ticket")).status, 200);

    const [sa, sb] = await Promise.all([a.connect(), b.connect()]);
    await control({ droppedAcks: 1, duplicateDeliveries: 1 });
    send(sa, "dropped", conversationId, b.deviceId);
    send(sa, "kept", conversationId, b.deviceId);
    assert.equal(readFrame("message.sent", await sa.next(isOp("message.sent"))).reqId, "kept");
    const copies = [await sb.next(isOp("message.incoming")), await sb.next(isOp("message.incoming")), await sb.next(isOp("message.incoming"))];
    const ids = copies.map((f) => readFrame("message.incoming", f).message.id);
    assert.equal(ids[0], ids[1], "the first delivery came twice");
    assert.notEqual(ids[1], ids[2]);

    // sends to a named user are kept and delivered, but never acknowledged
    await control({ unacknowledgedUsernames: [b.username] });
    send(sa, "withheld", conversationId, b.deviceId);
    assert.equal(readFrame("message.incoming", await sb.next(isOp("message.incoming"))).message.clientMsgId, "cm-withheld");
    await control({ unacknowledgedUsernames: [] });
    send(sa, "answered", conversationId, b.deviceId);
    assert.equal(readFrame("message.sent", await sa.next(isOp("message.sent"))).reqId, "answered");

    await b.uploadBundle([1, 2]);
    await control({ prekeysExhausted: true });
    const bundle = read(PeerBundleResponse, (await a.request("GET", `/v1/keys/bundle/${b.userId}`)).body);
    assert.equal(bundle.bundle.oneTimePreKey, undefined);
    await a.request("POST", "/__test/reset", undefined, null);
    assert.equal(read(PeerBundleResponse, (await a.request("GET", `/v1/keys/bundle/${b.userId}`)).body).bundle.oneTimePreKey?.keyId, 1);
    await Promise.all([sa.close(), sb.close()]);
  });

  it("push the newest envelope to a user again, as it was and under a new envelope id and client message id", async () => {
    const { a, b, conversationId } = await friends(server());
    const replay = (username: string) => a.request("POST", "/__test/replay", { username }, null);
    assertError(await replay(b.username), 404, "not_found");
    const [sa, sb] = await Promise.all([a.connect(), b.connect()]);
    send(sa, "once", conversationId, b.deviceId, "b25jZQ==");
    const first = readFrame("message.incoming", await sb.next(isOp("message.incoming"))).message;

    const answer = await replay(b.username);
    assert.equal(answer.status, 200);
    const again = readFrame("message.incoming", await sb.next(isOp("message.incoming"))).message;
    const copy = readFrame("message.incoming", await sb.next(isOp("message.incoming"))).message;
    assert.deepEqual(again, first);
    assert.deepEqual(answer.body, { original: first.id, copy: copy.id, reached: 1 });
    assert.notEqual(copy.id, first.id);
    assert.notEqual(copy.clientMsgId, first.clientMsgId);
    assert.equal(copy.ciphertext, first.ciphertext);
    assert.equal(copy.senderDeviceId, first.senderDeviceId);

    // the copy is kept: a sync from the start brings the original and the copy, in that order
    sb.send({ op: "sync.request", cursor: null });
    const batch = await sb.next(isOp("sync.batch"));
    const ids = (batch.envelopes as { id: string }[]).map((e) => e.id);
    assert.deepEqual(ids, [first.id, copy.id]);
    await Promise.all([sa.close(), sb.close()]);
  });

  it("push raw frames, as given, repeated, to every socket of a user", async () => {
    const { a, b } = await friends(server());
    const sb = await b.connect();
    const frames = [{ op: "presence", userId: a.userId, status: "busy" }, { op: "made-up", anything: [1, { x: null }] }];
    const answer = await a.request("POST", "/__test/push", { username: b.username, frames, repeat: 3 }, null);
    assert.deepEqual([answer.status, answer.body], [200, { pushed: 6 }]);
    const got = [];
    for (let i = 0; i < 6; i++) got.push(await sb.next((f) => f.op === "presence" || f.op === "made-up"));
    assert.deepEqual(got, [...frames, ...frames, ...frames]);
    assertError(await a.request("POST", "/__test/push", { username: "nobody", frames, repeat: 1 }, null), 404, "not_found");
    assert.equal((await a.request("POST", "/__test/push", { username: b.username, frames, repeat: 20_001 }, null)).status, 400);
    await sb.close();
  });
});

describe("hostile server controls", () => {
  const { server } = useServer({ testControls: true });

  it("a stalled sync answers every request with the cursor asked for and more to come, and counts them", async () => {
    const { a } = await friends(server());
    const stats = async () => (await a.request("GET", "/__test/stats", undefined, null)).body as { syncRequests: number };
    const sa = await a.connect();
    await a.request("POST", "/__test/faults", { stalledSync: true }, null);
    const before = (await stats()).syncRequests;
    const cursor = `2026-01-01T00:00:00.000Z_${"0".repeat(8)}-0000-4000-8000-${"0".repeat(12)}`;
    for (const asked of [null, cursor]) {
      sa.send({ op: "sync.request", cursor: asked });
      const page = readFrame("sync.batch", await sa.next(isOp("sync.batch")));
      assert.deepEqual(page.envelopes, []);
      assert.equal(page.hasMore, true);
      if (asked !== null) assert.equal(page.nextCursor, asked);
      else assert.match(page.nextCursor, CURSOR);
    }
    assert.equal((await stats()).syncRequests - before, 2);
    await a.request("POST", "/__test/reset", undefined, null);
    sa.send({ op: "sync.request", cursor: null });
    assert.equal(readFrame("sync.batch", await sa.next(isOp("sync.batch"))).hasMore, false);
    await sa.close();
  });

  it("holds requests of the paths named unanswered, counts them, and answers again after a reset", async () => {
    const { a } = await friends(server());
    const stats = async () => (await a.request("GET", "/__test/stats", undefined, null)).body as { heldRequests: number };
    const before = (await stats()).heldRequests;
    await a.request("POST", "/__test/faults", { heldPaths: ["/v1/contacts"] }, null);
    const asked = () =>
      fetch(`${server().baseUrl}/v1/contacts`, { headers: { authorization: `Bearer ${a.accessToken}` }, signal: AbortSignal.timeout(500) });
    await assert.rejects(asked(), { name: "TimeoutError" });
    assert.equal((await stats()).heldRequests - before, 1);
    assert.equal((await a.request("GET", "/v1/config", undefined)).status, 200);
    await a.request("POST", "/__test/reset", undefined, null);
    assert.equal((await asked()).status, 200);
  });

  it("pushes a forged member list to the one user named, leaving the conversation as it is", async () => {
    const { a, b, conversationId } = await friends(server());
    const [sa, sb] = await Promise.all([a.connect(), b.connect()]);
    const forged = { to: b.username, conversationId, members: [b.username], addedBy: a.username };
    assert.equal((await a.request("POST", "/__test/push-membership", forged, null)).status, 200);
    const frame = readFrame("membership.updated", await sb.next(isOp("membership.updated")));
    assert.deepEqual([frame.conversationId, frame.members.map((m) => m.userId), frame.addedBy], [conversationId, [b.userId], a.userId]);
    const [listed] = read(ConversationList, (await a.request("GET", "/v1/conversations")).body).conversations;
    assert.deepEqual(new Set(listed?.members?.map((m) => m.userId)), new Set([a.userId, b.userId]));
    assertError(await a.request("POST", "/__test/push-membership", { ...forged, to: "nobody-here" }, null), 404, "not_found");
    await Promise.all([sa.close(), sb.close()]);
  });
});

describe("without test controls", () => {
  const { server } = useServer();

  it("has no fault switches", async () => {
    const client = await account(server(), "plain");
    assertError(await client.request("POST", "/__test/faults", { droppedAcks: 1 }, null), 404, "not_found");
  });
});
