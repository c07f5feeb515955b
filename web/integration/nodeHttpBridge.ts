// The native HTTP bridge's command `api_http_request`, done with Node's fetch for tests that run
// the REST client against a real server: the same request and answer shapes, the same URL and
// path checks and the same error texts.
import type { ApiHttpAnswer, ApiHttpRequest } from '../src/contract/nativeCommands';

const TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
const DROPPED_HEADERS = new Set(['host', 'connection', 'content-length']);

function printable(value: string): boolean {
  for (let i = 0; i < value.length; i++) {
    const code = value.charCodeAt(i);
    if (code !== 9 && (code < 32 || code > 126)) return false;
  }
  return true;
}

export async function apiHttpRequest(req: ApiHttpRequest): Promise<ApiHttpAnswer> {
  let url: URL;
  try {
    url = new URL(req.url);
  } catch {
    throw new Error('invalid url: relative URL without a base');
  }
  const scheme = url.protocol.slice(0, -1);
  if (scheme !== 'http' && scheme !== 'https') throw new Error(`scheme not allowed: ${scheme}`);
  if (url.pathname !== '/v1' && !url.pathname.startsWith('/v1/')) {
    throw new Error(`only /v1/* API paths allowed (got ${url.pathname})`);
  }
  const method = req.method.trim().toUpperCase();
  if (method === '') throw new Error('method required');
  if (!TOKEN.test(method)) throw new Error(`invalid method: ${method}`);
  const headers = new Headers();
  for (const [name, value] of req.headers ?? []) {
    const lower = name.toLowerCase();
    if (!DROPPED_HEADERS.has(lower)) headers.append(lower, value);
  }
  let response: Response;
  try {
    response = await fetch(url, {
      method,
      headers,
      body: req.body ?? null,
      redirect: 'follow',
      signal: AbortSignal.timeout(30_000),
    });
  } catch (reason) {
    throw new Error(`request failed: ${reason instanceof Error ? reason.message : String(reason)}`);
  }
  const answerHeaders: Record<string, string> = {};
  response.headers.forEach((value, name) => {
    if (printable(value)) answerHeaders[name.toLowerCase()] = value;
  });
  let body: string;
  try {
    body = await response.text();
  } catch (reason) {
    throw new Error(`read body: ${reason instanceof Error ? reason.message : String(reason)}`);
  }
  return { status: response.status, headers: answerHeaders, body };
}
