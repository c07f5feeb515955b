// Which backend carries a call's media, and whether it is encrypted end to end: native when the
// desktop program offers native LiveKit, else the page's own WebRTC when it can encrypt frames.
import type { CallMediaCapability } from '../native/calls';
import type { BackendDecision, PageE2eeProbe } from './mediaBackend';

export const NATIVE_E2EE_MISSING =
  'Call media E2EE is required (ff.calls_e2ee) but native LiveKit E2EE is not available on this build.';

const PAGE_REASON_HEAD =
  'Call media E2EE is required (ff.calls_e2ee) but this runtime cannot enable insertable-stream encryption.';
const INSERTABLE_STREAMS_HINT =
  ' For test set-ups only: the server\u2019s call-encryption requirement (ff.calls_e2ee) can be switched off at the cost of media privacy (transport encryption remains, and the media server can see media). Production users should use the Windows or macOS clients.';

/** What the page offers; `canStartE2eeWorker` is asked only when the three others hold. */
export function probePageE2ee(scope: typeof globalThis, canStartE2eeWorker: (() => boolean) | null): PageE2eeProbe {
  const hasCryptoSubtle = typeof (scope as { crypto?: { subtle?: unknown } }).crypto?.subtle === 'object';
  const hasWorker = typeof (scope as { Worker?: unknown }).Worker === 'function';
  const sender = (scope as { RTCRtpSender?: { prototype?: object } }).RTCRtpSender;
  const hasInsertableStreams =
    (!!sender?.prototype && 'createEncodedStreams' in sender.prototype) ||
    typeof (scope as { RTCRtpScriptTransform?: unknown }).RTCRtpScriptTransform === 'function';
  const probe: PageE2eeProbe = { hasCryptoSubtle, hasInsertableStreams, hasWorker };
  if (hasCryptoSubtle && hasWorker && hasInsertableStreams) {
    let works = false;
    try {
      works = canStartE2eeWorker?.() ?? false;
    } catch {
      works = false;
    }
    probe.hasE2eeWorkerModule = works;
  }
  return probe;
}

export const supportsPageE2ee = (probe: PageE2eeProbe) =>
  probe.hasCryptoSubtle && probe.hasInsertableStreams && probe.hasWorker && probe.hasE2eeWorkerModule !== false;

export function pageE2eeUnavailableReason(probe: PageE2eeProbe, workerUrl: string): string {
  const missing: string[] = [];
  if (!probe.hasCryptoSubtle) missing.push('Web Crypto (crypto.subtle)');
  if (!probe.hasWorker) missing.push('Web Workers');
  if (!probe.hasInsertableStreams)
    missing.push('WebRTC insertable streams / RTCRtpScriptTransform (the Linux web view does not support LiveKit frame encryption)');
  if (probe.hasE2eeWorkerModule === false)
    missing.push(`LiveKit e2ee-worker failed to load (likely cause: the worker URL ${workerUrl})`);
  return `${PAGE_REASON_HEAD} Missing: ${missing.join('; ')}.${probe.hasInsertableStreams ? '' : INSERTABLE_STREAMS_HINT}`;
}

export function decidePageE2ee(probe: PageE2eeProbe, required: boolean, workerUrl: string): BackendDecision {
  if (supportsPageE2ee(probe)) return { allow: true, useE2ee: true, backend: 'js' };
  if (required) return { allow: false, useE2ee: false, backend: 'js', reason: pageE2eeUnavailableReason(probe, workerUrl) };
  return { allow: true, useE2ee: false, backend: 'js' };
}

export interface BackendChoiceDeps {
  callMediaCapability: () => Promise<CallMediaCapability | null>;
  probePage: () => PageE2eeProbe;
  workerUrl: string;
}

export async function chooseCallBackend(required: boolean, deps: BackendChoiceDeps): Promise<BackendDecision> {
  let capability: CallMediaCapability | null = null;
  try {
    capability = await deps.callMediaCapability();
  } catch {
    // outside the shell, or the command failed: the page path is tried
  }
  if (capability?.nativeLivekit === true) {
    if (!required) return { allow: true, backend: 'native', useE2ee: capability.nativeE2ee };
    if (capability.nativeE2ee) return { allow: true, useE2ee: true, backend: 'native' };
    return { allow: false, useE2ee: false, backend: 'native', reason: NATIVE_E2EE_MISSING };
  }
  return decidePageE2ee(deps.probePage(), required, deps.workerUrl);
}
