// The participant list of an in-page media room: the local participant first, then every remote
// one, built afresh from the room each time it is reported.
import { type CallParticipant, mapConnectionQuality, shortIdLabel } from './mediaBackend';

/** What the list needs of a participant of the media-room client. */
export interface RoomParticipantView {
  identity: string;
  isSpeaking: boolean;
  isMicrophoneEnabled: boolean;
  connectionQuality: unknown;
  audioTrackPublications: ReadonlyMap<string, { isMuted: boolean }>;
}

export interface RoomView {
  localParticipant: { identity: string; connectionQuality: unknown };
  remoteParticipants: ReadonlyMap<string, RoomParticipantView>;
}

export interface ParticipantListInputs {
  localIdentity?: string | null | undefined;
  resolveLabel?: ((identity: string) => string | null | undefined) | undefined;
  localMuted: boolean;
  activeSpeakers: ReadonlySet<string>;
}

function resolved(inputs: ParticipantListInputs, identity: string): string | undefined {
  const label = inputs.resolveLabel?.(identity);
  return label ? label : undefined;
}

export function buildPageParticipants(room: RoomView, inputs: ParticipantListInputs): CallParticipant[] {
  const local = room.localParticipant;
  const localIdentity = local.identity || inputs.localIdentity || 'local';
  const list: CallParticipant[] = [
    {
      identity: localIdentity,
      label: resolved(inputs, localIdentity) ?? 'You',
      isLocal: true,
      isSpeaking: inputs.activeSpeakers.has(localIdentity),
      isMuted: inputs.localMuted,
      connectionQuality: mapConnectionQuality(local.connectionQuality),
    },
  ];
  for (const remote of room.remoteParticipants.values()) {
    const anyAudioMuted = [...remote.audioTrackPublications.values()].some((publication) => publication.isMuted);
    list.push({
      identity: remote.identity,
      label: resolved(inputs, remote.identity) ?? shortIdLabel(remote.identity),
      isLocal: false,
      isSpeaking: inputs.activeSpeakers.has(remote.identity) || remote.isSpeaking,
      isMuted: anyAudioMuted || !remote.isMicrophoneEnabled,
      connectionQuality: mapConnectionQuality(remote.connectionQuality),
    });
  }
  return list;
}
