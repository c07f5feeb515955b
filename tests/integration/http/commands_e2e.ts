// The three HTTP commands end to end through the headless harness and the dispatcher's async
// path, against a local Node server: every invocation is answered once, in any order. Two
// answers of 50 MiB (one with its length declared, one chunked) are refused without being read
// whole, and the harness's peak resident memory stays bounded meanwhile.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import assert from 'node:assert/strict';

const harness = process.argv[2] ?? '';
const hugeBytes = 50 * 1024 * 1024;
const answerLimit = 32 * 1024 * 1024;
// Bytes of each huge answer that the server got written before the client went away.
const sentOf = new Map<string, number>();

// Writes up to 50 MiB in 1 MiB pieces as fast as the client takes them, and counts them.
function sendHuge(path: string, res: ServerResponse): void {
  const piece = Buffer.alloc(1024 * 1024, 0x61);
  let sent = 0;
  sentOf.set(path, 0);
  const more = (): void => {
    while (sent < hugeBytes && !res.destroyed) {
      sent += piece.length;
      sentOf.set(path, sent);
      if (!res.write(piece)) {
        res.once('drain', more);
        return;
      }
    }
    if (!res.destroyed) res.end();
  };
  res.on('error', () => undefined);
  more();
}

const server = createServer((req, res) => {
  if (req.url === '/v1/contacts-declared') {
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': String(hugeBytes) });
    sendHuge(req.url, res);
  } else if (req.url === '/v1/contacts-chunked') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    sendHuge(req.url, res);
  } else if (req.url === '/v1/echo') {
    let body = '';
    req.on('data', (chunk: Buffer) => {
      body += chunk.toString('utf8');
    });
    req.on('end', () => {
      res.setHeader('X-Method', req.method ?? '');
      res.end(JSON.stringify({ body, auth: req.headers.authorization ?? null }));
    });
  } else if (req.url === '/image.png') {
    res.setHeader('Content-Type', 'image/png');
    res.end(Buffer.from([0x89, 0x50, 0x4e, 0x47]));
  } else {
    res.setHeader('Content-Type', 'text/html');
    res.end('<html><head><title>Harness page</title><meta property="og:image" content="/image.png"></head></html>');
  }
});
await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
const address = server.address() as AddressInfo;
const base = `http://127.0.0.1:${address.port}`;

const child = spawn(harness, ['--concurrent'], {
  env: { ...process.env, TESSARIN_TEST_ALLOW_LOOPBACK: '1' },
  stdio: ['pipe', 'pipe', 'inherit'],
});
const calls = [
  { id: 1, cmd: 'api_http_request', args: { req: { method: 'post', url: `${base}/v1/echo`, headers: [['Authorization', 'Bearer t']], body: 'hi' } } },
  { id: 2, cmd: 'fetch_http_bytes', args: { url: `${base}/image.png` } },
  { id: 3, cmd: 'unfurl_url', args: { url: `${base}/page` } },
  { id: 4, cmd: 'fetch_http_bytes', args: {} },
  { id: 5, cmd: 'api_http_request', args: { req: { method: 'GET', url: `${base}/other` } } },
  { id: 6, cmd: 'api_http_request', args: { req: { method: 'GET', url: `${base}/v1/contacts-declared` } } },
  { id: 7, cmd: 'api_http_request', args: { req: { method: 'GET', url: `${base}/v1/contacts-chunked` } } },
];
// The harness's peak resident memory (VmHWM), read while it runs.
let peakKib = 0;
const rssTimer = setInterval(() => {
  try {
    const match = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${child.pid ?? 0}/status`, 'utf8'));
    if (match) peakKib = Math.max(peakKib, Number(match[1]));
  } catch {
    // gone
  }
}, 20);
interface Answer {
  id?: number;
  ok?: Record<string, unknown>;
  err?: string;
}
const answers = new Map<number, Answer>();
// Pieces of the line being received: a line of many MiB (a huge answer that was let through)
// is joined once, not searched again with every piece.
let pieces: Buffer[] = [];
const done = new Promise<void>((resolve) => {
  child.stdout.on('data', (chunk: Buffer) => {
    let rest = chunk;
    let newline;
    while ((newline = rest.indexOf(0x0a)) >= 0) {
      pieces.push(rest.subarray(0, newline));
      const line = JSON.parse(Buffer.concat(pieces).toString('utf8')) as Answer;
      pieces = [];
      rest = rest.subarray(newline + 1);
      if (line.id !== undefined) {
        assert.ok(!answers.has(line.id), `answered twice: ${line.id}`);
        answers.set(line.id, line);
      }
      if (answers.size === calls.length) resolve();
    }
    if (rest.length > 0) pieces.push(rest);
  });
});
// The harness dispatches every line at once and delivers the answers after its input ends.
for (const call of calls) child.stdin.write(JSON.stringify(call) + '\n');
child.stdin.end();
const timer = setTimeout(() => {
  console.error('no complete answer set');
  process.exit(1);
}, 20000);
await done;
clearTimeout(timer);
clearInterval(rssTimer);
server.close();

const answer = (id: number): Answer => answers.get(id) ?? {};
const rest = answer(1).ok ?? {};
assert.deepEqual(Object.keys(rest), ['status', 'headers', 'body']);
assert.equal((rest['headers'] as Record<string, string>)['x-method'], 'POST');
assert.deepEqual(JSON.parse(rest['body'] as string), { body: 'hi', auth: 'Bearer t' });
assert.deepEqual(answer(2).ok, { status: 200, contentType: 'image/png', dataB64: 'iVBORw==', sizeBytes: 4 });
assert.deepEqual(answer(3).ok, {
  url: `${base}/page`,
  title: 'Harness page',
  description: null,
  imageUrl: `${base}/image.png`,
  siteName: '127.0.0.1',
});
assert.match(answer(4).err ?? '', /^invalid args `url` for command `fetch_http_bytes`/);
assert.equal(answer(5).err, 'only /v1/* API paths allowed (got /other)');
assert.equal(answer(6).err, `response too large (${hugeBytes} > ${answerLimit} bytes)`);
assert.equal(answer(7).err, `response too large (${answerLimit + 1} > ${answerLimit} bytes)`);
// The declared length is refused before the body; the chunked answer is dropped at the limit
// (what the sockets' buffers took on top of it aside), not read to its end.
const declaredSent = sentOf.get('/v1/contacts-declared') ?? 0;
const chunkedSent = sentOf.get('/v1/contacts-chunked') ?? 0;
assert.ok(declaredSent <= 16 * 1024 * 1024, `declared answer: ${declaredSent} bytes sent`);
assert.ok(chunkedSent < answerLimit + 16 * 1024 * 1024, `chunked answer: ${chunkedSent} bytes sent`);
console.log(`huge answers: ${declaredSent} and ${chunkedSent} of ${hugeBytes} bytes sent; ` +
  `harness peak resident memory ${Math.round(peakKib / 1024)} MiB`);
assert.ok(peakKib > 0 && peakKib < 300 * 1024, `peak resident memory ${peakKib} KiB`);
console.log('all answers as expected');
