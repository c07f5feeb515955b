// A test page around the in-page call media backend: the test drives it through `window.pageCall`
// and reads what it hears and what it reports.
import { connectLiveKitRoom, type PageRoomSession } from '../../../../web/src/calls/livekitBackend';
import type { CallParticipant } from '../../../../web/src/calls/mediaSessionTypes';
import { pageMediaBackend } from '../../../../web/src/calls/livekitBackend';

interface JoinRequest {
  url: string;
  token: string;
  callId: string;
  roomKeyB64: string | null;
  identity: string;
}

let session: PageRoomSession | null = null;
let lastParticipants: CallParticipant[] = [];
const encryptionErrors: string[] = [];

async function audioEnergy(identity: string): Promise<{ energy: number; seconds: number } | null> {
  const remote = session?.room.getParticipantByIdentity(identity);
  if (!remote) return null;
  for (const publication of remote.audioTrackPublications.values()) {
    const report = await publication.track?.getRTCStatsReport();
    if (!report) continue;
    for (const entry of report.values() as IterableIterator<Record<string, unknown>>) {
      if (entry.type === 'inbound-rtp' && entry.kind === 'audio') {
        return { energy: Number(entry.totalAudioEnergy ?? 0), seconds: Number(entry.totalSamplesDuration ?? 0) };
      }
    }
  }
  return null;
}

const pageCall = {
  async join(request: JoinRequest): Promise<string> {
    try {
      session = await connectLiveKitRoom({
        backend: 'js',
        callId: request.callId,
        url: request.url,
        token: request.token,
        roomKeyB64: request.roomKeyB64,
        useE2ee: request.roomKeyB64 !== null,
        e2eeRequired: request.roomKeyB64 !== null,
        localIdentity: request.identity,
        resolveLabel: () => null,
        onParticipantsChanged: (list) => {
          lastParticipants = list;
        },
      });
    } catch (reason) {
      return reason instanceof Error ? reason.message : String(reason);
    }
    session.room.on('encryptionError', (error, participant) => {
      encryptionErrors.push(`${participant?.identity ?? '-'}: ${error.message}`);
    });
    return '';
  },
  /** Root mean square of the audio decoded from `identity` over `ms`, in full scale; -1 before it. */
  async hears(identity: string, ms: number): Promise<number> {
    const before = await audioEnergy(identity);
    await new Promise((resolve) => setTimeout(resolve, ms));
    const after = await audioEnergy(identity);
    if (!before || !after) return -1;
    const seconds = after.seconds - before.seconds;
    return seconds > 0 ? Math.sqrt((after.energy - before.energy) / seconds) : 0;
  },
  state() {
    const remoteEncrypted: Record<string, boolean> = {};
    for (const remote of session?.room.remoteParticipants.values() ?? []) remoteEncrypted[remote.identity] = remote.isEncrypted;
    return {
      e2eeEnabled: session?.isE2EEEnabled() ?? false,
      muted: session?.isMuted() ?? false,
      participants: session?.getParticipants() ?? [],
      reported: lastParticipants,
      remoteEncrypted,
      encryptionErrors,
      microphoneLive: [...(session?.room.localParticipant.audioTrackPublications.values() ?? [])].some(
        (publication) => publication.track?.mediaStreamTrack.readyState === 'live',
      ),
    };
  },
  async setMuted(muted: boolean): Promise<string> {
    try {
      await session?.setMuted(muted);
      return '';
    } catch (reason) {
      return reason instanceof Error ? reason.message : String(reason);
    }
  },
  async leave(): Promise<void> {
    await session?.disconnect();
    session = null;
  },
};

(window as unknown as { pageCall: typeof pageCall }).pageCall = pageCall;
(window as unknown as { workerUrl: string }).workerUrl = pageMediaBackend.e2eeWorkerUrl;
document.title = 'page call ready';
