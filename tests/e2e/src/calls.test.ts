// Voice calls between two real messengers inside one network namespace with the test room
// server (scripts/netns-run --room-server): ringing, accepting, both tones heard decoded on the
// speaker sink, frame encryption on both sides, mute, hang-up, rejection, the peer going
// offline, signing out during a call, the ring tones on the sound server, an accept that fails
// because the callee's program has no sound server, and a group call of three with one member
// offline.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { callPanelText, callTiles, roomsNow, speakerRms, speakerToneLevels, waitForNoPanel, waitForPanel } from './calls/callHelpers';
import { requireEnvironment, skipForMissing } from './environment';
import { befriend, createGroup, openGroup } from './groups/groupFlows';
import { logIn, logOut, openChat, picturesOfFailure, register, registerFriends, screenshot, waitForBuddyList } from './messenger/flows';
import type { Messenger } from './messenger/instance';
import type { Screen } from './messenger/screen';
import { alice, bob, carol } from './messenger/people';
import { Rig } from './messenger/rig';
import type { MessengerServer } from './messenger/testServer';

const GROUP = 'Trio';

// A 440 Hz tone at the microphone's level plays back far above this; silence stays far below.
const HEARD = 0.01;
const SILENT = 0.002;
// The ring tones' partials play at about 0.06; a tone that is not there measures far below 0.005.
const RINGING = 0.02;
const QUIET = 0.005;
// 520 Hz sounds only in the callee's incoming ring, 440 Hz in the caller's ringback (and in the
// microphone's tone once media flows). The ring plays 2 s of every 6 s.
const INCOMING_HZ = 520;
const RINGBACK_HZ = 440;
const RING_CYCLE_MS = 6_500;

const inNamespace = !!process.env.ROOM_SERVER_URL && !!process.env.ROOM_API_KEY;
const missing = inNamespace ? null : 'needs scripts/netns-run --room-server (ROOM_SERVER_URL, ROOM_API_KEY)';
const skipped = skipForMissing(missing);
const rig = new Rig('calls');
let server: MessengerServer;
let aliceApp: Messenger;
let bobApp: Messenger;
let carolApp: Messenger | null = null;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Alice calls Bob from the conversation header; Bob sees it ring and accepts. */
async function callAndAccept(): Promise<void> {
  await openChat(aliceApp.page, bob);
  await aliceApp.page.click('button', 'Call');
  await waitForPanel(aliceApp.page, /^Calling…/);
  await waitForPanel(bobApp.page, /^Incoming call/, 45_000);
  await bobApp.page.click('button', 'Accept');
  await Promise.all([waitForPanel(aliceApp.page, /^Voice call/, 45_000), waitForPanel(bobApp.page, /^Voice call/, 45_000)]);
}

async function hangUpIfOn(page: Screen): Promise<void> {
  if (await page.has('button', 'End')) await page.click('button', 'End');
}

async function pageKeyCount(page: Screen): Promise<number> {
  return page.session.execute<number>('return window.__tessarinCallKeyStore ? window.__tessarinCallKeyStore.keys.size : 0;');
}

/** Whether the native key store still answers for the call (a wait of 50 ms). */
async function nativeKeyHeld(page: Screen, callId: string): Promise<boolean> {
  return page.session.executeAsync<boolean>(
    `const [callId, done] = arguments;
     window.__TESSARIN__.invoke('call_key_wait', { request: { callId, timeoutMs: 50 } })
       .then(() => done(true), () => done(false));`,
    [callId],
  );
}

beforeAll(async () => {
  if (skipped) return;
  requireEnvironment(missing);
  process.env.TESSARIN_ROOM_URL = process.env.ROOM_SERVER_URL;
  process.env.TESSARIN_ROOM_API_KEY = process.env.ROOM_API_KEY;
  process.env.TESSARIN_ROOM_API_SECRET = process.env.ROOM_API_SECRET;
  process.env.TESSARIN_CALLS_ENABLED = '1';
  process.env.TESSARIN_CALLS_E2EE = '1';
  server = await rig.startServer();
  aliceApp = rig.installation('call-alice', 'alice');
  bobApp = rig.installation('call-bob', 'bob');
  await Promise.all([aliceApp.start(), bobApp.start()]);
  await registerFriends(server.baseUrl, aliceApp.page, alice, bobApp.page, bob);
}, 180_000);

afterEach(async (context) => {
  if (!inNamespace) return;
  await picturesOfFailure(context, [aliceApp, bobApp]);
  for (const app of [aliceApp, bobApp]) if (app.screen) await hangUpIfOn(app.screen).catch(() => undefined);
  await sleep(1_000);
});

afterAll(async () => {
  await rig.end();
});

describe.skipIf(skipped)('voice calls between two windows', { timeout: 180_000 }, () => {
  it('rings, connects encrypted, carries each tone both ways, mutes, and hangs up for both', async () => {
    await callAndAccept();
    // both sides report frame encryption from their media session
    await Promise.all([waitForPanel(aliceApp.page, /· E2EE/), waitForPanel(bobApp.page, /· E2EE/)]);
    await Promise.all([
      aliceApp.page.waitUntil('Bob in Alice’s tiles', async () => (await callTiles(aliceApp.page)).some((t) => t.startsWith('B') && !t.endsWith('Joining…'))),
      bobApp.page.waitUntil('Alice in Bob’s tiles', async () => (await callTiles(bobApp.page)).some((t) => t.startsWith('A') && !t.endsWith('Joining…'))),
    ]);

    // the room server forwards only frames the clients declared encrypted
    const audioTracks = async () =>
      (await roomsNow())
        .filter((r) => r.participants.length === 2)
        .flatMap((r) => r.participants.flatMap((p) => p.tracks.filter((t) => t.type === 'AUDIO')));
    await aliceApp.page.waitUntil('both tones to reach the room server and be forwarded', async () => {
      const tracks = await audioTracks();
      return tracks.length === 2 && tracks.every((t) => t.packetsReceived > 0 && Object.values(t.forwardedTo).some((n) => n > 0));
    });
    for (const track of await audioTracks()) expect(track.encryption).toBe('GCM');

    // Alice muted: only Bob's tone travels, and it is decoded and played on Alice's side
    await aliceApp.page.click('button', 'Mute');
    await bobApp.page.waitUntil('Alice to show muted on Bob’s side', async () =>
      (await callTiles(bobApp.page)).some((t) => t.startsWith('A') && t.endsWith('Muted')),
    );
    await sleep(1_500);
    const bobHeardByAlice = await speakerRms(2_500);
    // both muted: the speaker falls silent
    await bobApp.page.click('button', 'Mute');
    await sleep(2_000);
    const bothMuted = await speakerRms(2_500);
    // Alice unmuted, Bob muted: only Alice's tone travels, decoded on Bob's side
    await aliceApp.page.click('button', 'Unmute');
    await sleep(2_000);
    const aliceHeardByBob = await speakerRms(2_500);
    expect({ bobHeardByAlice, aliceHeardByBob }).toEqual({
      bobHeardByAlice: expect.toSatisfy((v: number) => v > HEARD) as number,
      aliceHeardByBob: expect.toSatisfy((v: number) => v > HEARD) as number,
    });
    expect(bothMuted).toBeLessThan(SILENT);
    await screenshot(bobApp.page, 'call-active');

    await aliceApp.page.click('button', 'End');
    await Promise.all([waitForNoPanel(aliceApp.page), waitForNoPanel(bobApp.page)]);
    await aliceApp.page.waitUntil('the room to empty', async () => (await roomsNow()).every((r) => r.participants.length === 0));
    // the panel closes at once; each key goes when that side's media has been torn down
    for (const app of [aliceApp, bobApp])
      await app.page.waitUntil(`${app.name}'s call key to be cleared`, async () => (await pageKeyCount(app.page)) === 0, 15_000);
  });

  it('the callee’s page plays the incoming ring on the sound server until accept', async () => {
    await openChat(aliceApp.page, bob);
    await aliceApp.page.click('button', 'Call');
    await waitForPanel(bobApp.page, /^Incoming call/, 45_000);
    const ringing = await speakerToneLevels(RING_CYCLE_MS, [INCOMING_HZ, RINGBACK_HZ]);
    await bobApp.page.click('button', 'Accept');
    await Promise.all([waitForPanel(aliceApp.page, /^Voice call/, 45_000), waitForPanel(bobApp.page, /^Voice call/, 45_000)]);
    // Both microphones muted, so nothing but a ring could sound; and past the connected chime,
    // whose first note is near the ring's upper partial.
    await aliceApp.page.click('button', 'Mute');
    await bobApp.page.click('button', 'Mute');
    await sleep(2_000);
    const afterAccept = await speakerToneLevels(RING_CYCLE_MS, [INCOMING_HZ]);
    const loudest = (levels: Map<number, number[]> | undefined, hz: number) => Math.max(0, ...(levels?.get(hz) ?? []));
    expect({
      incomingWhileRinging: loudest(ringing, INCOMING_HZ),
      ringbackWhileRinging: loudest(ringing, RINGBACK_HZ),
    }).toEqual({
      incomingWhileRinging: expect.toSatisfy((v: number) => v > RINGING) as number,
      ringbackWhileRinging: expect.toSatisfy((v: number) => v > RINGING) as number,
    });
    expect(loudest(afterAccept, INCOMING_HZ)).toBeLessThan(QUIET);
  });

  it('a rejected call ends on the server and on the caller’s side', async () => {
    await openChat(aliceApp.page, bob);
    await aliceApp.page.click('button', 'Call');
    await waitForPanel(bobApp.page, /^Incoming call/, 45_000);
    await bobApp.page.click('button', 'Reject');
    await waitForNoPanel(bobApp.page);
    // the caller learns of the end only from the server's update
    await waitForNoPanel(aliceApp.page);
    expect(await pageKeyCount(aliceApp.page)).toBe(0);
  });

  it('the peer going offline ends a direct call', async () => {
    await callAndAccept();
    await bobApp.kill9();
    await waitForNoPanel(aliceApp.page, 30_000);
    // the panel goes with the media; the key goes once the server has been told
    await aliceApp.page.waitUntil('the call key to be cleared', async () => (await pageKeyCount(aliceApp.page)) === 0, 15_000);
    const page = await bobApp.start();
    await waitForBuddyList(page);
  });

  it('signing out during a call ends it and clears its key', async () => {
    await callAndAccept();
    const callId = await bobApp.page.session.execute<string | null>(
      'const store = window.__tessarinCallKeyStore; return store ? [...store.keys.keys()][0] ?? null : null;',
    );
    expect(callId).not.toBeNull();
    expect(await nativeKeyHeld(bobApp.page, callId ?? '')).toBe(true);
    await logOut(bobApp.page);
    await waitForNoPanel(aliceApp.page);
    expect(await pageKeyCount(bobApp.page)).toBe(0);
    expect(await nativeKeyHeld(bobApp.page, callId ?? '')).toBe(false);
    await logIn(bobApp.page, server.baseUrl, bob);
  });
});

describe.skipIf(skipped)('a callee without a sound server', { timeout: 240_000 }, () => {
  it('sees the accept fail on the "Call failed" card, leaves the room, and the caller’s side ends', async () => {
    bobApp.environment = { PULSE_SERVER: 'unix:/nonexistent/tessarin-no-sound-server' };
    try {
      await waitForBuddyList(await bobApp.restart());
      await openChat(aliceApp.page, bob);
      await aliceApp.page.click('button', 'Call');
      await waitForPanel(bobApp.page, /^Incoming call/, 45_000);
      await bobApp.page.click('button', 'Accept');
      const card = await waitForPanel(bobApp.page, /^Call failed/, 45_000);
      expect(card).toContain('native livekit: platform audio: Failed to initialize platform audio');
      // the callee ends the call on the server, and the caller learns of it from there
      await waitForNoPanel(aliceApp.page, 30_000);
      await aliceApp.page.waitUntil('the room to empty', async () => (await roomsNow()).every((r) => r.participants.length === 0), 15_000);
      await aliceApp.page.waitUntil('the caller’s call key to be cleared', async () => (await pageKeyCount(aliceApp.page)) === 0, 15_000);
      expect(await pageKeyCount(bobApp.page)).toBe(0);
      // the failure stays shown until it is dismissed
      await sleep(3_000);
      expect(await callPanelText(bobApp.page)).toMatch(/^Call failed/);
      await bobApp.page.click('button', 'Dismiss');
      await waitForNoPanel(bobApp.page);
    } finally {
      bobApp.environment = {};
      await waitForBuddyList(await bobApp.restart());
    }
  });
});

describe.skipIf(skipped)('a group call of three with one member offline', { timeout: 240_000 }, () => {
  it('warns that the offline member did not get the key, and the two online members connect', async () => {
    carolApp = rig.installation('call-carol', 'carol');
    await register(await carolApp.start(), server.baseUrl, carol);
    await befriend(aliceApp.page, carolApp.page, carol);
    await createGroup(aliceApp.page, GROUP, [bob, carol]);
    await openGroup(bobApp.page, GROUP);
    await openGroup(carolApp.page, GROUP);
    // Carol's program stops, and the server keeps her key without acknowledging it, as a server
    // that cannot reach a member would: both rounds of her delivery time out.
    await carolApp.stop();
    carolApp = null;
    await server.faults({ unacknowledgedUsernames: [carol.username] });
    try {
      await openGroup(aliceApp.page, GROUP);
      await aliceApp.page.click('button', 'Group call');
      await waitForPanel(bobApp.page, /^Incoming group call/, 45_000);
      await bobApp.page.click('button', 'Accept');
      await Promise.all([waitForPanel(aliceApp.page, /^Group voice/, 45_000), waitForPanel(bobApp.page, /^Group voice/, 45_000)]);
      const room = async () => (await roomsNow()).find((r) => r.participants.length > 0);
      await aliceApp.page.waitUntil('Alice and Bob to publish audio in the room', async () => {
        const tracks = (await room())?.participants.flatMap((p) => p.tracks.filter((t) => t.type === 'AUDIO')) ?? [];
        return tracks.length === 2 && tracks.every((t) => t.packetsReceived > 0);
      });
      // two rounds of 15 s for Carol's key, then the warning on the caller's panel
      const shown = await waitForPanel(aliceApp.page, /Some members did not get the call key/, 45_000);
      const found = /Some members did not get the call key \((\d+)\/(\d+)\): ([0-9a-f]{8})(?![0-9a-f])/.exec(shown);
      expect(found?.slice(1, 3)).toEqual(['1', '2']);
      const inRoom = (await room())?.participants.map((p) => p.identity.slice(0, 8)) ?? [];
      expect(inRoom).toHaveLength(2);
      expect(inRoom).not.toContain(found?.[3]);
      // a warning, not a failure: the call goes on
      await waitForPanel(aliceApp.page, /^Group voice/, 5_000);
      await aliceApp.page.click('button', 'End');
      await Promise.all([waitForNoPanel(aliceApp.page), waitForNoPanel(bobApp.page)]);
    } finally {
      await server.resetFaults();
    }
  });
});
