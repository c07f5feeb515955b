// Key bundle upload, peer bundle fetch and the active device of a user; errors are KeysApiError.
import {
  type ActiveDevice,
  type KeyBundleUpload,
  KeyBundleUploadResult,
  PeerBundleResponse,
} from '../contract/serverContract';
import { KeysApiError } from './apiErrors';
import { asRecord, readKeysError } from './errorReaders';
import { pathPart, readValidated, sendApiRequest } from './request';

export async function putKeyBundle(
  apiBaseUrl: string,
  accessToken: string,
  upload: KeyBundleUpload,
): Promise<KeyBundleUploadResult> {
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'PUT',
    path: '/v1/keys/bundle',
    token: accessToken,
    body: upload,
    accept: true,
  });
  if (!response.ok) throw await readKeysError(response);
  return readValidated(response, KeyBundleUploadResult);
}

export async function fetchPeerBundle(
  apiBaseUrl: string,
  accessToken: string,
  userId: string,
): Promise<PeerBundleResponse> {
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'GET',
    path: `/v1/keys/bundle/${pathPart(userId)}`,
    token: accessToken,
    accept: true,
  });
  if (!response.ok) throw await readKeysError(response);
  return readValidated(response, PeerBundleResponse);
}

export async function fetchActiveDevice(apiBaseUrl: string, accessToken: string, userId: string): Promise<ActiveDevice> {
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'GET',
    path: `/v1/keys/active-device/${pathPart(userId)}`,
    token: accessToken,
    accept: true,
  });
  if (!response.ok) throw await readKeysError(response);
  const answer = asRecord(await response.json());
  const { userId: answerUserId, deviceId, registrationId } = answer;
  if (
    typeof deviceId !== 'string' ||
    deviceId === '' ||
    typeof answerUserId !== 'string' ||
    answerUserId === '' ||
    typeof registrationId !== 'number' ||
    !Number.isInteger(registrationId)
  ) {
    throw new KeysApiError('validation_error', 'Invalid active-device response', 500);
  }
  return { userId: answerUserId, deviceId, registrationId };
}
