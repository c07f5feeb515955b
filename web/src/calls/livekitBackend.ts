// The in-page media backend: the call's audio in the page's own WebRTC stack through the
// media-room client library, with frame encryption keyed by the call's room key. It is used only
// where the native call session is not offered.
import { ExternalE2EEKeyProvider, Room, RoomEvent, Track, isBrowserSupported } from 'livekit-client';
import type { RemoteTrack, RoomOptions } from 'livekit-client';

import { canStartE2eeWorker, createE2eeWorker, e2eeWorkerUrl } from './e2eeWorker';
import type { CallMediaConnectParams, CallMediaSession, CallParticipant } from './mediaBackend';
import { buildPageParticipants } from './pageParticipants';
import { UNMUTE_FAILED, hardMute, unmuteMicrophone } from './pageRoomMute';
import { enableRoomE2ee, isRoomE2eeOn } from './roomE2ee';
import { checkRoomKeyInstalled, decodeRoomKey } from './roomKey';

export const KEY_MISSING_FOR_E2EE = 'connect refused: roomKey not installed for E2EE';
export const LINUX_WEBVIEW_UNSUPPORTED =
  'LiveKit WebRTC is not available in this Linux webview: the WebKit engine has no RTCPeerConnection. ' +
  'Voice calls need a Chromium-based client.';
export const WEBVIEW_INCOMPLETE =
  'LiveKit WebRTC is not available in this webview (RTCPeerConnection present but incomplete). ' +
  'Update the webview runtime or try another OS build.';

/** The connected in-page room as the media session reads it. */
export interface PageRoomSession {
  room: Room;
  isE2EEEnabled(): boolean;
  isMuted(): boolean;
  getParticipants(): CallParticipant[];
  setMuted(muted: boolean): Promise<void>;
  disconnect(): Promise<void>;
}

function unsupportedRuntimeText(): string {
  const agent = typeof navigator === 'undefined' ? '' : navigator.userAgent;
  const linuxWebKit = /linux/i.test(agent) && /applewebkit/i.test(agent) && !/chrome|chromium|edg\//i.test(agent);
  return linuxWebKit || typeof RTCPeerConnection === 'undefined' ? LINUX_WEBVIEW_UNSUPPORTED : WEBVIEW_INCOMPLETE;
}

/** Plays a remote audio track; answers the element it created, if any. */
function playRemoteAudio(track: RemoteTrack, target: HTMLMediaElement | undefined): HTMLMediaElement | undefined {
  if (target) {
    track.attach(target);
    return undefined;
  }
  const element = track.attach();
  element.autoplay = true;
  element.hidden = true;
  document.body.appendChild(element);
  element.play().catch(() => undefined);
  return element;
}

const errorText = (reason: unknown, fallback: string) => (reason instanceof Error ? reason : new Error(fallback));

export async function connectLiveKitRoom(params: CallMediaConnectParams): Promise<PageRoomSession> {
  const wantsKey = params.useE2ee || params.e2eeRequired;
  if (wantsKey) {
    const check = checkRoomKeyInstalled({ roomKeyB64: params.roomKeyB64 });
    if (!check.ok) throw new Error(check.reason);
  }
  if (!isBrowserSupported()) throw new Error(unsupportedRuntimeText());

  // The room owns its encryption worker and the audio elements it made; both go when it ends.
  let worker: Worker | undefined;
  const audioElements: HTMLMediaElement[] = [];
  const release = () => {
    worker?.terminate();
    worker = undefined;
    for (const element of audioElements.splice(0)) element.remove();
  };

  const options: Partial<RoomOptions> = {
    adaptiveStream: typeof ResizeObserver !== 'undefined',
    dynacast: true,
    audioCaptureDefaults: { autoGainControl: true, echoCancellation: true, noiseSuppression: true },
  };
  if (params.useE2ee) {
    const roomKeyB64 = params.roomKeyB64;
    if (!roomKeyB64) throw new Error(KEY_MISSING_FOR_E2EE);
    decodeRoomKey(roomKeyB64);
    const keyProvider = new ExternalE2EEKeyProvider({ ratchetWindowSize: 0, failureTolerance: -1 });
    // The base64 text itself is the passphrase, as the native session uses it: both sides
    // derive the same frame key from it.
    await keyProvider.setKey(roomKeyB64);
    worker = createE2eeWorker();
    options.encryption = { keyProvider, worker };
  }

  const room = new Room(options);
  let localMuted = false;
  let activeSpeakers = new Set<string>();
  const participants = () =>
    buildPageParticipants(room, {
      localIdentity: params.localIdentity,
      resolveLabel: params.resolveLabel,
      localMuted,
      activeSpeakers,
    });
  const report = () => {
    params.onParticipantsChanged(participants());
  };

  room
    .on(RoomEvent.TrackSubscribed, (track) => {
      if (track.kind !== Track.Kind.Audio) return;
      const element = playRemoteAudio(track, params.remoteAudioEl);
      if (element) audioElements.push(element);
      report();
    })
    .on(RoomEvent.TrackUnsubscribed, report)
    .on(RoomEvent.ParticipantConnected, report)
    .on(RoomEvent.ParticipantDisconnected, report)
    .on(RoomEvent.TrackMuted, report)
    .on(RoomEvent.TrackUnmuted, report)
    .on(RoomEvent.ConnectionQualityChanged, report)
    .on(RoomEvent.ActiveSpeakersChanged, (speakers) => {
      activeSpeakers = new Set(speakers.map((speaker) => speaker.identity));
      report();
    });

  const leave = async () => {
    await room.disconnect().catch(() => undefined);
    release();
  };
  try {
    await room.connect(params.url, params.token);
  } catch (reason) {
    release();
    throw reason;
  }
  if (params.useE2ee) {
    try {
      await enableRoomE2ee(room, params.e2eeRequired);
    } catch (reason) {
      await leave();
      throw reason;
    }
  }
  try {
    await room.localParticipant.setMicrophoneEnabled(true);
  } catch (reason) {
    await leave();
    throw new Error(reason instanceof Error ? `Microphone error: ${reason.message}` : 'Microphone error');
  }
  report();

  return {
    room,
    isE2EEEnabled: () => isRoomE2eeOn(room),
    isMuted: () => localMuted,
    getParticipants: participants,
    async setMuted(muted: boolean) {
      if (muted) {
        localMuted = true;
        report();
        await hardMute(room);
        report();
        return;
      }
      localMuted = false;
      report();
      try {
        await unmuteMicrophone(room);
      } catch (reason) {
        localMuted = true;
        report();
        throw errorText(reason, UNMUTE_FAILED);
      }
      report();
    },
    async disconnect() {
      await hardMute(room).catch(() => undefined);
      await leave();
    },
  };
}

/** The connected in-page room as the call's media session. */
export function wrapPageRoom(session: PageRoomSession): CallMediaSession {
  return {
    backend: 'js',
    setMuted: (muted) => session.setMuted(muted),
    isMuted: () => session.isMuted(),
    disconnect: () => session.disconnect(),
    isE2EEEnabled: () => session.isE2EEEnabled(),
    getParticipants: () => session.getParticipants(),
  };
}

/** The in-page backend as the call layer uses it: the room opened as a media session, and the
 *  probe of the frame-encryption worker. */
export const pageMediaBackend = {
  connectLiveKitRoom: async (params: CallMediaConnectParams): Promise<CallMediaSession> =>
    wrapPageRoom(await connectLiveKitRoom(params)),
  canStartE2eeWorker,
  e2eeWorkerUrl,
};
