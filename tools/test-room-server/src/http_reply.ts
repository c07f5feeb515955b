// One plain HTTP answer with its type and length.
import type { ServerResponse } from "node:http";

export function reply(response: ServerResponse, status: number, body: string, type = "text/plain"): void {
  response.writeHead(status, { "content-type": type, "content-length": Buffer.byteLength(body) });
  response.end(body);
}
