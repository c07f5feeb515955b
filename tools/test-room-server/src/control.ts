// The test control endpoint (enabled only with --test-control):
//   GET  /control/rooms                                   rooms, participants, tracks, packet counts
//   POST /control/rooms/<room>/delete                     ends the room: every participant gets a leave (RoomDeleted)
//   POST /control/rooms/<room>/participants/<id>/remove   removes one participant (ParticipantRemoved)
//   GET  /control/stats                                   the server process's CPU time and memory
import { DisconnectReason, Encryption_Type, TrackSource, TrackType, ParticipantInfo_State } from "@livekit/protocol";
import type { IncomingMessage, ServerResponse } from "node:http";
import { reply } from "./http_reply.js";
import type { Room } from "./room.js";

/** What the control endpoint reads of the server: its rooms by name. */
export interface ControlledRooms {
  readonly rooms: ReadonlyMap<string, Room>;
}

function json(response: ServerResponse, status: number, value: unknown): void {
  reply(response, status, JSON.stringify(value), "application/json");
}

export function roomsSnapshot(server: ControlledRooms): unknown {
  return [...server.rooms.values()].map((room) => ({
    sid: room.sid,
    name: room.name,
    participants: [...room.participants.values()].map((participant) => ({
      sid: participant.sid,
      identity: participant.identity,
      name: participant.grant.name,
      state: ParticipantInfo_State[participant.state],
      speaking: participant.speaking,
      publisherConnection: participant.publisher.pc.connectionState,
      subscriberConnection: participant.subscriber.pc.connectionState,
      tracks: [...participant.tracks.values()].map((track) => ({
        sid: track.sid,
        name: track.info.name,
        type: TrackType[track.info.type],
        source: TrackSource[track.info.source],
        muted: track.info.muted,
        encryption: Encryption_Type[track.info.encryption],
        live: track.live,
        packetsReceived: track.packetsReceived,
        bytesReceived: track.bytesReceived,
        audioLevelSum: track.audioLevelSum,
        audioLevelPackets: track.audioLevelPackets,
        forwardedTo: Object.fromEntries(
          [...track.downTracks].map(([sid, down]) => [room.participants.get(sid)?.identity ?? sid, down.packetsSent]),
        ),
      })),
    })),
  }));
}

export function handleControl(server: ControlledRooms, request: IncomingMessage, url: URL, response: ServerResponse): void {
  const parts = url.pathname.split("/").filter((part) => part !== "").map(decodeURIComponent);
  const method = request.method ?? "GET";
  if (method === "GET" && parts.length === 2 && parts[1] === "rooms") return json(response, 200, roomsSnapshot(server));
  if (method === "GET" && parts.length === 2 && parts[1] === "stats") {
    const cpu = process.cpuUsage();
    return json(response, 200, {
      userCpuMicros: cpu.user,
      systemCpuMicros: cpu.system,
      uptimeSeconds: process.uptime(),
      rssBytes: process.memoryUsage().rss,
    });
  }
  if (method === "POST" && parts[1] === "rooms" && parts.length >= 4) {
    const room = server.rooms.get(parts[2] ?? "");
    if (!room) return json(response, 404, { error: "no such room" });
    if (parts.length === 4 && parts[3] === "delete") {
      const count = room.participants.size;
      room.remove(DisconnectReason.ROOM_DELETED);
      return json(response, 200, { removed: count });
    }
    if (parts.length === 6 && parts[3] === "participants" && parts[5] === "remove") {
      const participant = room.byIdentity(parts[4] ?? "");
      if (!participant) return json(response, 404, { error: "no such participant" });
      participant.sendLeave(DisconnectReason.PARTICIPANT_REMOVED);
      room.participantLeft(participant, DisconnectReason.PARTICIPANT_REMOVED);
      return json(response, 200, { removed: 1 });
    }
  }
  json(response, 404, { error: "not found" });
}
