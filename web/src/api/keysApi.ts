// Key bundle upload, peer bundle fetch and the active device of a user; errors are KeysApiError.
import {
  type ActiveDevice,
  type KeyBundleUpload,
  KeyBundleUploadResult,
  PeerBundleResponse,
} from '../contract/serverContract';
import { KeysApiError } from './apiErrors';
import { readKeysError } from './errorReaders';
import { fetchRecord, fetchValidated, pathPart } from './request';

export async function putKeyBundle(
  apiBaseUrl: string,
  accessToken: string,
  upload: KeyBundleUpload,
): Promise<KeyBundleUploadResult> {
  const call = { method: 'PUT', path: '/v1/keys/bundle', token: accessToken, body: upload };
  return await fetchValidated(apiBaseUrl, call, readKeysError, KeyBundleUploadResult);
}

export async function fetchPeerBundle(
  apiBaseUrl: string,
  accessToken: string,
  userId: string,
): Promise<PeerBundleResponse> {
  const call = { method: 'GET', path: `/v1/keys/bundle/${pathPart(userId)}`, token: accessToken };
  return await fetchValidated(apiBaseUrl, call, readKeysError, PeerBundleResponse);
}

export async function fetchActiveDevice(apiBaseUrl: string, accessToken: string, userId: string): Promise<ActiveDevice> {
  const call = { method: 'GET', path: `/v1/keys/active-device/${pathPart(userId)}`, token: accessToken };
  const answer = await fetchRecord(apiBaseUrl, call, readKeysError);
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
