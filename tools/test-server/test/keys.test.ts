import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { KeyBundleUploadResult, PeerBundleResponse, assertError, read } from "./contract.js";
import { account, useServer } from "./fixture.js";

describe("key bundles", () => {
  const { server } = useServer();

  it("hands each one-time prekey out once, oldest first, then a bundle without one", async () => {
    const owner = await account(server(), "keys");
    const peer = await account(server(), "peer");
    const up = await owner.uploadBundle([5, 3]);
    assert.deepEqual(read(KeyBundleUploadResult, up.body), { ok: true, unusedOneTimePreKeyCount: 2, maxOneTimePreKeyId: 5 });
    const handedOut: (number | undefined)[] = [];
    for (let i = 0; i < 3; i++) {
      const reply = await peer.request("GET", `/v1/keys/bundle/${owner.userId}`);
      assert.equal(reply.status, 200);
      const bundle = read(PeerBundleResponse, reply.body);
      assert.equal(bundle.deviceId, owner.deviceId);
      handedOut.push(bundle.bundle.oneTimePreKey?.keyId);
    }
    assert.deepEqual(handedOut, [3, 5, undefined]);
  });

  it("ignores key ids seen before, also handed-out ones; the max is the highest id ever seen", async () => {
    const owner = await account(server(), "dedup");
    const peer = await account(server(), "peer");
    await owner.uploadBundle([1, 2]);
    await peer.request("GET", `/v1/keys/bundle/${owner.userId}`); // takes key 1
    const again = read(KeyBundleUploadResult, (await owner.uploadBundle([1, 2, 3])).body);
    assert.deepEqual(again, { ok: true, unusedOneTimePreKeyCount: 2, maxOneTimePreKeyId: 3 });
    const lower = read(KeyBundleUploadResult, (await owner.uploadBundle([0])).body);
    assert.equal(lower.maxOneTimePreKeyId, 3);
    const next = read(PeerBundleResponse, (await peer.request("GET", `/v1/keys/bundle/${owner.userId}`)).body);
    assert.equal(next.bundle.oneTimePreKey?.keyId, 0);
  });

  it("a new identity key replaces the whole bundle", async () => {
    const owner = await account(server(), "ident");
    await owner.uploadBundle([10, 11, 12]);
    const replaced = read(KeyBundleUploadResult, (await owner.uploadBundle([1], "bmV3aWRlbnRpdHk=")).body);
    assert.deepEqual(replaced, { ok: true, unusedOneTimePreKeyCount: 1, maxOneTimePreKeyId: 1 });
    const bundle = read(PeerBundleResponse, (await owner.request("GET", `/v1/keys/bundle/${owner.userId}`)).body);
    assert.equal(bundle.bundle.identityKey, "bmV3aWRlbnRpdHk=");
    assert.equal(bundle.bundle.oneTimePreKey?.keyId, 1);
  });

  it("answers the active device, and not_found before a bundle exists or for unknown users", async () => {
    const owner = await account(server(), "active");
    const path = `/v1/keys/active-device/${owner.userId}`;
    assertError(await owner.request("GET", path), 404, "not_found");
    assertError(await owner.request("GET", `/v1/keys/bundle/${owner.userId}`), 404, "not_found");
    await owner.uploadBundle([1]);
    const reply = await owner.request("GET", path);
    assert.deepEqual(reply.body, { userId: owner.userId, deviceId: owner.deviceId, registrationId: 7 });
    assertError(await owner.request("GET", "/v1/keys/active-device/0b7e2a6c-1d0f-4c3e-9a51-7c5e0d1f2a3b"), 404, "not_found");
    assertError(await owner.request("GET", "/v1/keys/active-device/not-a-uuid"), 400, "validation_error");
  });

  it("refuses uploads outside the record", async () => {
    const owner = await account(server(), "badup");
    const good = {
      identityKey: "aWQ=",
      registrationId: 1,
      signedPreKey: { keyId: 1, publicKey: "cGs=", signature: "c2ln" },
      oneTimePreKeys: [{ keyId: 1, publicKey: "cGs=" }],
    };
    const bad: unknown[] = [
      { ...good, oneTimePreKeys: [] },
      { ...good, oneTimePreKeys: Array.from({ length: 101 }, (_, i) => ({ keyId: i, publicKey: "cGs=" })) },
      { ...good, identityKey: "not base64!" },
      { ...good, signedPreKey: { ...good.signedPreKey, extra: 1 } },
      { ...good, registrationId: -1 },
    ];
    for (const body of bad) assertError(await owner.request("PUT", "/v1/keys/bundle", body), 400, "validation_error");
  });
});
