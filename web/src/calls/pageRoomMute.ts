// Muting the microphone of an in-page media room. Mute is "hard": the capture track is stopped,
// so the microphone is released, and mute never fails or stalls. Unmute captures anew.

export const MUTE_SETTLE_MS = 400;
export const MIC_DISABLE_GIVE_UP_MS = 1_500;
export const UNMUTE_FAILED = 'Failed to unmute microphone';

interface MicTrack {
  mediaStreamTrack: MediaStreamTrack;
  sender?: RTCRtpSender | undefined;
  mute(): Promise<unknown>;
  unmute(): Promise<unknown>;
  pauseUpstream?: () => Promise<void>;
  resumeUpstream?: () => Promise<void>;
}

interface MicPublication {
  track?: MicTrack | undefined;
  mute(): Promise<unknown>;
  unmute(): Promise<unknown>;
}

export interface MuteRoom {
  localParticipant: {
    audioTrackPublications: ReadonlyMap<string, MicPublication>;
    setMicrophoneEnabled(enabled: boolean): Promise<unknown>;
  };
}

const ignore = () => undefined;
const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function attempt(run: () => Promise<unknown>): Promise<unknown> {
  try {
    return run().catch(ignore);
  } catch {
    return Promise.resolve();
  }
}

function publications(room: MuteRoom): MicPublication[] {
  return [...room.localParticipant.audioTrackPublications.values()];
}

/** Mutes, stops the capture tracks and pauses their senders; ignores every failure. */
export async function hardMute(room: MuteRoom): Promise<void> {
  const pubs = publications(room);
  const mutes = pubs.map((publication) =>
    attempt(async () => {
      const track = publication.track;
      if (!track) return publication.mute();
      try {
        return await track.mute();
      } catch {
        return publication.mute();
      }
    }),
  );
  await Promise.race([Promise.all(mutes), pause(MUTE_SETTLE_MS)]);
  for (const publication of pubs) {
    const track = publication.track;
    if (!track) continue;
    try {
      track.mediaStreamTrack.enabled = false;
      track.mediaStreamTrack.stop();
    } catch {
      // a track that is already gone holds no microphone
    }
    if (typeof track.pauseUpstream === 'function') {
      const pauseUpstream = track.pauseUpstream.bind(track);
      void attempt(pauseUpstream);
    } else if (track.sender) {
      const sender = track.sender;
      void attempt(() => sender.replaceTrack(null));
    }
  }
  void Promise.race([attempt(() => room.localParticipant.setMicrophoneEnabled(false)), pause(MIC_DISABLE_GIVE_UP_MS)]);
}

/** Captures the microphone again and resumes sending; rejects when the capture fails. */
export async function unmuteMicrophone(room: MuteRoom): Promise<void> {
  await attempt(() => room.localParticipant.setMicrophoneEnabled(false));
  await room.localParticipant.setMicrophoneEnabled(true);
  for (const publication of publications(room)) {
    const track = publication.track;
    if (!track) {
      await publication.unmute();
      continue;
    }
    try {
      await track.unmute();
    } catch {
      await publication.unmute();
    }
    track.mediaStreamTrack.enabled = true;
    if (typeof track.resumeUpstream === 'function') await track.resumeUpstream();
  }
}
