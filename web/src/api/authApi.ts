// Sign-in, registration, token refresh and sign-out. Their errors are AuthApiError values; a
// server that cannot be reached is code "network_error" with status 0.
import { AuthResponse } from '../contract/serverContract';
import { errorText } from '../platform/bridge';
import { AuthApiError } from './apiErrors';
import { bridgedFetch, type BridgedResponse } from './bridgedFetch';
import { asRecord } from './errorReaders';
import { endpointUrl, requestHeaders } from './request';

/**
 * POSTs a JSON record to an authentication endpoint and answers the answer's record, or
 * undefined for 204. An empty answer reads as {}, one that is not JSON as {message: text}.
 */
export async function postAuthJson(
  apiBaseUrl: string,
  path: string,
  body: unknown,
  accessToken?: string,
): Promise<unknown> {
  const url = endpointUrl(apiBaseUrl, path);
  let response: BridgedResponse;
  try {
    response = await bridgedFetch(url, {
      method: 'POST',
      headers: requestHeaders({ json: true, accept: true, token: accessToken }),
      body: JSON.stringify(body),
    });
  } catch (reason) {
    throw new AuthApiError('network_error', `Could not reach ${url} (${errorText(reason)})`, 0);
  }
  if (response.status === 204) return undefined;
  const text = await response.text();
  let record: unknown;
  if (text === '') {
    record = {};
  } else {
    try {
      record = JSON.parse(text);
    } catch {
      record = { message: text };
    }
  }
  if (!response.ok) {
    const fields = asRecord(record);
    const code = typeof fields.code === 'string' ? fields.code : 'request_error';
    const message = typeof fields.message === 'string' ? fields.message : `HTTP ${String(response.status)}`;
    throw new AuthApiError(code, message, response.status);
  }
  return record;
}

export interface LoginInput {
  username: string;
  password: string;
  deviceName?: string;
  deviceId?: string | undefined;
}

export async function authLogin(apiBaseUrl: string, input: LoginInput): Promise<AuthResponse> {
  const body: Record<string, string> = {
    username: input.username,
    password: input.password,
    deviceName: input.deviceName ?? 'Desktop',
  };
  if (input.deviceId) body.deviceId = input.deviceId;
  return AuthResponse.parse(await postAuthJson(apiBaseUrl, '/v1/auth/login', body));
}

export interface RegisterInput {
  username: string;
  password: string;
  displayName: string;
  inviteCode?: string | undefined;
  deviceName?: string;
}

export async function authRegister(apiBaseUrl: string, input: RegisterInput): Promise<AuthResponse> {
  const body: Record<string, string> = {
    username: input.username,
    password: input.password,
    displayName: input.displayName,
  };
  if (input.inviteCode) body.inviteCode = input.inviteCode;
  body.deviceName = input.deviceName ?? 'Desktop';
  return AuthResponse.parse(await postAuthJson(apiBaseUrl, '/v1/auth/register', body));
}

export async function authRefresh(apiBaseUrl: string, refreshToken: string): Promise<AuthResponse> {
  return AuthResponse.parse(await postAuthJson(apiBaseUrl, '/v1/auth/refresh', { refreshToken }));
}

export async function authLogout(apiBaseUrl: string, accessToken: string): Promise<void> {
  await postAuthJson(apiBaseUrl, '/v1/auth/logout', {}, accessToken);
}
