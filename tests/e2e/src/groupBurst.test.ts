// A burst into an open group window: Alice is a real program (own HOME, data folder and keyring)
// against the real test server; four members are played from the test side through the headless
// harness, so their keys and lines are real wire messages. With the group open in her window,
// every member sends 25 lines at once, and the server delivers some of them twice: her window
// shows each line exactly once and each member's lines in their order, and so does her stored
// history after a restart.
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { createGroup, openGroup } from './groups/groupFlows';
import { ScriptedMember } from './groups/scriptedMember';
import { acceptContactRequest, type Account, includesAll, register, waitForBodies, waitForBuddyList } from './messenger/flows';
import type { Messenger } from './messenger/instance';
import { alice } from './messenger/people';
import { Rig, useRig } from './messenger/rig';
import { pageInvoke } from './messenger/screen';
import type { MessengerServer } from './messenger/testServer';

const GROUP = 'Burst';
const LINES = 25;

const rig = new Rig('group-burst');
let server: MessengerServer;
let app: Messenger;
const members: ScriptedMember[] = [];

const lineOf = (member: number, line: number) => `member ${String(member)} line ${String(line).padStart(2, '0')}`;

/** Each burst line shown once, and each member's lines in the order they were sent. */
function expectOnceInOrder(bodies: readonly string[]): void {
  for (const [m] of members.entries()) {
    const sent = Array.from({ length: LINES }, (_, i) => lineOf(m + 1, i));
    expect(bodies.filter((body) => body.startsWith(`member ${String(m + 1)} line `)), `member ${String(m + 1)}`).toEqual(sent);
  }
}

useRig(
  rig,
  async () => {
    server = await rig.startServer();
    [app] = await rig.startInstallations(['alice', 'alice']);
  },
  { setUpMs: 180_000, beforeEnd: () => Promise.all(members.map((member) => member.stop().catch(() => undefined))), endMs: 120_000 },
);

describe('a burst of group lines into an open window', { timeout: 400_000 }, () => {
  it('shows each line once and each member in order, also under duplicate delivery and after a restart', async () => {
    await register(app.page, server.baseUrl, alice);
    const accounts: Account[] = [];
    for (let i = 1; i <= 4; i++) {
      const member = new ScriptedMember(`member${String(i)}`, server.baseUrl, join(rig.root, `member${String(i)}`));
      members.push(member);
      await member.register(`Member ${String(i)}`);
      await member.requestContact(alice.username);
      await acceptContactRequest(app.page);
      accounts.push({ username: member.username, displayName: `Member ${String(i)}`, password: '' });
    }
    const aliceId = await members[0]?.userIdOf(alice.username) ?? '';
    await createGroup(app.page, GROUP, accounts);
    await app.page.waitForText(`Group “${GROUP}” created`, 60_000);
    const groupId = (await pageInvoke<string[]>(app.page, 'crypto_group_list_local_ids', {}))[0] ?? '';
    expect(groupId).not.toBe('');
    const { groupEpoch } = await pageInvoke<{ groupEpoch: number }>(app.page, 'crypto_group_get_state', { conversationId: groupId });
    for (const member of members) await member.sendDistribution(groupId, aliceId, { epoch: String(groupEpoch) });
    await openGroup(app.page, GROUP);
    const hellos = members.map((_, m) => `hello from member ${String(m + 1)}`);
    for (const [m, member] of members.entries()) await member.sendGroupText(groupId, hellos[m] ?? '');
    await waitForBodies(app.page, includesAll(hellos), 'Alice to read every member', 60_000);

    // sealed beforehand, sent all at once; the server pushes the first 30 of them twice
    const sealed = await Promise.all(
      members.map(async (member, m) => {
        const lines = [];
        for (let i = 0; i < LINES; i++) lines.push(await member.sealGroupText(groupId, lineOf(m + 1, i)));
        return lines;
      }),
    );
    await server.faults({ duplicateDeliveries: 30 });
    await Promise.all(members.map((member, m) => Promise.all((sealed[m] ?? []).map((one) => member.sendGroupSealed(groupId, one)))));
    const all = members.flatMap((_, m) => Array.from({ length: LINES }, (_, i) => lineOf(m + 1, i)));
    const shown = await waitForBodies(app.page, includesAll(all), 'Alice to show the whole burst', 90_000);
    await server.resetFaults();
    expectOnceInOrder(shown);
    // nothing more comes of the doubled deliveries
    await new Promise((resolve) => setTimeout(resolve, 2_000));
    expectOnceInOrder(await app.page.messageBodies());

    const page = await app.restart();
    await waitForBuddyList(page);
    await openGroup(page, GROUP);
    expectOnceInOrder(await waitForBodies(page, includesAll(all), 'Alice to show the burst again after a restart', 60_000));
  });
});
