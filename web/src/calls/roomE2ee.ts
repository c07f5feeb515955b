// Turning on frame encryption in a connected in-page media room: two tries, each polling the
// room's flag every 50 ms for up to 3 s; fail closed when encryption is required.

export const E2EE_POLL_MS = 50;
export const E2EE_TRY_MS = 3_000;
export const E2EE_FAIL_CLOSED = 'Call media E2EE could not be enabled (fail closed)';
export const E2EE_ENABLE_FAILED = 'Failed to enable call E2EE';

export interface E2eeRoom {
  isE2EEEnabled: boolean;
  localParticipant: { isE2EEEnabled: boolean };
  setE2EEEnabled(enabled: boolean): Promise<void>;
}

export function isRoomE2eeOn(room: E2eeRoom): boolean {
  return room.isE2EEEnabled || room.localParticipant.isE2EEEnabled;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function tryEnable(room: E2eeRoom, required: boolean): Promise<boolean> {
  try {
    await room.setE2EEEnabled(true);
  } catch (reason) {
    if (required) throw reason instanceof Error ? reason : new Error(E2EE_ENABLE_FAILED);
    return false;
  }
  const deadline = Date.now() + E2EE_TRY_MS;
  while (!isRoomE2eeOn(room)) {
    if (Date.now() >= deadline) return isRoomE2eeOn(room);
    await pause(E2EE_POLL_MS);
  }
  return true;
}

/** Resolves once encryption is on, or (when not required) after two tries without it. */
export async function enableRoomE2ee(room: E2eeRoom, required: boolean): Promise<void> {
  if (isRoomE2eeOn(room)) return;
  if (await tryEnable(room, required)) return;
  if (await tryEnable(room, required)) return;
  if (required) throw new Error(E2EE_FAIL_CLOSED);
}
