import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { describe, it } from "node:test";
import { resolveSettings } from "../src/settings.js";
import { TestClient } from "../src/testing/client.js";

describe("settings", () => {
  it("listen on 127.0.0.1:3000 with test controls off unless told otherwise", () => {
    const s = resolveSettings({}, {});
    assert.deepEqual([s.host, s.port, s.testControls, s.registrationMode], ["127.0.0.1", 3000, false, "open"]);
    assert.equal(s.stateDir, null, "the state stays in memory unless a folder is named");
    assert.deepEqual(s.room, { url: "ws://127.0.0.1:7880", apiKey: "devkey", apiSecret: "secret", tokenTtlSeconds: 21600 });
  });

  it("take the room server and limits from the environment, options winning", () => {
    const env = {
      TESSARIN_ROOM_URL: "wss://rooms.test:7443",
      TESSARIN_ROOM_API_KEY: "k1",
      TESSARIN_ROOM_API_SECRET: "s1",
      TESSARIN_CALLS_ENABLED: "0",
      TESSARIN_ACCESS_TOKEN_TTL: "60",
    };
    const s = resolveSettings({ room: { apiKey: "k2" } }, env);
    assert.deepEqual([s.room.url, s.room.apiKey, s.room.apiSecret], ["wss://rooms.test:7443", "k2", "s1"]);
    assert.equal(s.featureFlags.calls_enabled, false);
    assert.equal(s.accessTokenTtlSeconds, 60);
    assert.throws(() => resolveSettings({}, { TESSARIN_ROOM_URL: "not a url" }), /absolute URL/);
    assert.throws(() => resolveSettings({}, { TESSARIN_REGISTRATION_MODE: "maybe" }), /open, invite or closed/);
  });
});

describe("command line", () => {
  it("prints its base URL, serves, and stops on SIGTERM", async () => {
    const child = spawn(process.execPath, ["--import", "tsx", "src/main.ts", "--port", "0"], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    let out = "";
    const baseUrl = await new Promise<string>((resolve, reject) => {
      child.stdout.on("data", (chunk: Buffer) => {
        out += chunk.toString();
        const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
        if (m?.[1]) resolve(m[1]);
      });
      child.once("exit", (code) => {
        reject(new Error(`exited early with ${String(code)}: ${out}`));
      });
    });
    const client = new TestClient(baseUrl);
    await client.register(`cli${Date.now().toString(36)}`);
    assert.equal((await client.request("POST", "/__test/reset", undefined, null)).status, 404);
    child.kill("SIGTERM");
    const [code] = (await once(child, "exit")) as [number | null];
    assert.equal(code, 0);
  });
});
