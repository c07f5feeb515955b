// Media between werift peers through the room server: subscriber renegotiation, RTP payloads
// forwarded untouched, mute forwarding, active speakers and leaving.
import { Encryption_Type, ParticipantInfo_State } from "@livekit/protocol";
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { after, afterEach, before, describe, it } from "node:test";
import { mediaSections } from "../src/sdp_sections.js";
import { RoomServerProcess } from "./support/room_server_process.js";
import { WeriftParticipant, type LocalAudio } from "./support/werift_participant.js";

const server = new RoomServerProcess();
const participants: WeriftParticipant[] = [];
before(() => server.start());
afterEach(async () => {
  await Promise.all(participants.splice(0).map((participant) => participant.close()));
});
after(() => server.stop());

async function join(identity: string, room: string): Promise<WeriftParticipant> {
  const participant = await WeriftParticipant.join(server, identity, room);
  participants.push(participant);
  return participant;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Sends `count` packets 20 ms apart and returns their payloads. */
async function sendPackets(audio: LocalAudio, count: number, level?: number): Promise<Buffer[]> {
  const sent: Buffer[] = [];
  for (let i = 0; i < count; i++) {
    const payload = randomBytes(40 + (i % 7));
    sent.push(payload);
    audio.send(payload, level);
    await sleep(20);
  }
  return sent;
}

describe("forwarding", () => {
  it("sends a published track to participants who were there and who join later, payloads untouched", async () => {
    const alice = await join("alice", "fwd");
    const bob = await join("bob", "fwd");
    const mic = await alice.publishAudio(Encryption_Type.GCM);
    assert.equal(mic.info.encryption, Encryption_Type.GCM);

    // Bob learns of the track before the offer that carries it.
    const update = await bob.signal.next("update", (u) => u.participants.some((p) => p.tracks.some((t) => t.sid === mic.info.sid)));
    assert.equal(update.participants[0]?.tracks[0]?.encryption, Encryption_Type.GCM);
    const offer = await bob.signal.next("offer", (o) => mediaSections(o.sdp).some((s) => s.trackId === mic.info.sid));
    const section = mediaSections(offer.sdp).find((s) => s.trackId === mic.info.sid);
    assert.equal(section?.streamId, `${alice.sid}|${mic.info.sid}`);
    assert.equal(section?.direction, "sendonly");

    const carol = await join("carol", "fwd");
    await carol.signal.next("offer", (o) => mediaSections(o.sdp).some((s) => s.trackId === mic.info.sid));
    await Promise.all([alice.connected("publisher"), bob.connected("subscriber"), carol.connected("subscriber")]);

    const sent = await sendPackets(mic, 40);
    for (const listener of [bob, carol]) {
      const got = await listener.waitForPackets(mic.info.sid, 30);
      // Every forwarded payload is one that was sent, byte for byte, in order.
      const indexes = got.map((payload) => sent.findIndex((candidate) => candidate.equals(payload)));
      assert.ok(indexes.every((index) => index >= 0), "a payload was altered");
      assert.deepEqual(indexes, [...indexes].sort((x, y) => x - y));
      assert.equal(listener.received.get(mic.info.sid)?.streamId, `${alice.sid}|${mic.info.sid}`);
    }
    // The publisher does not get its own track back.
    assert.equal(alice.received.size, 0);

    const rooms = (await server.control("rooms")).body as { participants: { identity: string; tracks: { forwardedTo: Record<string, number> }[] }[] }[];
    const forwarded = rooms[0]?.participants.find((p) => p.identity === "alice")?.tracks[0]?.forwardedTo ?? {};
    assert.deepEqual(Object.keys(forwarded).sort(), ["bob", "carol"]);
  });
});

describe("track state", () => {
  it("forwards mute and unmute to the others as participant updates", async () => {
    const alice = await join("alice", "mute");
    const bob = await join("bob", "mute");
    const mic = await alice.publishAudio();
    for (const muted of [true, false]) {
      alice.mute(mic.info.sid, muted);
      await bob.signal.next("update", (u) =>
        u.participants.some((p) => p.identity === "alice" && p.tracks.some((t) => t.sid === mic.info.sid && t.muted === muted)),
      );
    }
  });

  it("reports active speakers from the audio level header extension", async () => {
    const alice = await join("alice", "speakers");
    const bob = await join("bob", "speakers");
    const mic = await alice.publishAudio();
    await Promise.all([alice.connected("publisher"), bob.connected("subscriber")]);
    await sendPackets(mic, 25, 20); // loud: -20 dBov
    const started = await bob.signal.next("speakersChanged", (c) => c.speakers.some((s) => s.sid === alice.sid && s.active));
    assert.ok((started.speakers.find((s) => s.sid === alice.sid)?.level ?? 0) > 0.05);
    await sendPackets(mic, 50, 127); // silence
    await bob.signal.next("speakersChanged", (c) => c.speakers.some((s) => s.sid === alice.sid && !s.active));
    // The speaker hears about itself too.
    await alice.signal.next("speakersChanged", (c) => c.speakers.some((s) => s.sid === alice.sid && s.active));
  });

  it("tells a participant who joins while someone speaks who is speaking", async () => {
    const alice = await join("alice", "late-listener");
    const mic = await alice.publishAudio();
    await alice.connected("publisher");
    await sendPackets(mic, 25, 20);
    await alice.signal.next("speakersChanged", (c) => c.speakers.some((s) => s.sid === alice.sid && s.active));
    const carol = await join("carol", "late-listener");
    const told = await carol.signal.next("speakersChanged", (c) => c.speakers.some((s) => s.sid === alice.sid && s.active));
    assert.ok((told.speakers.find((s) => s.sid === alice.sid)?.level ?? 0) > 0.05);
  });
});

describe("leaving with media", () => {
  it("takes a departed participant's tracks out of the others' subscriber connections", async () => {
    const alice = await join("alice", "depart");
    const bob = await join("bob", "depart");
    const mic = await alice.publishAudio();
    await bob.signal.next("offer", (o) => mediaSections(o.sdp).some((s) => s.trackId === mic.info.sid));
    bob.signal.clear();
    alice.leave();
    await bob.signal.next("update", (u) =>
      u.participants.some((p) => p.identity === "alice" && p.state === ParticipantInfo_State.DISCONNECTED && p.tracks.length === 0),
    );
    const offer = await bob.signal.next("offer");
    const section = mediaSections(offer.sdp).find((s) => s.kind === "audio");
    assert.equal(section?.direction, "inactive");
  });
});
