// Signalling without media: tokens, join, participant updates, ping, leave, server-sent leave,
// track announcements.
import {
  AddTrackRequest,
  DisconnectReason,
  Encryption_Type,
  LeaveRequest,
  LeaveRequest_Action,
  ParticipantInfo_State,
  Ping,
  TrackSource,
  TrackType,
} from "@livekit/protocol";
import { SignJWT } from "jose";
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { serverProtocol } from "../src/room_server.js";
import { RoomServerProcess } from "./support/room_server_process.js";
import { SignalClient } from "./support/signal_client.js";

const server = new RoomServerProcess();
before(() => server.start());
after(() => server.stop());

async function join(identity: string, room: string): Promise<SignalClient> {
  const client = await SignalClient.connect(server.url, await server.token(identity, room));
  await client.next("join");
  return client;
}

function sign(claims: Record<string, unknown>, options: { secret?: string; issuer?: string; expiresIn?: number } = {}) {
  const now = Math.floor(Date.now() / 1000);
  return new SignJWT(claims)
    .setProtectedHeader({ alg: "HS256" })
    .setIssuer(options.issuer ?? server.apiKey)
    .setExpirationTime(now + (options.expiresIn ?? 600))
    .sign(new TextEncoder().encode(options.secret ?? server.apiSecret));
}

describe("access tokens", () => {
  const grant = { room: "r", roomJoin: true, canPublish: true, canSubscribe: true };
  const refused: { what: string; token: () => Promise<string>; error: RegExp }[] = [
    { what: "no token", token: () => Promise.resolve(""), error: /no access token/ },
    { what: "garbage", token: () => Promise.resolve("a.b.c"), error: /invalid access token/ },
    { what: "another secret", token: () => sign({ sub: "x", video: grant }, { secret: "s".repeat(64) }), error: /invalid access token/ },
    { what: "another key", token: () => sign({ sub: "x", video: grant }, { issuer: "other" }), error: /invalid access token/ },
    { what: "expired", token: () => sign({ sub: "x", video: grant }, { expiresIn: -60 }), error: /expired/ },
    { what: "no identity", token: () => sign({ video: grant }), error: /invalid access token/ },
    { what: "no video grant", token: () => sign({ sub: "x" }), error: /no video grant/ },
    { what: "no roomJoin", token: () => sign({ sub: "x", video: { ...grant, roomJoin: false } }), error: /roomJoin/ },
    { what: "no room", token: () => sign({ sub: "x", video: { ...grant, room: "" } }), error: /names no room/ },
  ];
  for (const { what, token, error } of refused) {
    it(`refuses ${what} on /rtc and /rtc/validate`, async () => {
      const text = await token();
      await assert.rejects(SignalClient.connect(server.url, text), (e: Error) => /status 401/.test(e.message) && error.test(e.message));
      const validate = await fetch(`${server.httpUrl}/rtc/validate?access_token=${encodeURIComponent(text)}`);
      assert.equal(validate.status, 401);
      assert.match(await validate.text(), error);
    });
  }

  it("validates a good token from the Authorization header", async () => {
    const validate = await fetch(`${server.httpUrl}/rtc/validate`, {
      headers: { authorization: `Bearer ${await server.token("v", "r")}` },
    });
    assert.equal(validate.status, 200);
  });

  it("answers 404 on /rtc/v1 so clients fall back to two peer connections", async () => {
    const token = await server.token("v1", "r");
    await assert.rejects(SignalClient.connect(server.url, token, "join_request=x", "/rtc/v1"), /status 404/);
    // A browser client then asks the validation beside that path; it must be able to read the 404.
    const validate = await fetch(`${server.httpUrl}/rtc/v1/validate?access_token=${encodeURIComponent(token)}`, {
      headers: { origin: "http://page.test" },
    });
    assert.equal(validate.status, 404);
    assert.equal(await validate.text(), "not found");
    assert.equal(validate.headers.get("access-control-allow-origin"), "*");
  });
});

describe("joining", () => {
  it("answers a JoinResponse with the room, the participant and the others", async () => {
    const alice = await SignalClient.connect(server.url, await server.token("alice", "join-room", { name: "Alice A." }));
    const first = await alice.next("join");
    assert.equal(first.room?.name, "join-room");
    assert.match(first.room?.sid ?? "", /^RM_/);
    assert.equal(first.participant?.identity, "alice");
    assert.equal(first.participant?.name, "Alice A.");
    assert.match(first.participant?.sid ?? "", /^PA_/);
    assert.equal(first.participant?.permission?.canPublish, true);
    assert.deepEqual(first.otherParticipants, []);
    assert.equal(first.subscriberPrimary, false);
    assert.equal(first.serverInfo?.protocol, serverProtocol);
    assert.ok(first.pingInterval > 0 && first.pingTimeout > first.pingInterval);

    const bob = await SignalClient.connect(server.url, await server.token("bob", "join-room"));
    const second = await bob.next("join");
    assert.equal(second.room?.sid, first.room?.sid);
    assert.deepEqual(second.otherParticipants.map((p) => p.identity), ["alice"]);
    const update = await alice.next("update", (u) => u.participants.some((p) => p.identity === "bob"));
    assert.equal(update.participants[0]?.state, ParticipantInfo_State.JOINED);

    alice.close();
    bob.close();
  });

  it("keeps rooms apart", async () => {
    const one = await join("same", "room-one");
    const two = await SignalClient.connect(server.url, await server.token("other", "room-two"));
    assert.deepEqual((await two.next("join")).otherParticipants, []);
    one.close();
    two.close();
  });

  it("sends the earlier connection of a repeated identity away", async () => {
    const first = await join("twice", "dup-room");
    const second = await join("twice", "dup-room");
    const leave = await first.next("leave");
    assert.equal(leave.reason, DisconnectReason.DUPLICATE_IDENTITY);
    await first.waitClosed();
    second.close();
  });
});

describe("keep-alive", () => {
  it("answers ping with pong and ping_req with pong_resp", async () => {
    const client = await join("pinger", "ping-room");
    client.send({ case: "ping", value: 123n });
    assert.equal(typeof (await client.next("pong")), "bigint");
    client.send({ case: "pingReq", value: new Ping({ timestamp: 4567n, rtt: 10n }) });
    const pong = await client.next("pongResp");
    assert.equal(pong.lastPingTimestamp, 4567n);
    assert.ok(pong.timestamp > 0n);
    client.close();
  });
});

describe("leaving", () => {
  const ways: { how: string; go: (client: SignalClient) => void }[] = [
    { how: "a leave request", go: (client) => client.send({ case: "leave", value: new LeaveRequest({}) }) },
    { how: "a closed connection", go: (client) => client.close() },
  ];
  for (const { how, go } of ways) {
    it(`tells the others when a participant leaves by ${how}`, async () => {
      const stay = await join("stay", `leave-${how}`);
      const goer = await join("goer", `leave-${how}`);
      await stay.next("update", (u) => u.participants.some((p) => p.identity === "goer"));
      go(goer);
      const update = await stay.next("update", (u) =>
        u.participants.some((p) => p.identity === "goer" && p.state === ParticipantInfo_State.DISCONNECTED),
      );
      assert.equal(update.participants[0]?.disconnectReason, DisconnectReason.CLIENT_INITIATED);
      stay.close();
    });
  }

  it("sends every participant a leave with RoomDeleted when the room is deleted", async () => {
    const a = await join("a", "doomed");
    const b = await join("b", "doomed");
    const deleted = await server.control("rooms/doomed/delete", "POST");
    assert.deepEqual(deleted, { status: 200, body: { removed: 2 } });
    for (const client of [a, b]) {
      const leave = await client.next("leave");
      assert.equal(leave.reason, DisconnectReason.ROOM_DELETED);
      assert.equal(leave.action, LeaveRequest_Action.DISCONNECT);
      assert.equal(leave.canReconnect, false);
      await client.waitClosed();
    }
    const rooms = (await server.control("rooms")).body as { name: string }[];
    assert.ok(!rooms.some((room) => room.name === "doomed"));
    assert.equal((await server.control("rooms/doomed/delete", "POST")).status, 404);
  });

  it("removes one participant with ParticipantRemoved", async () => {
    const a = await join("keep", "removal");
    const b = await join("drop", "removal");
    assert.equal((await server.control("rooms/removal/participants/drop/remove", "POST")).status, 200);
    assert.equal((await b.next("leave")).reason, DisconnectReason.PARTICIPANT_REMOVED);
    await a.next("update", (u) => u.participants.some((p) => p.identity === "drop" && p.state === ParticipantInfo_State.DISCONNECTED));
    a.close();
  });
});

describe("track announcements", () => {
  const cases = [
    { what: "plain", encryption: Encryption_Type.NONE },
    { what: "frame-encrypted", encryption: Encryption_Type.GCM },
  ];
  for (const { what, encryption } of cases) {
    it(`answers AddTrackRequest for a ${what} track with its TrackInfo`, async () => {
      const client = await join(`pub-${what}`, "tracks");
      client.send({
        case: "addTrack",
        value: new AddTrackRequest({ cid: "cid-1", name: "mic", type: TrackType.AUDIO, source: TrackSource.MICROPHONE, encryption }),
      });
      const published = await client.next("trackPublished");
      assert.equal(published.cid, "cid-1");
      assert.match(published.track?.sid ?? "", /^TR_/);
      assert.equal(published.track?.name, "mic");
      assert.equal(published.track?.type, TrackType.AUDIO);
      assert.equal(published.track?.source, TrackSource.MICROPHONE);
      assert.equal(published.track?.encryption, encryption);
      // Asking again for the same cid answers the same track.
      client.send({ case: "addTrack", value: new AddTrackRequest({ cid: "cid-1", name: "mic", type: TrackType.AUDIO }) });
      client.clear();
      assert.equal((await client.next("trackPublished")).track?.sid, published.track?.sid);
      client.close();
    });
  }

  it("ignores AddTrackRequest from a participant that may not publish", async () => {
    const client = await SignalClient.connect(server.url, await server.token("viewer", "tracks", { canPublish: false }));
    assert.equal((await client.next("join")).participant?.permission?.canPublish, false);
    client.send({ case: "addTrack", value: new AddTrackRequest({ cid: "c", name: "mic", type: TrackType.AUDIO }) });
    client.send({ case: "ping", value: 1n });
    await client.next("pong");
    assert.ok(!client.received.some((message) => message.case === "trackPublished"));
    client.close();
  });
});

describe("test control", () => {
  it("is not served without --test-control", async () => {
    const plain = new RoomServerProcess({ testControl: false });
    await plain.start();
    try {
      const response = await fetch(`${plain.httpUrl}/control/rooms`);
      assert.equal(response.status, 404);
    } finally {
      await plain.stop();
    }
  });
});
