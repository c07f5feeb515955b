// Test servers on 127.0.0.1: a WebSocket endpoint that answers "ping" with "pong" (the
// handshake and one unmasked text frame each way, enough for the smoke test), and plain pages.
import { createHash } from 'node:crypto';
import { createServer, type Server } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';

const WS_GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

function textFrame(text: string): Buffer {
  const payload = Buffer.from(text, 'utf8');
  if (payload.length > 125) throw new Error('frame too long for the test server');
  return Buffer.concat([Buffer.from([0x81, payload.length]), payload]);
}

function readTextFrame(chunk: Buffer): string | null {
  if (chunk.length < 6 || (chunk[0] ?? 0) !== 0x81) return null;
  const length = (chunk[1] ?? 0) & 0x7f;
  if (length > 125 || chunk.length < 6 + length) return null;
  const mask = chunk.subarray(2, 6);
  const data = Buffer.alloc(length);
  for (let i = 0; i < length; i++) data[i] = (chunk[6 + i] ?? 0) ^ (mask[i % 4] ?? 0);
  return data.toString('utf8');
}

export interface TestServer {
  port: number;
  close(): Promise<void>;
}

export async function startTestServer(): Promise<TestServer> {
  const sockets = new Set<Socket>();
  const server: Server = createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>elsewhere</title><p>elsewhere</p>');
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.on('upgrade', (req, socket: Socket) => {
    const key = req.headers['sec-websocket-key'];
    if (typeof key !== 'string') {
      socket.destroy();
      return;
    }
    const accept = createHash('sha1').update(key + WS_GUID).digest('base64');
    socket.write(
      'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
        `Sec-WebSocket-Accept: ${accept}\r\n\r\n`,
    );
    socket.on('data', (chunk: Buffer) => {
      if (readTextFrame(chunk) === 'ping') socket.write(textFrame('pong'));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    port,
    close: () =>
      new Promise<void>((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => {
          resolve();
        });
      }),
  };
}

export async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  await new Promise<void>((resolve) => server.close(() => {
    resolve();
  }));
  return port;
}
