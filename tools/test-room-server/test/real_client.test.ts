// The LiveKit client library itself (the one the native call session uses) against the room
// server: join, hear each other through frame encryption, mute, leave, and a server-sent leave.
import assert from "node:assert/strict";
import { after, afterEach, before, describe, it } from "node:test";
import { DisconnectReason, EncryptionState } from "@livekit/rtc-ffi-bindings";
import { RoomServerProcess } from "./support/room_server_process.js";
import { disconnectAll, disposeClientLibrary, FfiParticipant } from "./support/ffi_participant.js";

const server = new RoomServerProcess();
before(() => server.start());
afterEach(() => disconnectAll());
after(async () => {
  await disposeClientLibrary();
  await server.stop();
});

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const keyA = Buffer.alloc(32, 7).toString("base64");
const keyB = Buffer.alloc(32, 9).toString("base64");

async function pair(room: string, aliceKey: string, bobKey: string): Promise<[FfiParticipant, FfiParticipant]> {
  const alice = await FfiParticipant.connect(server.url, await server.token("alice", room), { sharedKey: aliceKey });
  await alice.publishTone(440);
  const bob = await FfiParticipant.connect(server.url, await server.token("bob", room), { sharedKey: bobKey });
  await bob.publishTone(660);
  for (const [listener, other] of [[alice, "bob"], [bob, "alice"]] as const) {
    await listener.waitFor((e) => e.message.case === "trackSubscribed" && e.message.value.participantIdentity === other);
  }
  return [alice, bob];
}

describe("the LiveKit client library", () => {
  it("joins, hears the other side through frame encryption, sees mute, leave and RoomDeleted", async () => {
    const [alice, bob] = await pair("real", keyA, keyA);
    await alice.waitFor((e) => e.message.case === "participantConnected" && e.message.value.info?.info?.identity === "bob");
    await sleep(2000);
    // A sine of amplitude 8000 has an RMS of about 5657.
    assert.ok(alice.remoteRms("bob") > 3000, `alice hears bob at ${alice.remoteRms("bob")}`);
    assert.ok(bob.remoteRms("alice") > 3000, `bob hears alice at ${bob.remoteRms("alice")}`);
    await bob.waitFor(
      (e) => e.message.case === "e2eeStateChanged" && e.message.value.participantIdentity === "alice" && e.message.value.state === EncryptionState.OK,
      15000,
      "alice's frames decrypting",
    );
    await bob.waitFor(
      (e) => e.message.case === "activeSpeakersChanged" && e.message.value.participantIdentities.includes("alice"),
      15000,
      "alice among the active speakers",
    );

    alice.setMuted(true);
    await bob.waitFor((e) => e.message.case === "trackMuted" && e.message.value.participantIdentity === "alice", 15000, "alice muted");
    alice.setMuted(false);
    await bob.waitFor((e) => e.message.case === "trackUnmuted" && e.message.value.participantIdentity === "alice");

    await alice.disconnect();
    await bob.waitFor((e) => e.message.case === "participantDisconnected" && e.message.value.participantIdentity === "alice");

    assert.equal((await server.control("rooms/real/delete", "POST")).status, 200);
    const disconnected = await bob.waitFor((e) => e.message.case === "disconnected");
    assert.equal(disconnected.message.case === "disconnected" ? disconnected.message.value.reason : undefined, DisconnectReason.ROOM_DELETED);
    await bob.disconnect();
  });

  it("forwards frames it cannot read: with different keys nothing decodes", async () => {
    const [alice, bob] = await pair("wrong-keys", keyA, keyB);
    await sleep(2500);
    const states = bob.events.flatMap((e) =>
      e.message.case === "e2eeStateChanged" && e.message.value.participantIdentity === "alice" ? [e.message.value.state] : [],
    );
    assert.ok(!states.includes(EncryptionState.OK), `states ${states.map((state) => EncryptionState[state ?? 0]).join(",")}`);
    bob.resetAudio();
    await sleep(1500);
    assert.ok(bob.remoteRms("alice") < 100, `bob decoded alice at ${bob.remoteRms("alice")}`);
    if (process.env.ROOM_TEST_VERBOSE === "1") {
      process.stderr.write(`e2ee events: ${JSON.stringify(bob.events.filter((e) => e.message.case === "e2eeStateChanged").map((e) => e.message.value))}\n`);
    }
    const rooms = (await server.control("rooms")).body as { participants: { identity: string; tracks: { packetsReceived: number }[] }[] }[];
    assert.ok((rooms[0]?.participants.find((p) => p.identity === "alice")?.tracks[0]?.packetsReceived ?? 0) > 20);
    await Promise.all([alice.disconnect(), bob.disconnect()]);
  });
});
