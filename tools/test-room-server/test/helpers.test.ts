// Settings and session-description helpers.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { keepInactiveSections, mediaSections, sendsMedia } from "../src/sdp_sections.js";
import { readSettings } from "../src/settings.js";

const secret = "s".repeat(32);

describe("settings", () => {
  it("reads flags over the environment", () => {
    const read = readSettings(["--port", "0", "--test-control", "--ice-host", "127.0.0.1"], { ROOM_API_KEY: "k", ROOM_API_SECRET: secret });
    assert.ok(read.ok);
    assert.equal(read.settings.port, 0);
    assert.equal(read.settings.host, "127.0.0.1");
    assert.equal(read.settings.testControl, true);
    assert.deepEqual(read.settings.iceHostAddresses, ["127.0.0.1"]);
  });

  const refused: { what: string; argv: string[]; env: Record<string, string>; error: RegExp }[] = [
    { what: "no key pair", argv: [], env: {}, error: /API key and secret are required/ },
    { what: "a short secret", argv: ["--api-key", "k", "--api-secret", "short"], env: {}, error: /at least 32/ },
    { what: "a port out of range", argv: ["--port", "70000"], env: { ROOM_API_KEY: "k", ROOM_API_SECRET: secret }, error: /--port/ },
    { what: "a flag without its value", argv: ["--host"], env: { ROOM_API_KEY: "k", ROOM_API_SECRET: secret }, error: /--host needs/ },
    { what: "an unknown flag", argv: ["--bogus"], env: { ROOM_API_KEY: "k", ROOM_API_SECRET: secret }, error: /unknown argument --bogus/ },
  ];
  for (const { what, argv, env, error } of refused) {
    it(`refuses ${what}`, () => {
      const read = readSettings(argv, env);
      assert.ok(!read.ok);
      assert.match(read.error, error);
    });
  }
});

const sdp = [
  "v=0",
  "m=audio 9 UDP/TLS/RTP/SAVPF 111",
  "a=mid:0",
  "a=sendonly",
  "a=msid:stream-1 cid-1",
  "m=audio 0 UDP/TLS/RTP/SAVPF 111",
  "a=mid:1",
  "a=inactive",
  "m=video 0 UDP/TLS/RTP/SAVPF 96",
  "a=mid:2",
  "a=recvonly",
  "m=application 9 UDP/DTLS/SCTP webrtc-datachannel",
  "a=mid:3",
  "",
].join("\r\n");

describe("session descriptions", () => {
  it("reads each section's mid, direction and msid", () => {
    const sections = mediaSections(sdp);
    assert.deepEqual(
      sections.map((s) => [s.kind, s.mid, s.direction, s.trackId, s.rejected, sendsMedia(s)]),
      [
        ["audio", "0", "sendonly", "cid-1", false, true],
        ["audio", "1", "inactive", "", true, false],
        ["video", "2", "recvonly", "", true, false],
        ["application", "3", "sendrecv", "", false, true],
      ],
    );
    assert.equal(sections[0]?.streamId, "stream-1");
  });

  it("turns inactive port-0 sections into negotiated inactive ones and leaves the rest", () => {
    const fixed = keepInactiveSections(sdp);
    assert.deepEqual(
      mediaSections(fixed).map((s) => s.rejected),
      [false, false, true, false],
    );
    assert.equal(fixed.replace("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1", "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:1"), sdp);
  });
});
