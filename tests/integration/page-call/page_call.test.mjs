// The in-page call media backend in headless Chromium, in one room of the test room server with
// a native call session and the same room key: the browser's client first asks for the newer
// signalling path and falls back on its 404, both sides decrypt and hear each other, the server
// sees only encrypted tracks, and muting in the page releases the microphone and silences it.
// Needs scripts/netns-run --room-server under scripts/with-test-env (see ./run).
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { NativePeer, controlRooms, mintToken, newRoomKey, serveFolder, waitUntil, writeToneWav } from './support.mjs';

// RMS of the decoded tone, far above what silence or undecryptable frames give: 16-bit scale on
// the native side, full scale (0..1) in the browser.
const NATIVE_HEARD = 300;
const NATIVE_SILENT = 30;
const PAGE_HEARD = 0.01;

const room = `page-call-${process.pid}`;
const callId = `call-${room}`;
const roomKey = newRoomKey();
let site;
let browser;
let page;
let native;
const sockets = [];
const validations = [];
const pageConsole = [];

before(async () => {
  site = await serveFolder(process.env.PAGE_DIR);
  const tone = join(mkdtempSync(join(tmpdir(), 'page-call-')), 'tone.wav');
  writeToneWav(tone, 660, 2, 0.5);
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream',
      `--use-file-for-fake-audio-capture=${tone}`,
      '--autoplay-policy=no-user-gesture-required',
      // Host candidates as addresses, not mDNS names: the room server resolves no .local names.
      '--disable-features=WebRtcHideLocalIpsWithMdns',
    ],
  });
  page = await browser.newPage();
  page.on('websocket', (socket) => sockets.push(new URL(socket.url()).pathname));
  page.on('response', (response) => {
    if (response.url().includes('/validate')) validations.push([new URL(response.url()).pathname, response.status()]);
  });
  page.on('console', (message) => pageConsole.push(message.text()));
  await page.goto(`${site.origin}/`);
  await page.waitForFunction(() => document.title === 'page call ready');
  native = new NativePeer(process.env.CALL_PEER);
});

after(async () => {
  await native?.close();
  await browser?.close();
  await site?.close();
});

const pageState = () => page.evaluate(() => window.pageCall.state());
const pageHears = (identity, ms = 500) => page.evaluate(([who, window_]) => window.pageCall.hears(who, window_), [identity, ms]);

test('both sides join with the same room key; the browser falls back from the newer signalling path', async () => {
  const joined = await native.ask(`join ${process.env.ROOM_SERVER_URL} ${mintToken('native', room)} ${callId} ${roomKey}`);
  assert.match(joined, /^ok sess_/);
  const failure = await page.evaluate(
    (request) => window.pageCall.join(request),
    { url: process.env.ROOM_SERVER_URL, token: mintToken('page', room), callId, roomKeyB64: roomKey, identity: 'page' },
  );
  assert.equal(failure, '', `page join failed: ${failure}\n${pageConsole.join('\n')}`);

  // The newer path first, refused with 404 (its validation too), then the two-connection path.
  assert.equal(sockets[0], '/rtc/v1');
  assert.deepEqual(validations[0], ['/rtc/v1/validate', 404]);
  assert.equal(sockets.at(-1), '/rtc');

  // The frame-encryption worker runs from its own asset of the page's origin.
  assert.match(await page.evaluate(() => window.workerUrl), /^\/assets\/livekit-client\.e2ee\.worker-[\w-]{8}\.js$/);
  const state = await pageState();
  assert.equal(state.e2eeEnabled, true);
  assert.equal(state.participants[0].identity, 'page');
  assert.equal(state.participants[0].label, 'You');
  assert.ok(await waitUntil(async () => (await native.remote('page')) !== null), 'native never saw the page');
  assert.ok(await waitUntil(async () => (await pageState()).participants.some((entry) => entry.identity === 'native')));
});

test('each side decrypts and hears the other; the server forwards only encrypted tracks', async () => {
  assert.ok(await waitUntil(async () => (await native.ask('encryption page')) === 'OK', 20_000),
    `native frame decryption of the page: ${await native.ask('encryption page')}`);
  assert.ok(await waitUntil(async () => (await native.hears('page')) > NATIVE_HEARD, 20_000),
    `native hears the page at ${await native.hears('page')}`);
  assert.ok(await waitUntil(async () => (await pageHears('native')) > PAGE_HEARD, 20_000),
    `the page hears native at ${await pageHears('native')}`);

  const state = await pageState();
  assert.equal(state.remoteEncrypted.native, true);
  assert.deepEqual(state.encryptionErrors, []);
  const [serverRoom] = (await controlRooms()).filter((entry) => entry.name === room);
  assert.ok(serverRoom, 'the room server lists the room');
  assert.equal(serverRoom.participants.length, 2);
  for (const participant of serverRoom.participants) {
    assert.deepEqual(participant.tracks.map((track) => track.encryption), ['GCM'], JSON.stringify(participant));
  }
});

test('muting in the page stops the capture track and silences it; unmuting captures anew', async () => {
  assert.equal(await page.evaluate(() => window.pageCall.setMuted(true)), '');
  let state = await pageState();
  assert.equal(state.muted, true);
  assert.equal(state.participants[0].isMuted, true);
  assert.equal(state.microphoneLive, false);
  assert.ok(await waitUntil(async () => (await native.remote('page'))?.isMuted === true), 'native never saw the mute');
  assert.ok(await waitUntil(async () => (await native.hears('page')) < NATIVE_SILENT, 10_000));

  assert.equal(await page.evaluate(() => window.pageCall.setMuted(false)), '');
  state = await pageState();
  assert.equal(state.muted, false);
  assert.equal(state.microphoneLive, true);
  assert.ok(await waitUntil(async () => (await native.remote('page'))?.isMuted === false), 'native never saw the unmute');
  assert.ok(await waitUntil(async () => (await native.hears('page')) > NATIVE_HEARD, 15_000),
    `native hears the page again at ${await native.hears('page')}`);
});

test('leaving the page is reported to the native side', async () => {
  await page.evaluate(() => window.pageCall.leave());
  assert.ok(await waitUntil(async () => (await native.eventKinds()).includes('participant_disconnected')));
  assert.equal(await native.remote('page'), null);
});
