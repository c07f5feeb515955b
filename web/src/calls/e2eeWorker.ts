// The media-room client's frame-encryption worker. The build emits its script as an asset of its
// own under /assets/, and the page starts it from there (the page's own origin).
import E2eeWorkerScript from 'livekit-client/e2ee-worker?worker';
import e2eeWorkerAddress from 'livekit-client/e2ee-worker?worker&url';

/** The worker script's asset address (named when it fails to load). */
export const e2eeWorkerUrl: string = e2eeWorkerAddress;

export function createE2eeWorker(): Worker {
  return new E2eeWorkerScript({ name: 'livekit-e2ee' });
}

/** True when the encryption worker can be started here; the probe worker is ended at once. */
export function canStartE2eeWorker(): boolean {
  try {
    createE2eeWorker().terminate();
    return true;
  } catch {
    return false;
  }
}
