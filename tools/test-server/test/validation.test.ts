import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { AddMemberRequest, CreateConversationRequest, MediaUpload, ProfileUpdate } from "../src/requests.js";
import { ValidationError, base64Text, groupEpoch, parse, timestamp, username, type Check } from "../src/validation.js";

function passes(check: Check<unknown>, value: unknown): boolean {
  try {
    parse(check, value);
    return true;
  } catch (e) {
    if (e instanceof ValidationError) return false;
    throw e;
  }
}

function messages(check: Check<unknown>, value: unknown): string[] {
  try {
    parse(check, value);
    return [];
  } catch (e) {
    if (!(e instanceof ValidationError)) throw e;
    return e.issues.map((i) => `${i.path}: ${i.message}`);
  }
}

describe("value rules", () => {
  const cases: [string, Check<unknown>, unknown, boolean][] = [
    ["base64 padded", base64Text, "abc=", true],
    ["base64 url-safe letters", base64Text, "a-_b", true],
    ["base64 padding inside", base64Text, "ab=c", false],
    ["base64 three pads", base64Text, "abc===", false],
    ["base64 empty", base64Text, "", false],
    ["username of letters, digits, - and _", username, "a1-_b", true],
    ["username starting with _", username, "_abc", false],
    ["username of two characters", username, "ab", false],
    ["username of 33 characters", username, "a".repeat(33), false],
    ["timestamp with fraction and offset on a leap day", timestamp, "2024-02-29T10:00:00.123+01:00", true],
    ["timestamp without seconds", timestamp, "2024-02-29T10:00Z", true],
    ["timestamp on a day that does not exist", timestamp, "2023-02-29T10:00Z", false],
    ["timestamp at hour 24", timestamp, "2024-01-01T24:00Z", false],
    ["timestamp without a zone", timestamp, "2024-01-01T10:00:00", false],
    ["group epoch 0", groupEpoch, 0, false],
    ["group epoch 1", groupEpoch, 1, true],
    ["group epoch 2^53-1", groupEpoch, Number.MAX_SAFE_INTEGER, true],
  ];
  for (const [name, check, value, ok] of cases) {
    it(`${name}: ${ok ? "passes" : "refused"}`, () => {
      assert.equal(passes(check, value), ok);
    });
  }
});

describe("request records", () => {
  it("a profile update needs at least one field", () => {
    assert.deepEqual(messages(ProfileUpdate, {}), [": at least one field required"]);
    assert.ok(passes(ProfileUpdate, { avatarBlobId: null }));
  });

  it("a member addition holds exactly one of userId and username", () => {
    const id = "0b7e2a6c-1d0f-4c3e-9a51-7c5e0d1f2a3b";
    assert.deepEqual(messages(AddMemberRequest, { userId: id, username: "bob" }), [
      "userId: Provide exactly one of userId or username",
    ]);
    assert.deepEqual(messages(AddMemberRequest, {}), ["username: Provide exactly one of userId or username"]);
    assert.deepEqual(parse(AddMemberRequest, { username: "bob" }), { username: "bob" });
  });

  it("media uploads carry a conversation for messages and none for avatars", () => {
    const id = "0b7e2a6c-1d0f-4c3e-9a51-7c5e0d1f2a3b";
    assert.deepEqual(messages(MediaUpload, { purpose: "message", mime: "image/png", data: "AA==" }), [
      "conversationId: conversationId is required when purpose=message",
    ]);
    assert.deepEqual(messages(MediaUpload, { purpose: "avatar", conversationId: id, mime: "image/png", data: "AA==" }), [
      "conversationId: conversationId must be null when purpose=avatar",
    ]);
    assert.ok(passes(MediaUpload, { purpose: "avatar", conversationId: null, mime: "image/png", data: "AA==" }));
  });

  it("a group creation with 51 members or an empty title is refused, and unknown keys always are", () => {
    const ids = Array.from({ length: 51 }, (_, i) => `0b7e2a6c-1d0f-4c3e-9a51-${String(i).padStart(12, "0")}`);
    assert.equal(passes(CreateConversationRequest, { type: "group", title: "x", memberUserIds: ids }), false);
    assert.equal(passes(CreateConversationRequest, { type: "group", title: "", memberUserIds: ids.slice(0, 1) }), false);
    assert.equal(
      passes(CreateConversationRequest, { type: "group", title: "x", memberUserIds: ids.slice(0, 50) }),
      true,
    );
    assert.deepEqual(messages(CreateConversationRequest, { type: "direct", peerUserId: ids[0], extra: 1 }), [
      "extra: unrecognized key",
    ]);
  });
});
