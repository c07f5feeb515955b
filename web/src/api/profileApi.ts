// The signed-in user's own profile.
import { type ProfileUpdate, UserProfile } from '../contract/serverContract';
import { readWriteError } from './errorReaders';
import { readValidated, sendApiRequest } from './request';

export async function updateMyProfile(
  apiBaseUrl: string,
  accessToken: string,
  update: ProfileUpdate,
): Promise<UserProfile> {
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'PATCH',
    path: '/v1/users/me',
    token: accessToken,
    body: update,
    accept: true,
  });
  if (!response.ok) throw await readWriteError(response);
  return readValidated(response, UserProfile);
}
