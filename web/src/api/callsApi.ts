// Server configuration and the call endpoints; errors are CallsApiError.
import { type CallMedia, CallJoin, ServerConfig } from '../contract/serverContract';
import { asRecord, readCallsError } from './errorReaders';
import { pathPart, readValidated, sendApiRequest } from './request';

export async function getServerConfig(apiBaseUrl: string, accessToken: string): Promise<ServerConfig> {
  const response = await sendApiRequest(apiBaseUrl, { method: 'GET', path: '/v1/config', token: accessToken, accept: true });
  if (!response.ok) throw await readCallsError(response);
  return readValidated(response, ServerConfig);
}

export async function createCall(
  apiBaseUrl: string,
  accessToken: string,
  conversationId: string,
  media: CallMedia = 'audio',
): Promise<CallJoin> {
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'POST',
    path: '/v1/calls',
    token: accessToken,
    body: { conversationId, media },
    accept: true,
  });
  if (!response.ok) throw await readCallsError(response);
  return readValidated(response, CallJoin);
}

export async function acceptCall(apiBaseUrl: string, accessToken: string, callId: string): Promise<CallJoin> {
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'POST',
    path: `/v1/calls/${pathPart(callId)}/accept`,
    token: accessToken,
    accept: true,
  });
  if (!response.ok) throw await readCallsError(response);
  return readValidated(response, CallJoin);
}

/** Ends a call; answers the answer's `call` value as it came, unvalidated. */
export async function endCall(apiBaseUrl: string, accessToken: string, callId: string): Promise<unknown> {
  const response = await sendApiRequest(apiBaseUrl, {
    method: 'POST',
    path: `/v1/calls/${pathPart(callId)}/end`,
    token: accessToken,
    accept: true,
  });
  if (!response.ok) throw await readCallsError(response);
  return asRecord(await response.json()).call;
}
