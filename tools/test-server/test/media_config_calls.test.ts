import assert from "node:assert/strict";
import { createHmac } from "node:crypto";
import { describe, it } from "node:test";
import { record, required, type Check } from "../src/validation.js";
import { CallJoin, CallRecord, MediaBlob, ServerConfig, assertError, read, readFrame } from "./contract.js";
import { friends, useServer } from "./fixture.js";

const ROOM = { url: "ws://127.0.0.1:7999", apiKey: "testkey", apiSecret: "test-secret-value" };

function decodeJwt(token: string, secret: string): Record<string, unknown> {
  const [header, payload, signature] = token.split(".");
  assert.ok(header && payload && signature);
  const expected = createHmac("sha256", secret).update(`${header}.${payload}`).digest("base64url");
  assert.equal(signature, expected, "HS256 signature");
  assert.deepEqual(JSON.parse(Buffer.from(header, "base64url").toString()), { alg: "HS256", typ: "JWT" });
  return JSON.parse(Buffer.from(payload, "base64url").toString()) as Record<string, unknown>;
}

describe("media", () => {
  const { server } = useServer({ limits: { maxFileBytes: 64, maxAvatarBytes: 8 } });

  it("stores encrypted bytes for conversation members and hands them back with the blob record", async () => {
    const { a, b, conversationId } = await friends(server());
    const bytes = Buffer.from("0123456789abcdef-ciphertext");
    const up = await a.request("POST", "/v1/media", {
      purpose: "message",
      conversationId,
      mime: "image/png",
      data: bytes.toString("base64"),
    });
    assert.equal(up.status, 201);
    const blob = read(MediaBlob, up.body);
    assert.equal(blob.sizeBytes, bytes.length);
    assert.equal(blob.conversationId, conversationId);

    const down = await b.request("GET", `/v1/media/${blob.id}`);
    assert.equal(down.status, 200);
    const { data, ...meta } = down.body as Record<string, unknown>;
    assert.deepEqual(read(MediaBlob, meta), blob);
    assert.deepEqual(Buffer.from(String(data), "base64"), bytes);

    const avatar = read(MediaBlob, (await a.request("POST", "/v1/media", { purpose: "avatar", mime: "image/png", data: "AAEC" })).body);
    assert.equal(avatar.conversationId, null);
  });

  it("refuses uploads outside the rules, the limits or the user's conversations", async () => {
    const { a, conversationId } = await friends(server());
    const { a: outsider } = await friends(server());
    const cases: [unknown, number, string][] = [
      [{ purpose: "message", mime: "image/png", data: "AA==" }, 400, "validation_error"],
      [{ purpose: "avatar", conversationId, mime: "image/png", data: "AA==" }, 400, "validation_error"],
      [{ purpose: "message", conversationId, mime: "", data: "AA==" }, 400, "validation_error"],
      [{ purpose: "message", conversationId, mime: "image/png", data: "!!" }, 400, "validation_error"],
      [{ purpose: "message", conversationId, mime: "image/png", data: Buffer.alloc(65).toString("base64") }, 413, "validation_error"],
      [{ purpose: "avatar", mime: "image/png", data: Buffer.alloc(9).toString("base64") }, 413, "validation_error"],
    ];
    for (const [body, status, code] of cases) assertError(await a.request("POST", "/v1/media", body), status, code);
    assertError(
      await outsider.request("POST", "/v1/media", { purpose: "message", conversationId, mime: "image/png", data: "AA==" }),
      404,
      "not_found",
    );
    assertError(await a.request("GET", "/v1/media/0b7e2a6c-1d0f-4c3e-9a51-7c5e0d1f2a3b"), 404, "not_found");
  });
});

describe("configuration", () => {
  const { server } = useServer({ featureFlags: { calls_e2ee: false } });

  it("answers a complete ServerConfig to signed-in users only", async () => {
    const { a } = await friends(server());
    const reply = await a.request("GET", "/v1/config");
    assert.equal(reply.status, 200);
    const config = read(ServerConfig, reply.body);
    assert.deepEqual(config.featureFlags, { group_chats: true, calls_enabled: true, calls_e2ee: false, server_unfurl: false });
    assert.deepEqual(reply.body, { ...config, protocolVersion: 1 }, "every key present, no defaults needed");
    assertError(await a.request("GET", "/v1/config", undefined, null), 401, "unauthorized");
  });
});

describe("calls", () => {
  const { server } = useServer({ room: ROOM });

  it("create invites the others, accept makes it active for everyone, end finishes it", async () => {
    const { a, b, conversationId } = await friends(server());
    const sa = await a.connect();
    const sb = await b.connect();

    const created = await a.request("POST", "/v1/calls", { conversationId });
    assert.equal(created.status, 201);
    const join = read(CallJoin, created.body);
    assert.equal(join.call.status, "ringing");
    assert.equal(join.call.media, "audio");
    assert.equal(join.livekitUrl, ROOM.url);
    const claims = decodeJwt(join.token, ROOM.apiSecret);
    assert.equal(claims.iss, ROOM.apiKey);
    assert.equal(claims.sub, a.userId);
    assert.equal(typeof claims.name, "string");
    assert.deepEqual(claims.video, { room: join.call.roomName, roomJoin: true, canPublish: true, canSubscribe: true });
    assert.ok(Number(claims.exp) > Date.now() / 1000);

    const invite = readFrame("call.invite", await sb.next((f) => f.op === "call.invite"));
    assert.equal(invite.call.id, join.call.id);
    assert.equal(invite.call.createdBy, a.userId);

    const accepted = read(CallJoin, (await b.request("POST", `/v1/calls/${join.call.id}/accept`)).body);
    assert.equal(accepted.call.status, "active");
    assert.equal(decodeJwt(accepted.token, ROOM.apiSecret).sub, b.userId);
    for (const s of [sa, sb]) {
      assert.equal(readFrame("call.update", await s.next((f) => f.op === "call.update")).call.status, "active");
    }

    const EndAnswer = record({ call: required(CallRecord as Check<unknown>) });
    const ended = read(EndAnswer, (await a.request("POST", `/v1/calls/${join.call.id}/end`)).body);
    assert.equal((ended.call as { status: string }).status, "ended");
    for (const s of [sa, sb]) {
      assert.equal(readFrame("call.update", await s.next((f) => f.op === "call.update")).call.status, "ended");
    }
    assertError(await b.request("POST", `/v1/calls/${join.call.id}/accept`), 409, "conflict");
    await sa.close();
    await sb.close();
  });

  it("a ringing call ended by the callee is rejected; strangers and bad requests are refused", async () => {
    const { a, b, conversationId } = await friends(server());
    const { a: stranger } = await friends(server());
    const sa = await a.connect();
    const join = read(CallJoin, (await a.request("POST", "/v1/calls", { conversationId, media: "audio" })).body);
    await b.request("POST", `/v1/calls/${join.call.id}/end`);
    assert.equal(readFrame("call.update", await sa.next((f) => f.op === "call.update")).call.status, "rejected");
    assertError(await stranger.request("POST", "/v1/calls", { conversationId }), 404, "not_found");
    assertError(await stranger.request("POST", `/v1/calls/${join.call.id}/accept`), 404, "not_found");
    assertError(await a.request("POST", "/v1/calls", { conversationId, media: "screen" }), 400, "validation_error");
    await sa.close();
  });
});
