import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { TestClient } from "../src/testing/client.js";
import { AuthResponse, UserProfile, WsTicket, assertError, read, readFrame } from "./contract.js";
import { account, uniqueName, useServer } from "./fixture.js";

describe("registration and sign-in", () => {
  const { server } = useServer();

  it("registration answers an AuthResponse with recovery codes, sign-in one without", async () => {
    const client = new TestClient(server().baseUrl);
    const name = uniqueName("reg");
    const registered = read(AuthResponse, await client.register(name, "Reg User"));
    assert.ok(registered.recoveryCodes && registered.recoveryCodes.length > 0);
    assert.equal(registered.session.displayName, "Reg User");
    const again = new TestClient(server().baseUrl);
    const login = read(AuthResponse, await again.login(name, undefined, registered.session.deviceId));
    assert.equal(login.session.deviceId, registered.session.deviceId);
    assert.equal(login.session.previousDeviceRevoked, undefined);
    assert.equal(login.successionNotice, undefined);
    assert.notEqual(login.session.sessionId, registered.session.sessionId);
  });

  it("refuses bad requests with validation_error, taken names with conflict, bad passwords with auth_failed", async () => {
    const client = new TestClient(server().baseUrl);
    const name = uniqueName("val");
    const cases: [unknown, number, string][] = [
      [{ username: name, password: "short", displayName: "X" }, 400, "validation_error"],
      [{ username: "_bad", password: "0123456789", displayName: "X" }, 400, "validation_error"],
      [{ username: name, password: "0123456789", displayName: "X", extra: true }, 400, "validation_error"],
      ["not json", 400, "validation_error"],
    ];
    for (const [body, status, code] of cases) {
      assertError(await client.request("POST", "/v1/auth/register", body, null), status, code);
    }
    await client.register(name);
    assertError(
      await client.request("POST", "/v1/auth/register", { username: name.toUpperCase(), password: "0123456789", displayName: "X" }, null),
      409,
      "conflict",
    );
    assertError(
      await client.request("POST", "/v1/auth/login", { username: name, password: "wrong password" }, null),
      401,
      "auth_failed",
    );
  });

  it("a sign-in from another device revokes the old one, which is then told device_revoked", async () => {
    const { baseUrl } = server();
    const first = await account(server(), "succ");
    const socket = await first.connect();
    const second = new TestClient(baseUrl);
    const taken = read(AuthResponse, await second.login(first.username));
    assert.notEqual(taken.session.deviceId, first.deviceId);
    assert.equal(taken.session.previousDeviceRevoked, true);
    assert.ok(taken.successionNotice);

    assert.deepEqual(await socket.closed, { code: 4003, reason: "device_revoked" });
    assertError(await first.request("POST", "/v1/auth/refresh", { refreshToken: first.refreshToken }, null), 401, "device_revoked");
    assertError(await first.request("GET", "/v1/contacts"), 401, "device_revoked");
    assertError(await first.request("POST", "/v1/ws/ticket"), 401, "device_revoked");

    // Coming back with the revoked id is a new device again, which displaces the second one.
    const third = new TestClient(baseUrl);
    const back = read(AuthResponse, await third.login(first.username, undefined, first.deviceId));
    assert.notEqual(back.session.deviceId, first.deviceId);
    assert.equal(back.session.previousDeviceRevoked, true);
  });

  it("refresh gives a new access token; concurrent refreshes with one token all succeed", async () => {
    const client = await account(server(), "refr");
    const answers = await Promise.all(
      [1, 2, 3].map(() => client.request("POST", "/v1/auth/refresh", { refreshToken: client.refreshToken }, null)),
    );
    const tokens = answers.map((a) => {
      assert.equal(a.status, 200);
      return read(AuthResponse, a.body).tokens.accessToken;
    });
    assert.equal(new Set([client.accessToken, ...tokens]).size, 4);
    assert.equal((await client.request("GET", "/v1/contacts", undefined, tokens[2])).status, 200);
    assertError(await client.request("POST", "/v1/auth/refresh", { refreshToken: "nope" }, null), 401, "unauthorized");
  });

  it("logout answers 204 and ends the session; expired and unknown tokens are unauthorized", async () => {
    const client = await account(server(), "out");
    assertError(await client.request("POST", "/v1/auth/logout", {}, null), 401, "unauthorized");
    const reply = await client.request("POST", "/v1/auth/logout", {});
    assert.equal(reply.status, 204);
    assert.equal(reply.body, undefined);
    assertError(await client.request("GET", "/v1/contacts"), 401, "unauthorized");
    assertError(await client.request("POST", "/v1/auth/refresh", { refreshToken: client.refreshToken }, null), 401, "unauthorized");
  });

  it("profile update answers the UserProfile and tells the user's sockets", async () => {
    const client = await account(server(), "prof");
    const socket = await client.connect();
    assertError(await client.request("PATCH", "/v1/users/me", {}), 400, "validation_error");
    assertError(await client.request("PATCH", "/v1/users/me", { displayName: "" }), 400, "validation_error");
    const reply = await client.request("PATCH", "/v1/users/me", { displayName: "New Name" });
    assert.equal(reply.status, 200);
    const profile = read(UserProfile, reply.body);
    assert.equal(profile.displayName, "New Name");
    assert.equal(profile.id, client.userId);
    const frame = readFrame("profile.updated", await socket.next((f) => f.op === "profile.updated"));
    assert.deepEqual(frame, { op: "profile.updated", userId: client.userId, displayName: "New Name" });
    await socket.close();
  });

  it("a ticket is a WsTicket of at most 60 s", async () => {
    const client = await account(server(), "tick");
    const reply = await client.request("POST", "/v1/ws/ticket");
    assert.equal(reply.status, 200);
    read(WsTicket, reply.body);
  });
});

describe("registration modes", () => {
  const { server } = useServer({ registrationMode: "invite", inviteCodes: ["welcome-1"] });

  it("invite mode asks for a valid invite code", async () => {
    const client = new TestClient(server().baseUrl);
    const base = { username: uniqueName("inv"), password: "0123456789", displayName: "I" };
    assertError(await client.request("POST", "/v1/auth/register", base, null), 403, "invite_required");
    assertError(await client.request("POST", "/v1/auth/register", { ...base, inviteCode: "nope" }, null), 403, "invite_invalid");
    assert.equal((await client.request("POST", "/v1/auth/register", { ...base, inviteCode: "welcome-1" }, null)).status, 201);
  });
});

describe("HTTP surface", () => {
  const { server } = useServer({ maxBodyBytes: 2048 });

  it("answers unknown routes, wrong methods, bad bearer headers and oversized bodies with error bodies", async () => {
    const client = await account(server(), "http");
    assertError(await client.request("GET", "/v1/nothing-here"), 404, "not_found");
    assertError(await client.request("DELETE", "/v1/contacts"), 405, "not_found");
    assertError(await client.request("GET", "/v1/contacts", undefined, "not-a-token"), 401, "unauthorized");
    const res = await fetch(`${server().baseUrl}/v1/contacts`, { headers: { authorization: `Basic ${client.accessToken}` } });
    assert.equal(res.status, 401);
    assertError(await client.request("PATCH", "/v1/users/me", { statusMessage: "x".repeat(4000) }), 413, "validation_error");
    assertError(await client.request("PATCH", "/v1/users/me", { statusMessage: "x".repeat(257) }), 400, "validation_error");
  });
});
