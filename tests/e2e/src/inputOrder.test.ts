// Keys and clicks reach the page in the order they were made: keys typed at once into one box
// and a click into another right behind them (real X input through XTest, tessarin_x_keys) all
// land in the first box, and keys typed after the click land in the clicked one. The web view
// on its own hands a click over before keys still waiting for the page.
import { execFileSync } from 'node:child_process';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startDesktop, type DesktopRun } from './desktop';
import { Screen } from './messenger/screen';
import { waitForSignInScreen } from './messenger/flows';

let run: DesktopRun;
let page: Screen;

const rectOf = (selector: string) =>
  run.session.execute<{ x: number; y: number; w: number; h: number }>(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };`,
    [selector],
  );

const valueOf = (selector: string) =>
  run.session.execute<string>('return document.querySelector(arguments[0]).value;', [selector]);

beforeAll(async () => {
  run = await startDesktop('input-order');
  page = new Screen(run.session, 'input-order');
  await waitForSignInScreen(page);
}, 60_000);

afterAll(async () => {
  await run.stop();
});

describe('keys and a click typed at once', () => {
  it('keep their order: the keys before the click in the first box, those after it in the clicked one', async () => {
    const tool = process.env.TESSARIN_X_KEYS;
    if (!tool) throw new Error('TESSARIN_X_KEYS is not set');
    const first = 'input[autocomplete="username"]';
    const second = 'input[type="password"]';
    const box = await rectOf(first);
    const other = await rectOf(second);
    // no letter twice: the keys of one burst share one millisecond, and the web view's hand-back
    // of a key it did not use is told from a new press of the same key by its time
    const before = 'abcdefghijklmnopqrstuv';
    const after = 'wxyz';
    execFileSync(tool, [
      '--window', 'Tessarin',
      '--rect', `${String(box.x)},${String(box.y)},${String(box.w)},${String(box.h)}`,
      '--text', before,
      '--interval-ms', '0',
      '--burst-gap-ms', '0',
      '--focus-click', '1',
      '--clear', '1',
      '--click', `${String(Math.round(other.x + other.w / 2))},${String(Math.round(other.y + other.h / 2))}`,
      '--after', after,
      '--settle-ms', '1500',
    ]);
    expect({ first: await valueOf(first), second: await valueOf(second) }).toEqual({ first: before, second: after });
  }, 60_000);
});
