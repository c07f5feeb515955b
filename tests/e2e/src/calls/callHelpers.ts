// What the call end-to-end cases measure: the decoded audio on the shared speaker sink, the
// room server's view of the room, and the call panel of a window.
import { spawn } from 'node:child_process';

import type { Screen } from '../messenger/screen';

/** What every program played to the null sink "spk" during `ms`: mono 16-bit samples at `rate`. */
async function recordSpeaker(ms: number, rate: number): Promise<Buffer> {
  const recorder = spawn('parecord', ['--device=spk.monitor', '--raw', '--format=s16le', `--rate=${String(rate)}`, '--channels=1'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const chunks: Buffer[] = [];
  recorder.stdout.on('data', (chunk: Buffer) => chunks.push(chunk));
  await new Promise((resolve) => setTimeout(resolve, ms));
  recorder.kill('SIGTERM');
  await new Promise((resolve) => recorder.once('close', resolve));
  return Buffer.concat(chunks);
}

/** RMS (0..1) of what every program played to the null sink "spk" during `ms`. */
export async function speakerRms(ms: number): Promise<number> {
  const data = await recordSpeaker(ms, 16000);
  // the first 200 ms are the recorder settling in
  const skip = Math.min(data.length, 16000 * 2 * 0.2) & ~1;
  let sum = 0;
  let count = 0;
  for (let i = skip; i + 1 < data.length; i += 2) {
    const sample = data.readInt16LE(i) / 32768;
    sum += sample * sample;
    count += 1;
  }
  return count === 0 ? 0 : Math.sqrt(sum / count);
}

export interface RoomTrack {
  type: string;
  muted: boolean;
  encryption: string;
  packetsReceived: number;
  forwardedTo: Record<string, number>;
}

export interface RoomParticipant {
  identity: string;
  tracks: RoomTrack[];
}

export interface RoomView {
  name: string;
  participants: RoomParticipant[];
}

export async function roomsNow(): Promise<RoomView[]> {
  const control = process.env.ROOM_CONTROL_URL;
  if (!control) throw new Error('ROOM_CONTROL_URL is not set');
  const response = await fetch(`${control}/rooms`);
  return (await response.json()) as RoomView[];
}

/** The call panel's visible text, or null when no call panel or card is shown. */
export function callPanelText(page: Screen): Promise<string | null> {
  return page.session.execute<string | null>(
    `const panel = [...document.querySelectorAll('section[role=dialog], [role=alert]')]
       .find((el) => el.querySelector('h2') && /call|Calling|Connecting|Voice/i.test(el.querySelector('h2').textContent));
     return panel ? panel.innerText.replace(/\\s+/g, ' ').trim() : null;`,
  );
}

/** The participant tiles of the call panel: label and status line of each. */
export function callTiles(page: Screen): Promise<string[]> {
  return page.session.execute<string[]>(
    `const list = document.querySelector('[aria-label="Call participants"]');
     return list ? [...list.querySelectorAll('li')].map((li) => li.innerText.replace(/\\s+/g, ' ').trim()) : [];`,
  );
}

export async function waitForPanel(page: Screen, what: RegExp, timeoutMs = 30_000): Promise<string> {
  const seen: { text: string | null } = { text: null };
  await page
    .waitUntil(
      `the call panel to show ${String(what)}`,
      async () => {
        seen.text = await callPanelText(page);
        return seen.text !== null && what.test(seen.text);
      },
      timeoutMs,
    )
    .catch((error: unknown) => {
      throw new Error(`${String(error)}; shown: ${String(seen.text)}`);
    });
  return seen.text ?? '';
}

export async function waitForNoPanel(page: Screen, timeoutMs = 30_000): Promise<void> {
  await page.waitUntil('the call panel to close', async () => (await callPanelText(page)) === null, timeoutMs);
}

/** The amplitude (0..1) of `freq` in a block of 16-bit mono samples: a Hann-windowed Goertzel filter. */
export function toneLevel(samples: Buffer, freq: number, rate: number): number {
  const n = samples.length >> 1;
  const coefficient = 2 * Math.cos((2 * Math.PI * freq) / rate);
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < n; i++) {
    const hann = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1));
    const s0 = (samples.readInt16LE(i * 2) / 32768) * hann + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // the Hann window halves a steady tone's sum
  return (2 * Math.sqrt(Math.max(s1 * s1 + s2 * s2 - coefficient * s1 * s2, 0))) / (n * 0.5);
}

/**
 * The level of each of `freqs` in every 100 ms block of what every program played to the null
 * sink "spk" during `ms`, so tones a few tens of hertz apart are told apart.
 */
export async function speakerToneLevels(ms: number, freqs: number[]): Promise<Map<number, number[]>> {
  const rate = 16000;
  const data = await recordSpeaker(ms, rate);
  const block = (rate / 10) * 2;
  const levels = new Map<number, number[]>(freqs.map((f) => [f, []]));
  for (let start = 0; start + block <= data.length; start += block) {
    for (const freq of freqs) levels.get(freq)?.push(toneLevel(data.subarray(start, start + block), freq, rate));
  }
  return levels;
}
