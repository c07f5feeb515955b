// A line on its way when the server stops: Alice presses Enter, and the test server is stopped
// (SIGTERM) while her send waits for its request to the server, right after her line is shown, or
// right after its frame went out on the socket; the server is back a few seconds later. Whatever
// the moment, the line reaches Bob once or is shown failed and given back to the composer, the
// composer takes typing again at once, and Enter sends again as soon as the connection is back.

import { describe, expect, it } from 'vitest';

import { composerReady, exchangeLines, includesAll, registerFriendsInChat, waitForBodies } from './messenger/flows';
import { alice, bob } from './messenger/people';
import { useStatefulPair } from './messenger/rig';
import type { Screen } from './messenger/screen';

// How long the server stays down.
const DOWN_MS = 5_000;
// The composer is busy only while its send runs. A stopped server refuses every later request of
// the send at once; only a request already on its way could wait, and the bridge gives a request
// at most 30 s: the composer is free again within that (and 5 s of the page's own work on a loaded
// machine). Seen: well under a second.
const COMPOSER_FREE_MS = 30_000 + 5_000;
// After the restart the realtime connection comes back within one reconnect delay, which is never
// longer than its cap (15 s, plus up to 0.2 s), and a socket that does not open is given up after
// 10 s; the line then goes out and is confirmed at once (5 s of work on a loaded machine).
const SENDING_AGAIN_MS = 15_200 + 10_000 + 5_000;

// Installed once in Alice's page: tells when a "message.send" frame went out on its WebSocket.
const WATCH_FRAMES = `
if (window.__sentFrames !== undefined) return;
window.__sentFrames = 0;
const send = WebSocket.prototype.send;
WebSocket.prototype.send = function (data) {
  const result = send.call(this, data);
  if (typeof data === 'string' && JSON.parse(data).op === 'message.send') window.__sentFrames += 1;
  return result;
};`;

// What the status line shows when a send did not go out: the connection was gone at the hand-over,
// or a step before it failed.
const GIVEN_BACK_TEXTS = ['Failed to send — not authenticated', 'both of you should send again (session re-key).'];

// Where the send is when the server stops: its request to the server held unanswered ("request"),
// its line just shown ("pending"; the stop lands wherever the send is by then), its frame just out
// on the socket ("socket").
type Stage = 'request' | 'pending' | 'socket';

const pair = useStatefulPair('send-outage', 'outage');
const { rig, stateDir } = pair;

const composer = (page: Screen) =>
  page.session.execute<{ enabled: boolean; value: string }>(
    `const box = document.querySelector('textarea[aria-label="Message composer"]');
     return box ? { enabled: !box.disabled, value: box.value } : { enabled: false, value: '' };`,
  );

/** The status label ("Sending…", "Sent", "Failed") of each of Alice's lines with that body, in order. */
const statusOf = async (page: Screen, body: string) =>
  (await page.messageLines())
    .filter((line) => line.outgoing && line.body === body)
    .map((line) => /^(Sending…|Sent|Failed|Blocked)/.exec(line.footer.trim())?.[1] ?? line.footer);

/** Waits until `check` holds and answers the milliseconds since `since`; fails after `limitMs`. */
async function within(page: Screen, what: string, since: number, limitMs: number, check: () => Promise<boolean>): Promise<number> {
  await page.waitUntil(what, check, limitMs - (performance.now() - since));
  return Math.round(performance.now() - since);
}

describe('a send caught by a server stop', { timeout: 600_000 }, () => {
  it('registers two friends who have talked', async () => {
    await registerFriendsInChat(pair.server.baseUrl, pair.alice.page, alice, pair.bob.page, bob);
    await exchangeLines(pair.alice.page, pair.bob.page, 'Hello Bob, before any outage.', 'Hello Alice.');
    await pair.alice.page.session.execute(WATCH_FRAMES);
  });

  it.each<[Stage]>([['request'], ['pending'], ['socket']])(
    'a stop while the send waits at its %s: delivered once or given back, and the composer is soon free',
    async (stage) => {
      const page = pair.alice.page;
      const line = `Caught by the stop at the ${stage}.`;
      await page.waitUntil('the composer to be free', () => composerReady(page), 30_000);
      await page.fill('Message composer', line);
      const framesBefore = await page.session.execute<number>('return window.__sentFrames');
      const heldBefore = (await pair.server.stats()).heldRequests;
      if (stage === 'request') await pair.server.faults({ heldPaths: ['/v1/keys/'] });
      await page.pressEnter('Message composer');
      const reached: Record<Stage, () => Promise<boolean>> = {
        // (a send that asks the server nothing reaches its frame instead)
        request: async () =>
          (await pair.server.stats()).heldRequests > heldBefore || (await page.session.execute<number>('return window.__sentFrames')) > framesBefore,
        pending: async () => (await statusOf(page, line)).length > 0,
        socket: async () => (await page.session.execute<number>('return window.__sentFrames')) > framesBefore,
      };
      await page.waitUntil(`the send to reach its ${stage}`, reached[stage], 10_000);

      const { port } = pair.server;
      const stopped = performance.now();
      await rig.stopServer();

      // The person can type again: the send ended, the line handed over or given back.
      const freeAfter = await within(page, 'the composer to be free after the stop', stopped, COMPOSER_FREE_MS, async () =>
        (await composer(page)).enabled,
      );
      const after = await composer(page);
      expect([line, ''], 'the composer holds the line given back, or nothing').toContain(after.value);
      const givenBack = after.value === line;
      if (givenBack) {
        await page.waitUntil('the line given back to show "Failed"', async () => (await statusOf(page, line)).includes('Failed'));
        // The status line says why, in the words of the send that did not go out.
        const told = await Promise.all(GIVEN_BACK_TEXTS.map((text) => page.hasText(text)));
        expect(told, 'the reason under the list').toContain(true);
      }

      const remaining = DOWN_MS - (performance.now() - stopped);
      if (remaining > 0) await new Promise((done) => setTimeout(done, remaining));
      pair.server = await rig.startServer({ stateDir, port });
      const restarted = performance.now();

      // Enter sends again: the line given back, else a new one.
      const next = givenBack ? line : `After the stop at the ${stage}.`;
      if (!givenBack) await page.fill('Message composer', next);
      const sendableAfter = await within(page, 'Send to be possible again', restarted, SENDING_AGAIN_MS, () =>
        page.session.execute<boolean>(
          `return Array.from(document.querySelectorAll('button')).some((b) => b.textContent.trim() === 'Send' && !b.disabled);`,
        ),
      );
      await page.pressEnter('Message composer');
      const sentAfter = await within(page, `"${next}" to show "Sent"`, restarted, SENDING_AGAIN_MS, async () =>
        (await statusOf(page, next)).includes('Sent'),
      );

      // Alice's copy of the caught line: "Failed" beside the one sent again when it was given back;
      // else "Sent" (then Bob has it once) or "Failed" by the closed socket (Bob has it at most once:
      // the server may have taken it just before it stopped).
      const caught = await statusOf(page, line);
      await waitForBodies(pair.bob.page, includesAll(givenBack ? [line] : [next]), 'Bob to receive the line sent after the restart');
      if (givenBack) expect(caught).toEqual(['Failed', 'Sent']);
      else expect(caught).toHaveLength(1);
      if (caught[0] === 'Sent') await waitForBodies(pair.bob.page, includesAll([line]), 'Bob to receive the line shown "Sent"');
      await new Promise((done) => setTimeout(done, 2_000));
      const atBob = (await pair.bob.page.messageBodies()).filter((body) => body === line).length;
      console.log(
        `[send outage] ${stage}: composer free ${String(freeAfter)} ms after the stop, line ${givenBack ? 'given back' : 'handed over'}; ` +
          `Send possible ${String(sendableAfter)} ms and "Sent" ${String(sentAfter)} ms after the restart; the caught line at Alice ${caught.join(', ')}, at Bob ${String(atBob)}x`,
      );
      if (caught[0] === 'Sent' || givenBack) expect(atBob, `"${line}" at Bob`).toBe(1);
      else expect(atBob, `"${line}" at Bob`).toBeLessThanOrEqual(1);
    },
  );
});
