// The one way to make a REST request: the request goes to the native command
// `api_http_request`, which sends it (only to the server's /v1 API) and answers with the status,
// the headers and the body text; that answer becomes a small response object.
import type { ApiHttpAnswer, ApiHttpRequest } from '../contract/nativeCommands';
import { errorText } from '../platform/bridge';
import { invokeNative } from '../platform/nativeInvoke';

export interface BridgedFetchOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
}

export class BridgedResponse {
  readonly status: number;
  readonly ok: boolean;
  readonly url: string;
  private readonly headerMap: Map<string, string>;
  private readonly bodyText: string;

  constructor(url: string, answer: ApiHttpAnswer) {
    this.url = url;
    this.status = answer.status;
    this.ok = answer.status >= 200 && answer.status <= 299;
    this.headerMap = new Map(Object.entries(answer.headers).map(([name, value]) => [name.toLowerCase(), value]));
    this.bodyText = answer.status === 204 ? '' : answer.body;
  }

  /** A header value looked up case-insensitively, or null. */
  header(name: string): string | null {
    return this.headerMap.get(name.toLowerCase()) ?? null;
  }

  text(): Promise<string> {
    return Promise.resolve(this.bodyText);
  }

  /** The body as JSON; a body that is not JSON rejects with the JSON reader's error. */
  json(): Promise<unknown> {
    return Promise.resolve().then(() => JSON.parse(this.bodyText) as unknown);
  }
}

export function bridgedRequest(url: string, options: BridgedFetchOptions = {}): ApiHttpRequest {
  return {
    method: options.method ?? 'GET',
    url,
    headers: Object.entries(options.headers ?? {}),
    body: options.body ?? null,
  };
}

export async function bridgedFetch(url: string, options: BridgedFetchOptions = {}): Promise<BridgedResponse> {
  let answer: ApiHttpAnswer;
  try {
    answer = await invokeNative('api_http_request', { req: bridgedRequest(url, options) });
  } catch (reason) {
    throw new TypeError(`Load failed (${url}): ${errorText(reason)}`);
  }
  return new BridgedResponse(url, answer);
}
