// Small pieces every endpoint function shares: the endpoint URL, the three request headers, the
// check of the answer's status and the reading of a successful answer.
import type { z } from 'zod';

import { bridgedFetch, type BridgedResponse } from './bridgedFetch';
import { asRecord } from './errorReaders';

/** The base URL with one trailing "/" removed, followed by the endpoint's path. */
export function endpointUrl(apiBaseUrl: string, path: string): string {
  return (apiBaseUrl.endsWith('/') ? apiBaseUrl.slice(0, -1) : apiBaseUrl) + path;
}

/** A path parameter, percent-encoded as a URI component. */
export const pathPart = (value: string): string => encodeURIComponent(value);

export interface HeaderChoice {
  /** "accept: application/json" (A). */
  accept?: boolean;
  /** "content-type: application/json" (C). */
  json?: boolean;
  /** "authorization: Bearer <token>" (B). */
  token?: string | undefined;
}

export function requestHeaders(choice: HeaderChoice): Record<string, string> {
  const headers: Record<string, string> = {};
  if (choice.json) headers['content-type'] = 'application/json';
  if (choice.accept) headers.accept = 'application/json';
  if (choice.token !== undefined) headers.authorization = `Bearer ${choice.token}`;
  return headers;
}

export interface ApiCall {
  method: string;
  path: string;
  token?: string | undefined;
  /** A record sent as JSON (adds C). */
  body?: unknown;
  /** Whether an answer body is expected (adds A). */
  accept: boolean;
}

export function sendApiRequest(apiBaseUrl: string, call: ApiCall): Promise<BridgedResponse> {
  const headers = requestHeaders({ json: call.body !== undefined, accept: call.accept, token: call.token });
  return bridgedFetch(endpointUrl(apiBaseUrl, call.path), {
    method: call.method,
    headers,
    ...(call.body === undefined ? {} : { body: JSON.stringify(call.body) }),
  });
}

/** A successful answer read as JSON and through a record; either failure is the operation's. */
export async function readValidated<S extends z.ZodTypeAny>(response: BridgedResponse, schema: S): Promise<z.output<S>> {
  return schema.parse(await response.json()) as z.output<S>;
}

/** Turns an error answer into the error its endpoint throws. */
export type ErrorReader = (response: BridgedResponse) => Error | Promise<Error>;

/** Sends the call and answers a successful response; an error answer is thrown as `readError` reads it. */
export async function sendChecked(apiBaseUrl: string, call: ApiCall, readError: ErrorReader): Promise<BridgedResponse> {
  const response = await sendApiRequest(apiBaseUrl, call);
  if (!response.ok) throw await readError(response);
  return response;
}

/** A call whose JSON answer (A) is read through a record; an error answer is thrown as `readError` reads it. */
export async function fetchValidated<S extends z.ZodTypeAny>(
  apiBaseUrl: string,
  call: Omit<ApiCall, 'accept'>,
  readError: ErrorReader,
  schema: S,
): Promise<z.output<S>> {
  return readValidated(await sendChecked(apiBaseUrl, { ...call, accept: true }, readError), schema);
}

/** A call whose JSON answer (A) is read as a plain object (see asRecord), for answers checked by hand. */
export async function fetchRecord(
  apiBaseUrl: string,
  call: Omit<ApiCall, 'accept'>,
  readError: ErrorReader,
): Promise<Record<string, unknown>> {
  const response = await sendChecked(apiBaseUrl, { ...call, accept: true }, readError);
  return asRecord(await response.json());
}
