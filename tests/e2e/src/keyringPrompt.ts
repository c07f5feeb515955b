// The desktop keyring's own password prompt (gnome-keyring's, shown by gcr-prompter on the test
// display), answered through the X server with xdotool as a person would: typing into it, or
// closing it with Escape.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function xdotool(...args: string[]): Promise<string> {
  const { stdout } = await run('xdotool', args, { timeout: 20_000 });
  return stdout;
}

/** The prompt's window, once it shows (xdotool's search fails while nothing matches). */
async function promptWindow(timeoutMs: number): Promise<string> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = await xdotool('search', '--onlyvisible', '--class', 'gcr-prompter').catch(() => '');
    const window = found.split('\n').find((line) => line.trim() !== '');
    if (window !== undefined) return window.trim();
    if (Date.now() > deadline) throw new Error('the keyring prompt did not show');
    await sleep(200);
  }
}

async function gone(window: string, timeoutMs: number): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const shown = await xdotool('search', '--onlyvisible', '--class', 'gcr-prompter').catch(() => '');
    if (!shown.split('\n').some((line) => line.trim() === window)) return;
    await sleep(200);
  }
  throw new Error('the keyring prompt stayed open');
}

/**
 * Waits for the keyring's prompt and answers it: `password` (twice, with `confirm`, as a new
 * keyring asks for it), or `cancel`. The answer comes after a person's moment of reading.
 */
export async function answerKeyringPrompt(
  answer: { password: string; confirm: boolean } | 'cancel',
  timeoutMs = 60_000,
): Promise<void> {
  const window = await promptWindow(timeoutMs);
  await sleep(2_000);
  await xdotool('windowfocus', '--sync', window);
  if (answer === 'cancel') {
    await xdotool('key', 'Escape');
  } else {
    await xdotool('type', '--delay', '40', answer.password);
    if (answer.confirm) {
      await xdotool('key', 'Tab');
      await xdotool('type', '--delay', '40', answer.password);
    }
    await xdotool('key', 'Return');
  }
  await gone(window, 20_000);
}
