// A group line sent while the roster changes: one real window (Alice) in a group with members
// played from the test side (the native engine through the headless harness). Alice presses
// Enter on a line, and a few milliseconds later a member leaves the group (its own DELETE of
// its membership) or Alice adds that member again; the offsets run from 0 to 100 ms, most of
// them between 20 and 60 ms, where the new epoch starts while the line is on its way.
// Every remaining member opens each envelope in arrival order, installing each sender key as
// it comes and trying a line that did not open again after each later key. Each line must be
// read by every remaining member, and the leaver must read nothing sealed under an epoch that
// began after its leave.
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { createGroup, openGroup } from './groups/groupFlows';
import { ScriptedMember, type WireEnvelope } from './groups/scriptedMember';
import { type Account, composerReady, includesAll, register, sendLine } from './messenger/flows';
import type { Messenger } from './messenger/instance';
import { pageInvoke } from './messenger/screen';
import { alice } from './messenger/people';
import { Rig, useRig } from './messenger/rig';
import type { MessengerServer } from './messenger/testServer';

const GROUP = 'Race';
const STAYING = ['member1', 'member2', 'member3'];
const MOVER = 'mover';
const CONFIRM_DIALOG = 'Accept new group member?';
// 0 to 100 ms, with the 20 to 60 ms where the new epoch starts while the line is on its way
// four times over: 44 trials of each kind.
const OFFSETS_MS = [0, 5, 10, 15, ...[0, 1, 2, 3].flatMap(() => [20, 25, 30, 35, 40, 45, 50, 55, 60]), 70, 80, 90, 100];
const READ_WITHIN_MS = 20_000;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const rig = new Rig('groups-race');
let server: MessengerServer;
let app: Messenger;
let groupId = '';
let aliceId = '';
const readers = new Map<string, Reader>();

/** A member reading the group as its program would: every envelope in order, keys as they come. */
class Reader {
  private readonly seen = new Set<string>();
  private waiting: WireEnvelope[] = [];
  /** The bodies opened, with the epoch each was sealed under. */
  readonly opened = new Map<string, number>();
  /** The epoch of the last key of Alice installed. */
  keyEpoch = 0;

  constructor(readonly member: ScriptedMember) {}

  async catchUp(): Promise<void> {
    for (const envelope of await this.member.inbox()) {
      if (this.seen.has(envelope.id) || envelope.senderId !== aliceId) continue;
      this.seen.add(envelope.id);
      if (envelope.contentType === 'signal_sender_key') {
        if (envelope.conversationId === groupId && !(await this.open(envelope))) this.waiting.push(envelope);
        continue;
      }
      const payload = JSON.parse(Buffer.from(envelope.ciphertext, 'base64').toString('utf8')) as Record<string, unknown>;
      if (payload.kind !== 'skdm' || payload.conversationId !== groupId) continue;
      const installed = await this.member.installDistribution(envelope, groupId);
      if (installed) this.keyEpoch = installed.groupEpoch;
      const still: WireEnvelope[] = [];
      for (const line of this.waiting) if (!(await this.open(line))) still.push(line);
      this.waiting = still;
    }
  }

  private async open(envelope: WireEnvelope): Promise<boolean> {
    const reply = await this.member.native<{ status: string; plaintext: string | null }>('crypto_group_decrypt', {
      request: { conversationId: groupId, senderUserId: aliceId, ciphertextB64: envelope.ciphertext, groupEpoch: envelope.groupEpoch },
    });
    if (reply.status !== 'ok' || reply.plaintext === null) return false;
    const body = (JSON.parse(reply.plaintext) as { body?: unknown }).body;
    if (typeof body === 'string') this.opened.set(body, envelope.groupEpoch ?? 0);
    return true;
  }
}

const reader = (username: string): Reader => {
  const found = readers.get(username);
  if (!found) throw new Error(`no member ${username}`);
  return found;
};

const aliceState = () => pageInvoke<{ groupEpoch: number; acceptedMemberIds: string[] }>(app.page, 'crypto_group_get_state', { conversationId: groupId });

// Puts a text into a React-controlled field (the composer, or "Add member") without sending it.
const FILL = `
const [label, text] = arguments;
const field = document.querySelector('[aria-label="' + label + '"]');
const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, text);
field.dispatchEvent(new Event('input', { bubbles: true }));
return field.value === text;`;

// Submits the form of a filled field at once, as Enter does.
const SUBMIT = `
const field = document.querySelector('[aria-label="' + arguments[0] + '"]');
field.form.requestSubmit();
return true;`;

/** Waits until every named member has read the line; answers those that did not. */
async function unreadBy(usernames: string[], body: string): Promise<string[]> {
  const deadline = Date.now() + READ_WITHIN_MS;
  for (;;) {
    const missing: string[] = [];
    for (const name of usernames) {
      const r = reader(name);
      if (!r.opened.has(body)) await r.catchUp();
      if (!r.opened.has(body)) missing.push(name);
    }
    if (missing.length === 0 || Date.now() > deadline) return missing;
    await sleep(100);
  }
}

/** The status label of Alice's line, once it is no longer being sent. */
async function settledStatus(body: string): Promise<string> {
  let footer = '';
  await app.page.waitUntil(`"${body}" to settle`, async () => {
    const line = (await app.page.messageLines()).find((l) => l.body === body && l.outgoing);
    footer = line?.footer ?? '';
    return line !== undefined && !footer.includes('Sending');
  }, 30_000);
  return footer.includes('Failed') ? 'failed' : 'sent';
}

interface Trial {
  kind: 'leave' | 'add';
  offsetMs: number;
  body: string;
  status: string;
  unread: string[];
  readByLeaver: boolean;
}

/** One line with the roster change fired `offsetMs` after its Enter. */
async function trial(kind: 'leave' | 'add', index: number, offsetMs: number): Promise<Trial> {
  const page = app.page;
  const mover = reader(MOVER).member;
  const body = `${kind} trial ${String(index)} at ${String(offsetMs)} ms`;
  await page.waitUntil('the composer to be free', () => composerReady(page), 30_000);
  if (!(await page.session.execute<boolean>(FILL, ['Message composer', body]))) throw new Error('the composer took no text');
  if (kind === 'add' && !(await page.session.execute<boolean>(FILL, ['Add member', MOVER]))) throw new Error('"Add member" took no text');
  await sleep(50);
  await page.session.execute(SUBMIT, ['Message composer']);
  await sleep(offsetMs);
  if (kind === 'leave') await mover.api('DELETE', `/v1/conversations/${groupId}/members/${mover.userId}`);
  else await page.session.execute(SUBMIT, ['Add member']);

  const status = await settledStatus(body);
  await page.waitUntil(
    kind === 'leave' ? 'Alice to let the mover go' : 'Alice to accept the mover',
    async () => (await aliceState()).acceptedMemberIds.includes(mover.userId) === (kind === 'add'),
    30_000,
  );
  // a newcomer seen in the roster before the add's own acceptance may ask for a confirmation
  if (await page.has('dialog', CONFIRM_DIALOG)) await page.click('button', 'Not now');
  const unread = await unreadBy(STAYING, body);
  let readByLeaver = false;
  if (kind === 'leave') {
    const epoch = (await aliceState()).groupEpoch;
    const leaver = reader(MOVER);
    await leaver.catchUp();
    readByLeaver = [...leaver.opened.values()].some((sealedAt) => sealedAt >= epoch) || leaver.keyEpoch >= epoch;
  } else {
    // the mover holds the new epoch's key before it leaves again
    const epoch = (await aliceState()).groupEpoch;
    await page.waitUntil('the mover to hold Alice\'s new key', async () => {
      await reader(MOVER).catchUp();
      return reader(MOVER).keyEpoch === epoch;
    }, 30_000);
  }
  return { kind, offsetMs, body, status, unread, readByLeaver };
}

useRig(
  rig,
  async () => {
    server = await rig.startServer();
    [app] = await rig.startInstallations(['alice', 'alice']);
  },
  { setUpMs: 180_000, beforeEnd: () => Promise.allSettled([...readers.values()].map((r) => r.member.stop())), endMs: 120_000 },
);

describe('a group line while the roster changes', { timeout: 1_200_000 }, () => {
  it('is read by every remaining member and never by the leaver, a member leaving or added 0–100 ms after Enter', async () => {
    await register(app.page, server.baseUrl, alice);
    const accounts: Account[] = [];
    for (const [i, username] of [...STAYING, MOVER].entries()) {
      const member = new ScriptedMember(username, server.baseUrl, join(rig.root, username));
      readers.set(username, new Reader(member));
      const displayName = `Scripted ${username}`;
      await member.register(displayName);
      await member.requestContact(alice.username);
      await app.page.waitForText('Incoming (1)');
      await app.page.click('button', 'Accept');
      await app.page.waitForText(`Friends (${String(i + 1)})`);
      accounts.push({ username, displayName, password: '' });
    }
    aliceId = await reader(MOVER).member.userIdOf(alice.username);
    await createGroup(app.page, GROUP, accounts);
    await app.page.waitForText(`Group “${GROUP}” created`, 60_000);
    groupId = (await pageInvoke<string[]>(app.page, 'crypto_group_list_local_ids', {}))[0] ?? '';
    expect(groupId).not.toBe('');
    await openGroup(app.page, GROUP);
    await sendLine(app.page, 'before the trials');
    expect(await unreadBy([...STAYING, MOVER], 'before the trials')).toEqual([]);

    const trials: Trial[] = [];
    for (const [index, offsetMs] of OFFSETS_MS.entries()) {
      trials.push(await trial('leave', index, offsetMs));
      trials.push(await trial('add', index, offsetMs));
    }
    const lost = trials.filter((t) => t.unread.length > 0);
    const failed = trials.filter((t) => t.status === 'failed');
    const leaked = trials.filter((t) => t.readByLeaver);
    console.log(
      `${String(trials.length)} trials: ${String(lost.length)} lost for remaining members, ${String(failed.length)} shown failed, ${String(leaked.length)} read by the leaver`,
    );
    for (const t of [...lost, ...leaked]) console.log(`  ${t.body}: ${t.status}, unread by ${t.unread.join(',') || 'none'}, leaver ${String(t.readByLeaver)}`);
    expect(lost.map((t) => `${t.body} (${t.status}) unread by ${t.unread.join(',')}`)).toEqual([]);
    expect(leaked.map((t) => t.body)).toEqual([]);
    // a line that could not be delivered says so; none of these needed to
    expect(failed.map((t) => t.body)).toEqual([]);
    expect(includesAll(trials.map((t) => t.body))(await app.page.messageBodies())).toBe(true);
  });
});
