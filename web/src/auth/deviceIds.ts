// What this installation remembers per account: the device id the server gave it (by user name,
// trimmed and lower-cased), and the user the local identity was made for.
import { readStored, writeStored } from '../storage/pageStorage';

const DEVICE_ID_PREFIX = 'tessarin.deviceId.';
const IDENTITY_USER_KEY = 'tessarin.identityUserId';

export const deviceIdKey = (username: string) => DEVICE_ID_PREFIX + username.trim().toLowerCase();

export function rememberedDeviceId(username: string): string | null {
  const value = readStored(deviceIdKey(username));
  return value === null || value === '' ? null : value;
}

export function rememberDeviceId(username: string, deviceId: string): void {
  writeStored(deviceIdKey(username), deviceId);
}

/** The user whose keys the local identity holds, or null when this installation never said. */
export function identityOwner(): string | null {
  const value = readStored(IDENTITY_USER_KEY);
  return value === null || value === '' ? null : value;
}

export function rememberIdentityOwner(userId: string): void {
  writeStored(IDENTITY_USER_KEY, userId);
}
