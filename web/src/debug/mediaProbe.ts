// The media probes of the developer panel: what this web view offers of the capture interfaces
// (microphone, camera, screen) and of WebRTC, each probe bounded in time. Every track a probe
// obtains is stopped when the probe ends, also when the capture answers only after its time
// limit ran out, so no device stays captured.
import { isDesktop } from '../platform/bridge';

export type ProbeStatus = 'pass' | 'fail' | 'skip' | 'unsupported';

export interface MediaProbeResult {
  id: string;
  label: string;
  status: ProbeStatus;
  detail: string;
  errorName?: string;
  durationMs: number;
}

export type OsGuess = 'windows' | 'macos' | 'linux' | 'unknown';

export interface ProbeEnvironment {
  userAgent: string;
  platform: string;
  isSecureContext: boolean;
  inShell: boolean;
  hasMediaDevices: boolean;
  hasGetUserMedia: boolean;
  hasGetDisplayMedia: boolean;
  osGuess: OsGuess;
}

export interface ProbeRun {
  ranAt: string;
  environment: ProbeEnvironment;
  results: MediaProbeResult[];
}

/** The parts of the page the probes read; tests give their own. */
export interface ProbeHost {
  userAgent: string;
  platform: string;
  isSecureContext: boolean;
  mediaDevices?: Partial<Pick<MediaDevices, 'enumerateDevices' | 'getUserMedia' | 'getDisplayMedia'>> | undefined;
  hasPeerConnection: boolean;
  now(): number;
}

export const ENUMERATE_TIMEOUT_MS = 5_000;
export const USER_MEDIA_TIMEOUT_MS = 15_000;
export const DISPLAY_MEDIA_TIMEOUT_MS = 30_000;

export function pageProbeHost(): ProbeHost {
  const nav = globalThis.navigator as Navigator | undefined;
  return {
    userAgent: nav?.userAgent ?? '',
    // eslint-disable-next-line @typescript-eslint/no-deprecated -- the report names the platform the page sees
    platform: nav?.platform ?? '',
    isSecureContext: globalThis.isSecureContext,
    mediaDevices: nav?.mediaDevices,
    hasPeerConnection: typeof (globalThis as { RTCPeerConnection?: unknown }).RTCPeerConnection === 'function',
    now: () => performance.now(),
  };
}

export function guessOs(userAgent: string, platform: string): OsGuess {
  const text = `${userAgent} ${platform}`.toLowerCase();
  if (text.includes('win')) return 'windows';
  if (['mac', 'iphone', 'ipad'].some((word) => text.includes(word))) return 'macos';
  if (['linux', 'x11', 'wayland'].some((word) => text.includes(word))) return 'linux';
  return 'unknown';
}

export function probeEnvironment(host: ProbeHost): ProbeEnvironment {
  const devices = host.mediaDevices;
  return {
    userAgent: host.userAgent,
    platform: host.platform,
    isSecureContext: host.isSecureContext,
    inShell: isDesktop(),
    hasMediaDevices: devices !== undefined,
    hasGetUserMedia: typeof devices?.getUserMedia === 'function',
    hasGetDisplayMedia: typeof devices?.getDisplayMedia === 'function',
    osGuess: guessOs(host.userAgent, host.platform),
  };
}

class ProbeTimeout extends Error {
  constructor(label: string, ms: number) {
    super(`${label} timed out after ${String(ms)}ms`);
    this.name = 'TimeoutError';
  }
}

/** The answer within `ms`, else a time-out; a late answer is handed to `late` and dropped. */
function within<T>(work: Promise<T>, ms: number, label: string, late: (value: T) => void): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      reject(new ProbeTimeout(label, ms));
    }, ms);
    work.then(
      (value) => {
        clearTimeout(timer);
        if (timedOut) late(value);
        else resolve(value);
      },
      (reason: unknown) => {
        clearTimeout(timer);
        if (!timedOut) reject(reason instanceof Error ? reason : new Error(String(reason)));
      },
    );
  });
}

const UNSUPPORTED_ERRORS = ['NotFoundError', 'DevicesNotFoundError', 'NotSupportedError', 'TypeError'];

function failure(reason: unknown): Pick<MediaProbeResult, 'status' | 'detail' | 'errorName'> {
  if (reason instanceof ProbeTimeout) return { status: 'fail', detail: reason.message };
  const name = typeof (reason as { name?: unknown } | null)?.name === 'string' ? (reason as { name: string }).name : '';
  const message = reason instanceof Error ? reason.message : String(reason);
  const status: ProbeStatus = UNSUPPORTED_ERRORS.includes(name) ? 'unsupported' : 'fail';
  return name === '' ? { status, detail: message } : { status, detail: message, errorName: name };
}

async function timed(
  host: ProbeHost,
  id: string,
  label: string,
  work: () => Promise<Pick<MediaProbeResult, 'status' | 'detail' | 'errorName'>>,
): Promise<MediaProbeResult> {
  const started = host.now();
  let outcome: Pick<MediaProbeResult, 'status' | 'detail' | 'errorName'>;
  try {
    outcome = await work();
  } catch (reason) {
    outcome = failure(reason);
  }
  return { id, label, ...outcome, durationMs: Math.round(host.now() - started) };
}

const stopTracks = (stream: MediaStream) => {
  for (const track of stream.getTracks()) track.stop();
};

const trackList = (stream: MediaStream) =>
  `tracks=[${stream
    .getTracks()
    .map((track) => `${track.kind}:${track.readyState}:${track.label || '?'}`)
    .join('; ')}]`;

function captureProbe(
  host: ProbeHost,
  id: string,
  label: string,
  ms: number,
  capture: (() => Promise<MediaStream>) | null,
  missing: string,
): Promise<MediaProbeResult> {
  return timed(host, id, label, async () => {
    if (capture === null) return { status: 'unsupported', detail: missing };
    const stream = await within(capture(), ms, label, stopTracks);
    try {
      return { status: 'pass', detail: trackList(stream) };
    } finally {
      stopTracks(stream);
    }
  });
}

/** The probes that need no permission: the secure context, the device list, the interfaces present. */
export async function runApiProbes(host: ProbeHost): Promise<MediaProbeResult[]> {
  const env = probeEnvironment(host);
  const devices = host.mediaDevices;
  const flags = `mediaDevices=${String(env.hasMediaDevices)} isSecureContext=${String(env.isSecureContext)} inShell=${String(env.inShell)}`;
  const results: MediaProbeResult[] = [];
  results.push(
    await timed(host, 'secure-context', 'secure context / mediaDevices API', () => {
      if (!env.hasMediaDevices) return Promise.resolve({ status: 'unsupported', detail: flags });
      return Promise.resolve({ status: env.isSecureContext || env.inShell ? 'pass' : 'fail', detail: flags });
    }),
  );
  results.push(
    await timed(host, 'enumerateDevices', 'enumerateDevices()', async () => {
      if (typeof devices?.enumerateDevices !== 'function') {
        return { status: 'unsupported', detail: 'navigator.mediaDevices is missing' };
      }
      const list = await within(devices.enumerateDevices(), ENUMERATE_TIMEOUT_MS, 'enumerateDevices()', () => undefined);
      const kinds: Record<string, number> = {};
      for (const device of list) kinds[device.kind] = (kinds[device.kind] ?? 0) + 1;
      return { status: 'pass', detail: `devices=${String(list.length)} kinds=${JSON.stringify(kinds)}` };
    }),
  );
  const present = (id: string, label: string, yes: boolean) =>
    timed(host, id, label, () => Promise.resolve({ status: yes ? 'pass' : 'unsupported', detail: String(yes) }));
  results.push(await present('api-getUserMedia', 'API: getUserMedia present', env.hasGetUserMedia));
  results.push(await present('api-getDisplayMedia', 'API: getDisplayMedia present', env.hasGetDisplayMedia));
  // calls in the page need WebRTC; this web view may not have it (calls then go native)
  results.push(await present('api-RTCPeerConnection', 'API: RTCPeerConnection present', host.hasPeerConnection));
  return results;
}

/** The API probes, then microphone, camera and screen capture. */
export async function runFullProbes(host: ProbeHost): Promise<MediaProbeResult[]> {
  const results = await runApiProbes(host);
  const devices = host.mediaDevices;
  const userMedia =
    typeof devices?.getUserMedia === 'function' ? devices.getUserMedia.bind(devices) : null;
  const displayMedia =
    typeof devices?.getDisplayMedia === 'function' ? devices.getDisplayMedia.bind(devices) : null;
  const noUserMedia = 'getUserMedia not available';
  results.push(
    await captureProbe(host, 'gum-audio', 'getUserMedia(audio)', USER_MEDIA_TIMEOUT_MS, userMedia && (() => userMedia({ audio: true, video: false })), noUserMedia),
  );
  results.push(
    await captureProbe(
      host,
      'gum-video',
      'getUserMedia(video)',
      USER_MEDIA_TIMEOUT_MS,
      userMedia && (() => userMedia({ audio: false, video: { width: { ideal: 640 }, height: { ideal: 360 } } })),
      noUserMedia,
    ),
  );
  results.push(
    await captureProbe(
      host,
      'getDisplayMedia',
      'getDisplayMedia()',
      DISPLAY_MEDIA_TIMEOUT_MS,
      displayMedia && (() => displayMedia({ video: true, audio: false })),
      'getDisplayMedia not available on this webview/browser',
    ),
  );
  return results;
}

const cell = (text: string) => text.replace(/\|/g, '\\|').replace(/\r?\n/g, ' ');

/** The report "Copy markdown" puts on the clipboard. */
export function probeMarkdown(run: ProbeRun): string {
  const env = run.environment;
  return [
    `## Probe run — ${run.ranAt}`,
    '',
    '| Field | Value |',
    '|-------|-------|',
    `| OS guess | ${env.osGuess} |`,
    `| Desktop shell | ${env.inShell ? 'yes' : 'no'} |`,
    `| Platform | ${env.platform} |`,
    `| Secure context | ${String(env.isSecureContext)} |`,
    `| User agent | \`${env.userAgent.replace(/\|/g, '/')}\` |`,
    '',
    '| Probe | Status | Detail |',
    '|-------|--------|--------|',
    ...run.results.map(
      (result) =>
        `| ${result.label} | **${result.status}** | ${cell(result.detail)}${result.errorName ? ` (${result.errorName})` : ''} |`,
    ),
    '',
  ].join('\n');
}
