// Small pieces every endpoint function shares: the endpoint URL, the three request headers and
// the reading of a successful answer.
import type { z } from 'zod';

import { bridgedFetch, type BridgedResponse } from './bridgedFetch';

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
