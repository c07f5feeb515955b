// A hostile contact and a flooding server against a real messenger: Alice is a real program
// (own HOME, data folder and keyring) against the real test server; Mallory is played from the
// test side with the native engine through the headless harness, so she can seal what the page
// never would; the server's test control pushes raw frames. Cases, in order on one server:
//   - link records of the wrong form: the window and the chat stay, also after a restart;
//   - a 1 MiB text: drawn cut with "Show more" (which shows all of it), the next line shows at once;
//   - 1,000 frames pushed at once into an open conversation of 200 lines: the next line shows at once.
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { ScriptedMember } from './groups/scriptedMember';
import { acceptContactRequest, type Account, includesAll, openChat, register, waitForBodies } from './messenger/flows';
import type { Messenger } from './messenger/instance';
import type { Screen } from './messenger/screen';
import { alice } from './messenger/people';
import { Rig, useRig } from './messenger/rig';
import type { MessengerServer } from './messenger/testServer';

const mallory: Account = { username: 'mallory', displayName: 'Mallory Mole', password: '' };

const rig = new Rig('hostile-payloads');
let server: MessengerServer;
let app: Messenger;
let attacker: ScriptedMember | null = null;
let direct = '';
let aliceId = '';

function scripted(): ScriptedMember {
  if (!attacker) throw new Error('the first case did not set up Mallory');
  return attacker;
}

/** Mallory's line reaches the server; resolves then with the time it was acknowledged. */
async function malloryText(body: string): Promise<number> {
  await scripted().sendText(direct, aliceId, body);
  return Date.now();
}

/** Waits for the line and answers how long after `since` it showed. */
async function shownAfter(page: Screen, body: string, since: number, what: string, timeoutMs = 60_000): Promise<number> {
  await waitForBodies(page, includesAll([body]), what, timeoutMs);
  return Date.now() - since;
}

useRig(
  rig,
  async () => {
    server = await rig.startServer();
    [app] = await rig.startInstallations(['alice', 'alice']);
  },
  { setUpMs: 180_000, beforeEnd: async () => attacker?.stop().catch(() => undefined), endMs: 120_000 },
);

describe('a hostile contact and a flooding server', { timeout: 300_000 }, () => {
  it('link records of the wrong form neither blank the window nor the chat, also after a restart', async () => {
    const page = app.page;
    await register(page, server.baseUrl, alice);
    attacker = new ScriptedMember(mallory.username, server.baseUrl, join(rig.root, 'mallory'));
    await attacker.register(mallory.displayName);
    await attacker.requestContact(alice.username);
    await acceptContactRequest(page);
    aliceId = await attacker.userIdOf(alice.username);
    direct = await attacker.directConversationWith(aliceId);

    await malloryText('Mallory before the bad links');
    const bad = [
      '{"v":1,"type":"link_preview","link":{"url":5}}',
      '{"v":1,"type":"link_preview","link":{"url":{"href":"x"}}}',
      '{"v":1,"type":"link_preview","body":"a caption","link":{"url":["x"],"title":7}}',
    ];
    for (const plaintext of bad) await attacker.sendPlaintext(direct, aliceId, plaintext);
    await malloryText('Mallory after the bad links');
    await openChat(page, mallory);
    // A payload with no usable body or link shows as its own plain text; one with a body keeps it.
    const expected = ['Mallory before the bad links', bad[0] ?? '', bad[1] ?? '', 'a caption', 'Mallory after the bad links'];
    await waitForBodies(page, includesAll(expected), 'the lines around the bad links', 60_000);

    const restarted = await app.restart();
    await openChat(restarted, mallory);
    await waitForBodies(restarted, includesAll(expected), 'the chat with the bad links after a restart', 60_000);
    const since = await malloryText('Mallory after the restart');
    await shownAfter(restarted, 'Mallory after the restart', since, 'the line after the restart');
  });

  it('a 1 MiB text is drawn cut with "Show more" and holds up no line after it', async () => {
    const page = app.page;
    // What an ordinary line takes on this machine (polling the window included), as the reference.
    let since = await malloryText('Mallory before the big one');
    const reference = await shownAfter(page, 'Mallory before the big one', since, 'an ordinary line');
    const big = `big start ${'x'.repeat(1024 * 1024 - 20)} big end`;
    await scripted().sendText(direct, aliceId, big);
    since = await malloryText('Mallory after the big one');
    const waited = await shownAfter(page, 'Mallory after the big one', since, 'the line after the 1 MiB text');
    expect(waited - reference, `the next line to show within 2 s more than an ordinary one (${String(reference)} ms)`).toBeLessThan(2_000);

    await page.click('button', 'Show more');
    await page.waitUntil('the whole text to show', async () => (await page.messageBodies()).includes(big), 30_000);
  });

  it('1,000 frames pushed at once into a conversation of 200 lines hold up no line after them', async () => {
    const page = app.page;
    const lines = Array.from({ length: 200 }, (_, i) => `filler ${String(i + 1)}`);
    for (const line of lines) await malloryText(line);
    await waitForBodies(page, includesAll(lines.slice(-3)), 'the 200 lines', 120_000);
    const mallorysId = scripted().userId;
    const statuses = ['available', 'away', 'busy', 'offline'];

    // Presence alone (every frame draws the window today), then every kind of frame a server
    // may send unasked, and some it never should.
    await server.push(alice.username, statuses.map((status) => ({ op: 'presence', userId: mallorysId, status })), 250);
    let since = await malloryText('Mallory after the presence flood');
    const afterPresence = await shownAfter(page, 'Mallory after the presence flood', since, 'the line after 1,000 presence frames');
    expect(afterPresence, 'the next line to show within 5 s of reaching the server').toBeLessThan(5_000);

    const mixed = [
      { op: 'presence', userId: mallorysId, status: 'busy' },
      { op: 'profile.updated', userId: mallorysId, statusMessage: 'flood' },
      { op: 'typing', conversationId: direct, userId: mallorysId, isTyping: true },
      { op: 'no.such.op', anything: [1, { nested: null }] },
      { op: 'presence', userId: mallorysId, status: 5 },
    ];
    await server.push(alice.username, mixed, 200);
    since = await malloryText('Mallory after the mixed flood');
    const afterMixed = await shownAfter(page, 'Mallory after the mixed flood', since, 'the line after 1,000 mixed frames');
    expect(afterMixed, 'the next line to show within 5 s of reaching the server').toBeLessThan(5_000);
  });
});
