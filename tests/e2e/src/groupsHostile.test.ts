// Hostile group members against real messengers: Alice and Bob are real programs (own HOME,
// data folder and keyring each) against the real test server; Mallory is played from the test
// side with the native engine through the headless harness, so she can send what the page
// never would. Cases, in order on one server:
//   - Mallory, a contact but no member, sends sender keys naming the group with epochs 2^63
//     and 2^53: nothing changes for the members;
//   - Mallory, added but not yet confirmed by Bob, sends Bob a sender key and a group line:
//     Bob installs nothing and sends her no key until he confirms her;
//   - Mallory leaves while Bob is offline: Bob un-accepts her when he returns, and when she is
//     added again she waits for his confirmation afresh and gets no key from him;
//   - a hostile server tells Bob alone that Alice left a group of the two (and Mallory came):
//     nothing is lost unseen, and a sync that never ends is asked only a few times.
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { isElementRef } from './webdriver';
import { befriend, createGroup, openGroup } from './groups/groupFlows';
import { ScriptedMember } from './groups/scriptedMember';
import {
  acceptContactRequest,
  type Account,
  includesAll,
  openChat,
  register,
  sendLine,
  waitForBodies,
  waitForBuddyList,
} from './messenger/flows';
import type { Messenger } from './messenger/instance';
import { pageInvoke, type Screen } from './messenger/screen';
import { alice, bob } from './messenger/people';
import { Rig, useRig } from './messenger/rig';
import type { MessengerServer } from './messenger/testServer';

const mallory: Account = { username: 'mallory', displayName: 'Mallory Mole', password: '' };
const GROUP = 'Crew';
const EPOCH_2_63 = '9223372036854775808';
const EPOCH_2_53 = '9007199254740992';
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

interface GroupState {
  groupEpoch: number;
  acceptedMemberIds: string[];
}

const rig = new Rig('groups-hostile');
let server: MessengerServer;
let apps: Record<'alice' | 'bob', Messenger>;
let attacker: ScriptedMember | null = null;
let groupId = '';
const ids = { alice: '', bob: '' };

const stateOf = (page: Screen, conversationId: string) =>
  pageInvoke<GroupState & { remoteSenderIds: string[] }>(page, 'crypto_group_get_state', { conversationId });
const groupState = (page: Screen) => stateOf(page, groupId);

async function waitForState(
  page: Screen,
  what: string,
  check: (state: GroupState & { remoteSenderIds: string[] }) => boolean,
  timeoutMs = 60_000,
  conversationId = groupId,
): Promise<GroupState> {
  let last = null as (GroupState & { remoteSenderIds: string[] }) | null;
  await page.waitUntil(
    what,
    async () => {
      last = await stateOf(page, conversationId).catch(() => null);
      return last !== null && check(last);
    },
    timeoutMs,
  ).catch((error: unknown) => {
    throw new Error(`${String(error)}; last state: ${JSON.stringify(last)}`);
  });
  return last ?? { groupEpoch: 0, acceptedMemberIds: [] };
}

/** Bob's sender-key distributions for the group in Mallory's inbox. */
async function keysFromBob(): Promise<number> {
  if (!attacker) throw new Error('no scripted member');
  return (await attacker.distributionsFrom(ids.bob)).filter((d) => d.payload.conversationId === groupId).length;
}

/** Mallory tries Bob's newest group line in her inbox with what keys she holds. */
async function malloryOpensBobsLatest(): Promise<{ status: string; plaintext?: string | null }> {
  if (!attacker) throw new Error('no scripted member');
  const lines = (await attacker.inbox()).filter(
    (e) => e.senderId === ids.bob && e.contentType === 'signal_sender_key' && e.conversationId === groupId,
  );
  const latest = lines.at(-1);
  if (!latest) throw new Error('no group line from Bob reached Mallory');
  return attacker.native('crypto_group_decrypt', {
    request: { conversationId: groupId, senderUserId: ids.bob, ciphertextB64: latest.ciphertext, groupEpoch: latest.groupEpoch },
  });
}

/** Bob sends a group line through his window and it reaches Mallory's inbox. */
async function bobSendsToMallory(page: Screen, line: string): Promise<void> {
  const count = async () =>
    (await attacker?.inbox() ?? []).filter((e) => e.senderId === ids.bob && e.contentType === 'signal_sender_key').length;
  const before = await count();
  await sendLine(page, line);
  for (let i = 0; i < 200; i++) {
    if ((await count()) > before) return;
    await sleep(150);
  }
  throw new Error(`Bob's group line "${line}" did not reach Mallory's inbox within 30 s`);
}

/** Alice and Bob still read each other in the group. */
async function membersReadEachOther(tag: string): Promise<void> {
  const fromAlice = `Alice ${tag}`;
  const fromBob = `Bob ${tag}`;
  await sendLine(apps.alice.page, fromAlice);
  await waitForBodies(apps.bob.page, includesAll([fromAlice]), `Bob to read Alice (${tag})`, 60_000);
  await sendLine(apps.bob.page, fromBob);
  await waitForBodies(apps.alice.page, includesAll([fromBob]), `Alice to read Bob (${tag})`, 60_000);
}

/** Adds a member through the group's "Add member" bar (its own "Add" button, not the buddy list's). */
async function addMember(page: Screen, username: string): Promise<void> {
  await page.fill('Add member', username);
  const button = await page.session.execute<unknown>(
    `const input = document.querySelector('input[aria-label="Add member"]');
     return input && input.form ? Array.from(input.form.querySelectorAll('button[type=submit]')).find((b) => b.textContent === 'Add') : null;`,
  );
  if (!isElementRef(button)) throw new Error('no "Add" button beside "Add member"');
  await page.session.elementClick(button);
  await page.waitUntil('the member to be added', async () => (await page.session.execute<string>(
    `return document.querySelector('input[aria-label="Add member"]').value;`)) === '', 30_000);
}

/** The text of the dialogs on screen. */
const dialogText = (page: Screen) =>
  page.session.execute<string>(`return Array.from(document.querySelectorAll('[role=dialog]')).map((d) => d.textContent).join(' ');`);

async function expectNoRecoveryBanner(page: Screen): Promise<void> {
  expect(await page.hasText('Group crypto needs recovery:')).toBe(false);
}

useRig(
  rig,
  async () => {
    server = await rig.startServer();
    const [aliceApp, bobApp] = await rig.startInstallations(['alice', 'alice'], ['bob', 'bob']);
    apps = { alice: aliceApp, bob: bobApp };
  },
  { setUpMs: 180_000, beforeEnd: async () => attacker?.stop().catch(() => undefined), endMs: 120_000 },
);

describe('hostile group members', { timeout: 300_000 }, () => {
  it('a contact who is no member sends sender keys naming the group with huge epochs: nothing changes', async () => {
    await Promise.all([register(apps.alice.page, server.baseUrl, alice), register(apps.bob.page, server.baseUrl, bob)]);
    await befriend(apps.alice.page, apps.bob.page, bob);
    attacker = new ScriptedMember(mallory.username, server.baseUrl, join(rig.root, 'mallory'));
    await attacker.register(mallory.displayName);
    for (const app of [apps.alice, apps.bob]) {
      await attacker.requestContact(app.name);
      await acceptContactRequest(app.page);
    }
    ids.alice = await attacker.userIdOf(alice.username);
    ids.bob = await attacker.userIdOf(bob.username);

    await createGroup(apps.alice.page, GROUP, [bob]);
    await apps.alice.page.waitForText(`Group “${GROUP}” created`);
    await openGroup(apps.bob.page, GROUP);
    groupId = (await pageInvoke<string[]>(apps.alice.page, 'crypto_group_list_local_ids', {}))[0] ?? '';
    expect(groupId).not.toBe('');
    await membersReadEachOther('before the forged keys');
    const before = { alice: await groupState(apps.alice.page), bob: await groupState(apps.bob.page) };

    // The server lets her write only in her direct conversations: the keys travel there,
    // naming the group. Then a plain line, which shows each member handled what came before.
    for (const [name, peer] of [['alice', ids.alice], ['bob', ids.bob]] as const) {
      const direct = await attacker.directConversationWith(peer);
      await attacker.sendDistribution(groupId, peer, { epoch: EPOCH_2_63, viaConversation: direct });
      await attacker.sendDistribution(groupId, peer, { epoch: EPOCH_2_53, viaConversation: direct });
      await attacker.sendText(direct, peer, `Mallory after the forged keys to ${name}`);
    }
    for (const [name, app] of Object.entries(apps)) {
      await openChat(app.page, mallory);
      await waitForBodies(app.page, includesAll([`Mallory after the forged keys to ${name}`]), `${name} to read Mallory's plain line`, 60_000);
      await openGroup(app.page, GROUP);
    }
    expect(await groupState(apps.alice.page)).toMatchObject(before.alice);
    expect(await groupState(apps.bob.page)).toMatchObject(before.bob);
    await membersReadEachOther('after the forged keys');
    for (const app of Object.values(apps)) await expectNoRecoveryBanner(app.page);
  });

  it('a member not yet confirmed gets no sender key and has none installed until confirmed', async () => {
    if (!attacker) throw new Error('the first case did not set up Mallory');
    await addMember(apps.alice.page, mallory.username);
    await apps.bob.page.waitFor('dialog', 'Accept new group member?', 60_000);
    await apps.bob.page.click('button', 'Not now');
    const bobBefore = await groupState(apps.bob.page);
    expect(bobBefore.acceptedMemberIds).not.toContain(attacker.userId);

    await attacker.sendDistribution(groupId, ids.bob, { epoch: '1' });
    await attacker.sendGroupText(groupId, 'Mallory while pending');
    await attacker.sendText(await attacker.directConversationWith(ids.bob), ids.bob, 'Mallory pending, plain line');
    await openChat(apps.bob.page, mallory);
    await waitForBodies(apps.bob.page, includesAll(['Mallory pending, plain line']), "Bob to read Mallory's plain line", 60_000);
    await openGroup(apps.bob.page, GROUP);
    await bobSendsToMallory(apps.bob.page, 'Bob while Mallory is pending');
    expect((await groupState(apps.bob.page)).acceptedMemberIds).not.toContain(attacker.userId);
    expect(await apps.bob.page.messageBodies()).not.toContain('Mallory while pending');
    expect(await keysFromBob()).toBe(0);
    expect((await malloryOpensBobsLatest()).status).not.toBe('ok');

    // Bob confirms her: his key goes to her, and she reads what he sends next.
    await apps.bob.page.click('button', /^Review pending/);
    await apps.bob.page.waitFor('dialog', 'Accept new group member?');
    await apps.bob.page.click('button', 'Accept member');
    await waitForState(apps.bob.page, 'Bob to accept Mallory', (s) => s.acceptedMemberIds.includes(attacker?.userId ?? '?'));
    let keys = 0;
    for (let i = 0; i < 200 && keys === 0; i++) {
      keys = await keysFromBob();
      if (keys === 0) await sleep(150);
    }
    expect(keys, "Bob's key to reach Mallory once confirmed").toBeGreaterThan(0);
    await attacker.installDistributionsFrom(ids.bob, groupId);
    await sendLine(apps.bob.page, 'Bob after confirming Mallory');
    let opened: { status: string; plaintext?: string | null } = { status: 'none' };
    for (let i = 0; i < 100; i++) {
      opened = await malloryOpensBobsLatest().catch(() => ({ status: 'none' }));
      if (opened.status === 'ok' && (opened.plaintext ?? '').includes('Bob after confirming Mallory')) break;
      await sleep(150);
    }
    expect(opened.status).toBe('ok');
    expect(opened.plaintext).toContain('Bob after confirming Mallory');
  });

  it('a member removed while another is offline is un-accepted when that one returns and gets no later key', async () => {
    if (!attacker) throw new Error('the first case did not set up Mallory');
    const bobBefore = await groupState(apps.bob.page);
    expect(bobBefore.acceptedMemberIds).toContain(attacker.userId);
    await apps.bob.stop();
    await attacker.api('DELETE', `/v1/conversations/${groupId}/members/${attacker.userId}`);
    await sendLine(apps.alice.page, 'Alice after Mallory left');
    const page = await apps.bob.start();
    await waitForBuddyList(page);
    const after = await waitForState(page, 'Bob to un-accept Mallory after his return', (s) => !s.acceptedMemberIds.includes(attacker?.userId ?? '?'));
    expect(after.groupEpoch).toBeGreaterThan(bobBefore.groupEpoch);
    await openGroup(page, GROUP);
    const keysBefore = await keysFromBob();

    // Added again, she waits for Bob's confirmation afresh: no key of his reaches her.
    await addMember(apps.alice.page, mallory.username);
    await page.waitFor('dialog', 'Accept new group member?', 60_000);
    await page.click('button', 'Not now');
    await bobSendsToMallory(page, 'Bob while Mallory waits again');
    expect((await groupState(page)).acceptedMemberIds).not.toContain(attacker.userId);
    expect(await keysFromBob()).toBe(keysBefore);
    expect((await malloryOpensBobsLatest()).status).not.toBe('ok');
    await expectNoRecoveryBanner(page);
  });

  // At the group's creation Alice and Bob each sent the other a first key over a new pairwise
  // session at the same time: they still hold one session between them, so the keys of every
  // later epoch reach the other and their lines stay readable.
  it('Alice and Bob read each other after the epochs changed', { timeout: 120_000 }, async () => {
    await sendLine(apps.alice.page, 'Alice at the end');
    await waitForBodies(apps.bob.page, includesAll(['Alice at the end']), 'Bob to read Alice at the end', 30_000);
    await sendLine(apps.bob.page, 'Bob at the end');
    await waitForBodies(apps.alice.page, includesAll(['Bob at the end']), 'Alice to read Bob at the end', 30_000);
  });

  // The server tells Bob alone that Alice left the group "Pair" and Mallory joined, while it
  // still lists Alice. Bob un-accepts Alice and says so; her next line is held until the
  // server's list is read again (it holds her: she waits for his confirmation) and, sealed at an
  // epoch Bob's state has left, shows as undecryptable with its reason, also after his restart.
  // Bob's reply, sealed at his new epoch that never reaches Alice, shows at Alice the same way
  // instead of waiting for ever. Confirming Alice brings the two together again.
  it('a member list pushed to one member alone cuts nobody out unseen', { timeout: 400_000 }, async () => {
    const PAIR = 'Pair';
    const undecryptableEpoch = (bodies: string[]) => bodies.some((body) => body.startsWith('[undecryptable — group epoch mismatch'));
    await createGroup(apps.alice.page, PAIR, [bob]);
    await apps.alice.page.waitForText(`Group “${PAIR}” created`);
    await openGroup(apps.alice.page, PAIR);
    await openGroup(apps.bob.page, PAIR);
    const pairId = (await pageInvoke<string[]>(apps.alice.page, 'crypto_group_list_local_ids', {})).find((id) => id !== groupId) ?? '';
    expect(pairId).not.toBe('');
    await membersReadEachOther('in the pair');
    const bobBefore = await stateOf(apps.bob.page, pairId);

    await server.pushMembership({ to: bob.username, conversationId: pairId, members: [bob.username, mallory.username], addedBy: alice.username });
    await apps.bob.page.waitForText(`Roster updated · 2 members · ${alice.displayName} left`, 30_000);
    await waitForState(
      apps.bob.page,
      'Bob to un-accept Alice',
      (s) => !s.acceptedMemberIds.includes(ids.alice) && s.groupEpoch > bobBefore.groupEpoch,
      60_000,
      pairId,
    );
    // Mallory, a newcomer by that list, waits for confirmation
    await apps.bob.page.waitFor('dialog', 'Accept new group member?', 60_000);
    await apps.bob.page.click('button', 'Not now');
    await apps.bob.page.waitUntil('the confirmation to close', async () => !(await apps.bob.page.has('dialog', 'Accept new group member?').catch(() => true)));

    await sendLine(apps.alice.page, 'Alice after the forged list');
    await apps.bob.page.waitFor('dialog', 'Accept new group member?', 60_000);
    expect(await dialogText(apps.bob.page)).toContain(`added ${alice.displayName} to ${PAIR}`);
    await apps.bob.page.click('button', 'Not now');
    await waitForBodies(apps.bob.page, undecryptableEpoch, "Bob to show Alice's line as undecryptable", 60_000);
    expect(await apps.bob.page.messageBodies()).not.toContain('Alice after the forged list');

    await sendLine(apps.bob.page, 'Bob after the forged list');
    await waitForBodies(apps.alice.page, undecryptableEpoch, "Alice to show Bob's reply as undecryptable", 60_000);

    // Bob restarts against a server that answers every sync with "more" and the same cursor:
    // he asks a few times with a growing wait (it was 480 to 800 times in 10 s)
    await apps.bob.stop();
    await server.faults({ stalledSync: true });
    const asked = (await server.stats()).syncRequests;
    const page = await apps.bob.start();
    await waitForBuddyList(page);
    await sleep(10_000);
    const stalled = (await server.stats()).syncRequests - asked;
    await server.resetFaults();
    expect(stalled).toBeGreaterThan(0);
    expect(stalled).toBeLessThanOrEqual(12);

    // after his restart Bob is asked again about Mallory in the first group, and about Alice here
    for (let shown = 0; shown < 3; shown++) {
      await page.waitFor('dialog', 'Accept new group member?', 60_000);
      if ((await dialogText(page)).includes(`added ${alice.displayName} to ${PAIR}`)) {
        await page.click('button', 'Accept member');
        break;
      }
      await page.click('button', 'Not now');
    }
    await page.waitUntil('the confirmations to close', async () => !(await page.has('dialog', 'Accept new group member?').catch(() => true)), 60_000);
    await openGroup(page, PAIR);
    await waitForBodies(page, undecryptableEpoch, "Bob to show Alice's line after his restart", 30_000);
    const bobAfter = await waitForState(page, 'Bob to accept Alice', (s) => s.acceptedMemberIds.includes(ids.alice), 60_000, pairId);
    await waitForState(apps.alice.page, "Alice to take Bob's new epoch", (s) => s.groupEpoch === bobAfter.groupEpoch, 60_000, pairId);
    await waitForState(page, "Bob to hold Alice's key of that epoch", (s) => s.remoteSenderIds.includes(ids.alice), 60_000, pairId);
    await membersReadEachOther('after Bob confirmed Alice');
  });
});
