// The signed-in user's own profile.
import { type ProfileUpdate, UserProfile } from '../contract/serverContract';
import { readWriteError } from './errorReaders';
import { fetchValidated } from './request';

export async function updateMyProfile(
  apiBaseUrl: string,
  accessToken: string,
  update: ProfileUpdate,
): Promise<UserProfile> {
  const call = { method: 'PATCH', path: '/v1/users/me', token: accessToken, body: update };
  return await fetchValidated(apiBaseUrl, call, readWriteError, UserProfile);
}
