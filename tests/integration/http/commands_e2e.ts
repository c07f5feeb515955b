// The three HTTP commands end to end through the headless harness and the dispatcher's async
// path, against a local Node server: every invocation is answered once, in any order.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import assert from 'node:assert/strict';

const harness = process.argv[2] ?? '';
const server = createServer((req, res) => {
  if (req.url === '/v1/echo') {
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
];
interface Answer {
  id?: number;
  ok?: Record<string, unknown>;
  err?: string;
}
const answers = new Map<number, Answer>();
let buffered = '';
const done = new Promise<void>((resolve) => {
  child.stdout.on('data', (chunk: Buffer) => {
    buffered += chunk.toString('utf8');
    let newline;
    while ((newline = buffered.indexOf('\n')) >= 0) {
      const line = JSON.parse(buffered.slice(0, newline)) as Answer;
      buffered = buffered.slice(newline + 1);
      if (line.id !== undefined) {
        assert.ok(!answers.has(line.id), `answered twice: ${line.id}`);
        answers.set(line.id, line);
      }
      if (answers.size === calls.length) resolve();
    }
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
console.log('all answers as expected');
