// Server configuration and the call endpoints; errors are CallsApiError.
import { type CallMedia, CallJoin, ServerConfig } from '../contract/serverContract';
import { readCallsError } from './errorReaders';
import { fetchRecord, fetchValidated, pathPart } from './request';

export async function getServerConfig(apiBaseUrl: string, accessToken: string): Promise<ServerConfig> {
  return await fetchValidated(apiBaseUrl, { method: 'GET', path: '/v1/config', token: accessToken }, readCallsError, ServerConfig);
}

export async function createCall(
  apiBaseUrl: string,
  accessToken: string,
  conversationId: string,
  media: CallMedia = 'audio',
): Promise<CallJoin> {
  const call = { method: 'POST', path: '/v1/calls', token: accessToken, body: { conversationId, media } };
  return await fetchValidated(apiBaseUrl, call, readCallsError, CallJoin);
}

export async function acceptCall(apiBaseUrl: string, accessToken: string, callId: string): Promise<CallJoin> {
  const call = { method: 'POST', path: `/v1/calls/${pathPart(callId)}/accept`, token: accessToken };
  return await fetchValidated(apiBaseUrl, call, readCallsError, CallJoin);
}

/** Ends a call; answers the answer's `call` value as it came, unvalidated. */
export async function endCall(apiBaseUrl: string, accessToken: string, callId: string): Promise<unknown> {
  const call = { method: 'POST', path: `/v1/calls/${pathPart(callId)}/end`, token: accessToken };
  return (await fetchRecord(apiBaseUrl, call, readCallsError)).call;
}
