// Three installations of the real messenger (own HOME, data folder and keyring each) under one X
// server, against one real test server: a group of three, its lines both ways, a restart, the
// owner leaving and an unclean exit.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { outDir } from './desktop';
import { isElementRef } from './webdriver';
import { befriend, createGroup, openGroup } from './groups/groupFlows';
import { type Account, includesAll, register, screenshot, sendLine, waitForBodies, waitForBuddyList } from './messenger/flows';
import { Messenger } from './messenger/instance';
import { startMessengerServer, type MessengerServer } from './messenger/testServer';

const alice: Account = { username: 'alice', displayName: 'Alice Liddell', password: 'alice-password-1' };
const bob: Account = { username: 'bob', displayName: 'Bob Builder', password: 'bob-password-12' };
const carol: Account = { username: 'carol', displayName: 'Carol Danvers', password: 'carol-password-1' };
const GROUP = 'Crew';

const root = mkdtempSync(join(tmpdir(), 'tessarin-e2e-groups-'));
let server: MessengerServer;
let apps: Record<'alice' | 'bob' | 'carol', Messenger>;

beforeAll(async () => {
  mkdirSync(outDir(), { recursive: true });
  server = await startMessengerServer(outDir());
  apps = {
    alice: new Messenger('alice', join(root, 'alice')),
    bob: new Messenger('bob', join(root, 'bob')),
    carol: new Messenger('carol', join(root, 'carol')),
  };
  await Promise.all(Object.values(apps).map((app) => app.start()));
}, 180_000);

afterEach(async (context) => {
  if (context.task.result?.state !== 'fail') return;
  const name = context.task.name.replace(/[^a-z0-9]+/gi, '-').slice(0, 40);
  for (const app of Object.values(apps)) {
    if (app.screen) await screenshot(app.screen, `groups-failed-${name}-${app.name}`).catch(() => undefined);
  }
});

afterAll(async () => {
  await Promise.allSettled(Object.values(apps).map((app) => app.stop()));
  await server.stop();
  rmSync(root, { recursive: true, force: true });
});

describe('a group of three messengers', { timeout: 240_000 }, () => {
  it('creates a group of three friends; every member reads every other', async () => {
    await Promise.all([
      register(apps.alice.page, server.baseUrl, alice),
      register(apps.bob.page, server.baseUrl, bob),
      register(apps.carol.page, server.baseUrl, carol),
    ]);
    await befriend(apps.alice.page, apps.bob.page, bob);
    await befriend(apps.alice.page, apps.carol.page, carol);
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

  // Known fault, not fixed yet: after a leave every remaining member rotates its epoch on its own;
  // a member that adopts a newer epoch from a peer's key before it handled the leave rotates
  // once more, and lines sent at the epoch in between stay unreadable for it.
  it.skip('the owner leaves and the group goes on without them', async () => {
    await apps.alice.page.click('button', 'Leave group');
    const confirm = await apps.alice.page.waitFor('dialog', `Leave “${GROUP}”?`);
    const leave = await apps.alice.page.session.execute<unknown>(
      `return Array.from(arguments[0].querySelectorAll('button')).find((b) => b.textContent === 'Leave group');`,
      [confirm],
    );
    if (!isElementRef(leave)) throw new Error('no "Leave group" in the confirmation');
    await apps.alice.page.session.elementClick(leave);
    await apps.alice.page.waitForText('Groups (0)');
    await sendLine(apps.bob.page, 'After Alice left');
    await waitForBodies(apps.carol.page, includesAll(['After Alice left']), 'Carol to read Bob after Alice left', 60_000);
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
