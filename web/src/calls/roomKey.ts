// Call room keys: 32 random bytes, carried as standard base64 with padding.
import { base64ToBytes, bytesToBase64 } from '../lib/base64';

export const ROOM_KEY_BYTES = 32;

export function generateRoomKey(): { roomKeyBytes: Uint8Array; roomKeyB64: string } {
  const roomKeyBytes = crypto.getRandomValues(new Uint8Array(ROOM_KEY_BYTES));
  return { roomKeyBytes, roomKeyB64: bytesToBase64(roomKeyBytes) };
}

/** The key's bytes; throws when they are not 32 (or the text is not base64). */
export function decodeRoomKey(roomKeyB64: string): Uint8Array {
  const bytes = base64ToBytes(roomKeyB64);
  if (bytes.length !== ROOM_KEY_BYTES) throw new Error('roomKey must be 32 bytes');
  return bytes;
}

export type RoomKeyCheck = { ok: true; roomKeyB64: string } | { ok: false; reason: string };

export function checkRoomKeyInstalled({ roomKeyB64 }: { roomKeyB64?: string | null | undefined }): RoomKeyCheck {
  if (roomKeyB64) return { ok: true, roomKeyB64 };
  return { ok: false, reason: 'connect refused: roomKey not installed (E2EE required)' };
}
