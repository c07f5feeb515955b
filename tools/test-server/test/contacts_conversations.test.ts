import assert from "node:assert/strict";
import { describe, it } from "node:test";
import {
  Contact,
  ContactList,
  ContactRequest,
  Conversation,
  ConversationList,
  ConversationMember,
  assertError,
  read,
  readFrame,
} from "./contract.js";
import { account, friends, useServer } from "./fixture.js";
import { list, record, required, boolean } from "../src/validation.js";

const Acceptance = record({ contact: required(Contact), conversation: required(Conversation) });
const MemberChange = record({ conversation: required(Conversation), members: required(list(ConversationMember)) });
const MemberRemoval = record({
  conversation: required(Conversation),
  members: required(list(ConversationMember)),
  deleted: required(boolean),
});

describe("contacts", () => {
  const { server } = useServer();

  it("request, accept: both sides see each other as accepted with one shared direct conversation", async () => {
    const a = await account(server(), "alice");
    const b = await account(server(), "bob");
    const sa = await a.connect();
    const sb = await b.connect();

    const sent = await a.request("POST", "/v1/contacts/request", { username: b.username });
    assert.equal(sent.status, 201);
    const request = read(ContactRequest, sent.body);
    assert.deepEqual([request.fromUserId, request.toUserId], [a.userId, b.userId]);
    // Both buddy lists are told to reload.
    assert.equal(readFrame("profile.updated", await sa.next((f) => f.op === "profile.updated")).userId, b.userId);
    assert.equal(readFrame("profile.updated", await sb.next((f) => f.op === "profile.updated")).userId, a.userId);

    const outgoing = read(ContactList, (await a.request("GET", "/v1/contacts")).body).contacts;
    const incoming = read(ContactList, (await b.request("GET", "/v1/contacts")).body).contacts;
    assert.deepEqual(
      outgoing.map((c) => [c.userId, c.contactStatus, c.requestId]),
      [[b.userId, "pending_outgoing", request.id]],
    );
    assert.deepEqual(
      incoming.map((c) => [c.userId, c.contactStatus, c.requestId]),
      [[a.userId, "pending_incoming", request.id]],
    );

    assertError(await a.request("POST", `/v1/contacts/request/${request.id}/accept`), 403, "forbidden");
    const accepted = await b.request("POST", `/v1/contacts/request/${request.id}/accept`);
    assert.equal(accepted.status, 200);
    const acceptance = read(Acceptance, accepted.body);
    assert.deepEqual([acceptance.contact.userId, acceptance.contact.contactStatus], [a.userId, "accepted"]);
    assert.equal(acceptance.contact.conversationId, acceptance.conversation.id);
    await sa.next((f) => f.op === "profile.updated");
    await sb.next((f) => f.op === "profile.updated");

    const ofA = read(ContactList, (await a.request("GET", "/v1/contacts")).body).contacts;
    const ofB = read(ContactList, (await b.request("GET", "/v1/contacts")).body).contacts;
    const [friendOfA] = ofA;
    const [friendOfB] = ofB;
    assert.ok(friendOfA && friendOfB);
    assert.equal(friendOfA.contactStatus, "accepted");
    assert.equal(friendOfB.contactStatus, "accepted");
    const conversationId = friendOfA.conversationId;
    assert.ok(conversationId);
    assert.equal(friendOfB.conversationId, conversationId);
    for (const client of [a, b]) {
      const list = read(ConversationList, (await client.request("GET", "/v1/conversations")).body).conversations;
      assert.deepEqual(list.map((c) => [c.id, c.type]), [[conversationId, "direct"]]);
    }
    await sa.close();
    await sb.close();
  });

  it("refuses requests to unknown users, to oneself, and twice; rejection answers 204", async () => {
    const a = await account(server(), "alice");
    const b = await account(server(), "bob");
    assertError(await a.request("POST", "/v1/contacts/request", { username: "nobody-here" }), 404, "not_found");
    assertError(await a.request("POST", "/v1/contacts/request", { username: a.username }), 400, "validation_error");
    assertError(await a.request("POST", "/v1/contacts/request", { username: "x" }), 400, "validation_error");
    const sent = read(ContactRequest, (await a.request("POST", "/v1/contacts/request", { username: b.username })).body);
    assertError(await b.request("POST", "/v1/contacts/request", { username: a.username }), 409, "conflict");
    const rejected = await b.request("POST", `/v1/contacts/request/${sent.id}/reject`);
    assert.equal(rejected.status, 204);
    assert.deepEqual(read(ContactList, (await a.request("GET", "/v1/contacts")).body).contacts, []);
    assertError(await b.request("POST", `/v1/contacts/request/${sent.id}/accept`), 404, "not_found");
  });
});

describe("conversations", () => {
  const { server } = useServer();

  it("a group's creation, additions and removals reach the other members as membership.updated", async () => {
    const { a: owner, b: bob } = await friends(server());
    const carol = await account(server(), "carol");
    const sb = await bob.connect();
    const sc = await carol.connect();

    const created = await owner.request("POST", "/v1/conversations", {
      type: "group",
      title: "Team",
      memberUserIds: [bob.userId, owner.userId],
    });
    assert.equal(created.status, 201);
    const group = read(Conversation, created.body);
    assert.equal(group.title, "Team");
    assert.deepEqual(group.members?.map((m) => [m.userId, m.role]), [
      [owner.userId, "owner"],
      [bob.userId, "member"],
    ]);
    const joined = readFrame("membership.updated", await sb.next((f) => f.op === "membership.updated"));
    assert.equal(joined.conversationId, group.id);
    assert.equal(joined.addedBy, owner.userId);
    assert.equal(joined.members.length, 2);

    const added = await owner.request("POST", `/v1/conversations/${group.id}/members`, { username: carol.username });
    assert.equal(added.status, 200);
    assert.equal(read(MemberChange, added.body).members.length, 3);
    readFrame("membership.updated", await sb.next((f) => f.op === "membership.updated"));
    readFrame("membership.updated", await sc.next((f) => f.op === "membership.updated"));

    sc.send({ op: "typing.set", conversationId: group.id, isTyping: true });
    assert.deepEqual(await sb.next((f) => f.op === "typing"), {
      op: "typing",
      conversationId: group.id,
      userId: carol.userId,
      isTyping: true,
    });
    assertError(await owner.request("POST", `/v1/conversations/${group.id}/members`, { userId: carol.userId }), 409, "conflict");
    assertError(
      await owner.request("POST", `/v1/conversations/${group.id}/members`, { userId: carol.userId, username: carol.username }),
      400,
      "validation_error",
    );

    assertError(await bob.request("DELETE", `/v1/conversations/${group.id}/members/${carol.userId}`), 403, "forbidden");
    const removed = read(MemberRemoval, (await owner.request("DELETE", `/v1/conversations/${group.id}/members/${carol.userId}`)).body);
    assert.equal(removed.deleted, false);
    // The removed member learns it from a member list without itself.
    const gone = readFrame("membership.updated", await sc.next((f) => f.op === "membership.updated"));
    assert.ok(!gone.members.some((m) => m.userId === carol.userId));
    assertError(await carol.request("GET", `/v1/media/${group.id}`), 404, "not_found");

    const left = read(MemberRemoval, (await bob.request("DELETE", `/v1/conversations/${group.id}/members/${bob.userId}`)).body);
    assert.equal(left.deleted, false);
    const last = read(MemberRemoval, (await owner.request("DELETE", `/v1/conversations/${group.id}/members/${owner.userId}`)).body);
    assert.equal(last.deleted, true);
    assert.deepEqual(
      read(ConversationList, (await owner.request("GET", "/v1/conversations")).body).conversations.filter((c) => c.id === group.id),
      [],
    );
    await sb.close();
    await sc.close();
  });

  it("refuses direct conversations with non-contacts and bad creation requests", async () => {
    const a = await account(server(), "alice");
    const stranger = await account(server(), "eve");
    assertError(await a.request("POST", "/v1/conversations", { type: "direct", peerUserId: stranger.userId }), 403, "forbidden");
    assertError(await a.request("POST", "/v1/conversations", { type: "group", title: "", memberUserIds: [stranger.userId] }), 400, "validation_error");
    assertError(await a.request("POST", "/v1/conversations", { type: "channel" }), 400, "validation_error");
    assertError(
      await a.request("POST", "/v1/conversations", { type: "group", title: "x", memberUserIds: ["0b7e2a6c-1d0f-4c3e-9a51-7c5e0d1f2a3b"] }),
      404,
      "not_found",
    );
    assertError(await a.request("POST", "/v1/conversations/0b7e2a6c-1d0f-4c3e-9a51-7c5e0d1f2a3b/members", { userId: stranger.userId }), 404, "not_found");
  });
});
