// A small router: method + path pattern with {params}, JSON bodies, `{code, message}` errors.
import type { IncomingMessage, ServerResponse } from "node:http";
import { ValidationError, parse, type Check } from "../validation.js";

export type ErrorCode =
  | "auth_failed"
  | "unauthorized"
  | "forbidden"
  | "not_found"
  | "validation_error"
  | "rate_limited"
  | "conflict"
  | "invite_required"
  | "invite_invalid"
  | "device_revoked"
  | "internal_error";

export class ApiError extends Error {
  constructor(
    readonly status: number,
    readonly code: ErrorCode,
    message: string,
    readonly details?: unknown,
  ) {
    super(message);
  }
}

export interface Reply {
  status: number;
  body?: unknown;
}

export interface RequestContext {
  req: IncomingMessage;
  params: Record<string, string>;
  /** The raw body text ("" when none). */
  bodyText: string;
  /** Reads the body through a request record; an empty body reads as absent. */
  body<T>(check: Check<T>): T;
}

export type Handler = (ctx: RequestContext) => Reply | Promise<Reply>;

interface Route {
  method: string;
  parts: string[];
  handler: Handler;
}

export class Router {
  private readonly routes: Route[] = [];

  add(method: string, pattern: string, handler: Handler): void {
    this.routes.push({ method, parts: pattern.split("/").filter((p) => p !== ""), handler });
  }

  match(method: string, path: string): { handler: Handler; params: Record<string, string> } | "method" | null {
    const segments = path.split("/").filter((p) => p !== "");
    let pathMatched = false;
    for (const route of this.routes) {
      const params = matchParts(route.parts, segments);
      if (!params) continue;
      pathMatched = true;
      if (route.method === method) return { handler: route.handler, params };
    }
    return pathMatched ? "method" : null;
  }
}

function matchParts(parts: string[], segments: string[]): Record<string, string> | null {
  if (parts.length !== segments.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i] ?? "";
    const seg = segments[i] ?? "";
    if (part.startsWith("{") && part.endsWith("}")) {
      try {
        params[part.slice(1, -1)] = decodeURIComponent(seg);
      } catch {
        return null;
      }
    } else if (part !== seg) {
      return null;
    }
  }
  return params;
}

export async function readBody(req: IncomingMessage, limit: number): Promise<string> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req as AsyncIterable<Buffer>) {
    size += chunk.length;
    if (size > limit) throw new ApiError(413, "validation_error", `request body larger than ${limit} bytes`);
    chunks.push(chunk);
  }
  return Buffer.concat(chunks).toString("utf8");
}

export function makeContext(req: IncomingMessage, params: Record<string, string>, bodyText: string): RequestContext {
  return {
    req,
    params,
    bodyText,
    body<T>(check: Check<T>): T {
      let value: unknown;
      if (bodyText.trim() === "") {
        value = undefined;
      } else {
        try {
          value = JSON.parse(bodyText);
        } catch {
          throw new ApiError(400, "validation_error", "request body is not valid JSON");
        }
      }
      try {
        return parse(check, value);
      } catch (e) {
        if (e instanceof ValidationError) {
          throw new ApiError(400, "validation_error", e.message, e.issues);
        }
        throw e;
      }
    },
  };
}

export function sendJson(res: ServerResponse, status: number, body: unknown): void {
  if (body === undefined) {
    res.writeHead(status);
    res.end();
    return;
  }
  const text = JSON.stringify(body);
  res.writeHead(status, {
    "content-type": "application/json; charset=utf-8",
    "content-length": Buffer.byteLength(text),
    "cache-control": "no-store",
  });
  res.end(text);
}

export function errorBody(e: ApiError): Record<string, unknown> {
  const out: Record<string, unknown> = { code: e.code, message: e.message };
  if (e.details !== undefined) out.details = e.details;
  return out;
}

/** Checks one path parameter against a value rule, refusing with "validation_error". */
export function param<T>(ctx: RequestContext, name: string, check: Check<T>): T {
  try {
    return parse(check, ctx.params[name]);
  } catch (e) {
    if (e instanceof ValidationError) {
      throw new ApiError(400, "validation_error", `${name}: ${e.issues.map((i) => i.message).join("; ")}`);
    }
    throw e;
  }
}
