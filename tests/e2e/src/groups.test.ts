// Three installations of the real messenger (own HOME, data folder and keyring each) under one X
// server, against one real test server, and a fourth for a while: a group of three, its lines
// both ways, a restart, a fourth member confirmed by each of the others, a member leaving while
// another is offline, the owner leaving and an unclean exit.
import { readFileSync } from 'node:fs';

import { describe, expect, it } from 'vitest';

import { acceptNewMember, addMember, befriend, createGroup, leaveGroup, openGroup, postponeNewMember } from './groups/groupFlows';
import { includesAll, register, screenshot, sendLine, waitForBodies, waitForBuddyList } from './messenger/flows';
import type { Messenger } from './messenger/instance';
import type { Screen } from './messenger/screen';
import { alice, bob, carol, dave } from './messenger/people';
import { Rig, useRig } from './messenger/rig';
import type { MessengerServer } from './messenger/testServer';

const GROUP = 'Crew';

const rig = new Rig('groups');
let server: MessengerServer;
let apps: Record<'alice' | 'bob' | 'carol', Messenger>;
// started for the scenarios that need a fourth member only
let daveApp: Messenger | null = null;

// a failed case leaves a picture of every window the rig made, Dave's too while he runs
useRig(
  rig,
  async () => {
    server = await rig.startServer();
    const [aliceApp, bobApp, carolApp] = await rig.startInstallations(['alice', 'alice'], ['bob', 'bob'], ['carol', 'carol']);
    apps = { alice: aliceApp, bob: bobApp, carol: carolApp };
  },
  { setUpMs: 180_000 },
);

describe('a group of three messengers', { timeout: 300_000 }, () => {
  it('creates a group of three friends; every member reads every other', async () => {
    await Promise.all([
      register(apps.alice.page, server.baseUrl, alice),
      register(apps.bob.page, server.baseUrl, bob),
      register(apps.carol.page, server.baseUrl, carol),
    ]);
    await befriend(apps.alice.page, apps.bob.page, bob);
    await befriend(apps.alice.page, apps.carol.page, carol);
    await befriend(apps.bob.page, apps.carol.page, carol);
    await createGroup(apps.alice.page, GROUP, [bob, carol]);
    await apps.alice.page.waitForText('Group “Crew” created');
    for (const app of [apps.bob, apps.carol]) await openGroup(app.page, GROUP);
    const lines = { alice: 'Hello crew, Alice here.', bob: 'Bob reporting in.', carol: 'Carol says hi.' };
    for (const [name, line] of Object.entries(lines) as ['alice' | 'bob' | 'carol', string][]) {
      await sendLine(apps[name].page, line);
      for (const [other, app] of Object.entries(apps)) {
        if (other !== name) await waitForBodies(app.page, includesAll([line]), `${other} to read ${name}`, 60_000);
      }
    }
    await screenshot(apps.carol.page, 'group-of-three');
  });

  it('a restart of one member keeps every group line and key, and it catches up by sync', async () => {
    await apps.carol.stop();
    await sendLine(apps.bob.page, 'While Carol was away');
    const page = await apps.carol.start();
    await waitForBuddyList(page);
    await openGroup(page, GROUP);
    await waitForBodies(
      page,
      includesAll(['Hello crew, Alice here.', 'Bob reporting in.', 'Carol says hi.', 'While Carol was away']),
      'Carol to show the history and the missed line',
      60_000,
    );
    await sendLine(page, 'Carol is back');
    for (const app of [apps.alice, apps.bob]) await waitForBodies(app.page, includesAll(['Carol is back']), `${app.name} to read Carol`, 60_000);
  });

  it('a group line the server pushes again, as it was and under a new envelope id, shows once and no undecryptable line, also after a restart', async () => {
    const line = 'Alice says this once';
    const undecryptable = async (page: Screen) => (await page.messageBodies()).filter((body) => body.startsWith('[undecryptable')).length;
    const shown = async (page: Screen) => (await page.messageBodies()).filter((body) => body === line).length;
    // what Bob's program decided about a pushed ciphertext that does not open again
    const decided = () => {
      const text = readFileSync(apps.bob.logPath, 'utf8');
      return { passedOver: text.split('replayed envelope passed over').length - 1, shownUndecryptable: text.split('shown as undecryptable').length - 1 };
    };
    await sendLine(apps.alice.page, line);
    await waitForBodies(apps.bob.page, includesAll([line]), 'Bob to read the line', 60_000);
    const before = { undecryptable: await undecryptable(apps.bob.page), decided: decided() };
    expect((await server.replayNewest(bob.username)).reached).toBe(1);
    await apps.bob.page.waitUntil(
      'Bob to decide the copy under a new envelope id',
      () => Promise.resolve(decided().passedOver + decided().shownUndecryptable > before.decided.passedOver + before.decided.shownUndecryptable),
      60_000,
    );
    expect(await undecryptable(apps.bob.page)).toBe(before.undecryptable);
    expect(await shown(apps.bob.page)).toBe(1);

    // pushed once more while Bob is closed: his next start syncs the copy
    await apps.bob.stop();
    expect((await server.replayNewest(bob.username)).reached).toBe(0);
    const page = await apps.bob.start();
    await waitForBuddyList(page);
    await openGroup(page, GROUP);
    await sendLine(apps.alice.page, 'Alice after the pushed copies');
    await waitForBodies(page, includesAll([line, 'Alice after the pushed copies']), 'Bob to read on after his restart', 60_000);
    await page.waitUntil('Bob to decide the copy pushed while he was closed', () => Promise.resolve(decided().passedOver + decided().shownUndecryptable > 0), 60_000);
    expect(decided().shownUndecryptable).toBe(0);
    expect(await undecryptable(page)).toBe(before.undecryptable);
    expect(await shown(page)).toBe(1);
  });

  it('the owner adds a fourth member; each other member reads them only once it confirmed them', async () => {
    daveApp = rig.installation('dave', 'dave');
    const davePage = await daveApp.start();
    await register(davePage, server.baseUrl, dave);
    await addMember(apps.alice.page, dave);
    await apps.alice.page.waitForText('Added member dave', 30_000);
    await openGroup(davePage, GROUP);
    await sendLine(apps.alice.page, 'Welcome aboard, Dave');
    await waitForBodies(davePage, includesAll(['Welcome aboard, Dave']), 'Dave to read Alice, who added him', 60_000);

    await acceptNewMember(apps.bob.page);
    await sendLine(apps.bob.page, 'Bob accepted Dave');
    for (const app of [apps.alice.page, apps.carol.page, davePage]) {
      await waitForBodies(app, includesAll(['Bob accepted Dave']), `${app.label} to read Bob after he accepted Dave`, 60_000);
    }

    // Carol has not confirmed Dave yet: her key does not go to him
    await postponeNewMember(apps.carol.page);
    await sendLine(apps.carol.page, 'Carol has not accepted Dave yet');
    for (const app of [apps.alice.page, apps.bob.page]) {
      await waitForBodies(app, includesAll(['Carol has not accepted Dave yet']), `${app.label} to read Carol`, 60_000);
    }
    await acceptNewMember(apps.carol.page);
    await sendLine(apps.carol.page, 'Carol accepted Dave');
    for (const app of [apps.alice.page, apps.bob.page, davePage]) {
      await waitForBodies(app, includesAll(['Carol accepted Dave']), `${app.label} to read Carol after she accepted Dave`, 60_000);
    }
    // her earlier line reached Dave's program before this one, and stays unreadable for him
    expect(await davePage.messageBodies()).not.toContain('Carol has not accepted Dave yet');
  });

  it('a member leaves while another is offline: the leaver reads nothing after, the returning one catches up', async () => {
    if (!daveApp) throw new Error('the fourth member did not start');
    const davePage = daveApp.page;
    await apps.bob.stop();
    await leaveGroup(davePage, GROUP);
    await sendLine(apps.alice.page, 'After Dave left, Bob away');
    await waitForBodies(apps.carol.page, includesAll(['After Dave left, Bob away']), 'Carol to read Alice after Dave left', 60_000);
    expect(await davePage.hasText('After Dave left, Bob away')).toBe(false);
    await daveApp.stop();
    daveApp = null;

    const bobPage = await apps.bob.start();
    await waitForBuddyList(bobPage);
    await openGroup(bobPage, GROUP);
    await waitForBodies(bobPage, includesAll(['After Dave left, Bob away']), 'Bob to catch up by sync on his return', 90_000);
    await sendLine(bobPage, 'Bob is back');
    for (const app of [apps.alice, apps.carol]) {
      await waitForBodies(app.page, includesAll(['Bob is back']), `${app.name} to read Bob after his return`, 60_000);
    }
  });

  it('the owner leaves and the group goes on without them', async () => {
    await leaveGroup(apps.alice.page, GROUP);
    await sendLine(apps.bob.page, 'After Alice left');
    await waitForBodies(apps.carol.page, includesAll(['After Alice left']), 'Carol to read Bob after Alice left', 60_000);
    await sendLine(apps.carol.page, 'Carol after Alice left');
    await waitForBodies(apps.bob.page, includesAll(['Carol after Alice left']), 'Bob to read Carol after Alice left', 60_000);
    expect(await apps.alice.page.hasText('After Alice left')).toBe(false);
  });

  it('after a kill -9 the next start shows the unclean-exit banner and the group needs recovery', async () => {
    // Carol closed cleanly before (the restart above), so this exit counts as unclean.
    await apps.carol.kill9();
    const page = await apps.carol.start();
    await waitForBuddyList(page);
    await page.waitForText('App did not shut down cleanly', 30_000);
    await page.waitForText('Group crypto needs recovery:', 30_000);
    await screenshot(page, 'group-needs-recovery');
  });
});
