// What the benchmarks that hold calls between windows share: each window plays to a null sink of
// its own on the sound server (unloaded at the end of the run), the windows started from then on
// call through the room server that scripts/netns-run --room-server started, and a call panel is
// closed whatever its phase.
import { execFileSync } from 'node:child_process';

import { callPanelText, waitForNoPanel } from '../../tests/e2e/src/calls/callHelpers';
import type { Screen } from '../../tests/e2e/src/messenger/screen';

const loadedModules: string[] = [];

/** Loads a null sink of that name on the sound server and answers the name. */
export function nullSink(name: string): string {
  loadedModules.push(execFileSync('pactl', ['load-module', 'module-null-sink', `sink_name=${name}`], { encoding: 'utf8' }).trim());
  return name;
}

/** Unloads every null sink `nullSink` loaded. */
export function unloadNullSinks(): void {
  for (const module of loadedModules.splice(0)) execFileSync('pactl', ['unload-module', module]);
}

/** Sets calls on, with frame encryption, through the room server of scripts/netns-run --room-server. */
export function callThroughRoomServer(): void {
  if (!process.env.ROOM_SERVER_URL || !process.env.ROOM_API_KEY) throw new Error('run inside scripts/netns-run --room-server');
  process.env.TESSARIN_ROOM_URL = process.env.ROOM_SERVER_URL;
  process.env.TESSARIN_ROOM_API_KEY = process.env.ROOM_API_KEY;
  process.env.TESSARIN_ROOM_API_SECRET = process.env.ROOM_API_SECRET;
  process.env.TESSARIN_CALLS_ENABLED = '1';
  process.env.TESSARIN_CALLS_E2EE = '1';
}

/**
 * Closes the call panel or card a window shows, if any, with the first of `buttons` its text
 * names. The panel is redrawn as the call ends: a click that lands on a node just replaced is
 * tried again, three times in all.
 */
export async function closeCallPanel(page: Screen, buttons: readonly string[]): Promise<void> {
  for (let attempt = 0; attempt < 3; attempt++) {
    const text = await callPanelText(page);
    if (text === null) return;
    const button = buttons.find((label) => new RegExp(`\\b${label}\\b`).test(text));
    try {
      if (button) await page.click('button', button);
      await waitForNoPanel(page, 20_000);
      return;
    } catch (error) {
      if (attempt === 2) throw error;
    }
  }
}
