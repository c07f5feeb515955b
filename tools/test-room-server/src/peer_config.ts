// The WebRTC configuration of the server's peer connections: Opus audio (with the audio level
// and mid header extensions) and VP8 video.
import { RTCPeerConnection, RTCRtpCodecParameters, useAudioLevelIndication, useSdesMid } from "werift";
import type { Settings } from "./settings.js";

export const opusPayloadType = 111;
export const vp8PayloadType = 96;

export function newPeerConnection(settings: Pick<Settings, "iceHostAddresses" | "iceOnlyAddress">): RTCPeerConnection {
  const interfaceAddresses = settings.iceOnlyAddress ? { udp4: settings.iceOnlyAddress } : undefined;
  return new RTCPeerConnection({
    bundlePolicy: "max-bundle",
    codecs: {
      audio: [
        new RTCRtpCodecParameters({
          mimeType: "audio/opus",
          clockRate: 48000,
          channels: 2,
          payloadType: opusPayloadType,
          parameters: "minptime=10;useinbandfec=1",
          rtcpFeedback: [{ type: "transport-cc" }],
        }),
      ],
      // Clients may offer receive-only video sections up front; VP8 lets them be negotiated.
      video: [
        new RTCRtpCodecParameters({
          mimeType: "video/VP8",
          clockRate: 90000,
          payloadType: vp8PayloadType,
          rtcpFeedback: [{ type: "nack" }, { type: "nack", parameter: "pli" }, { type: "transport-cc" }],
        }),
      ],
    },
    headerExtensions: { audio: [useSdesMid(), useAudioLevelIndication()], video: [useSdesMid()] },
    iceUseIpv4: true,
    iceUseIpv6: false,
    iceAdditionalHostAddresses: settings.iceHostAddresses.length > 0 ? settings.iceHostAddresses : undefined,
    iceInterfaceAddresses: interfaceAddresses,
  });
}
