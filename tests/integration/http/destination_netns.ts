// The destination guard against real listeners, inside a network namespace of its own
// (scripts/netns-run): every special-purpose address gets a listener that counts connections,
// and the byte fetch and the link preview are sent to each, directly, through a redirect from
// the admitted test loopback, and by host names that resolve to such addresses. Every request
// must be refused and no connection may arrive.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer, type Server } from 'node:net';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';

const harness = process.argv[2] ?? '';
const port = 8080;

const ipv4Targets = [
  '192.0.0.8', '192.0.0.170', '192.0.2.1', '198.51.100.1', '203.0.113.1', '192.31.196.1',
  '192.52.193.1', '192.88.99.1', '192.175.48.1', '10.1.2.3', '100.64.0.1', '169.254.1.1', '198.18.0.1',
];
const ipv6Targets = [
  '2001:db8::1', '2001::1', '2001:0:4136:e378:8000:63bf:3fff:fdd2', '2001:2::1', '100::1', '3fff::1',
  '5f00::1', '2002:7f00:1::1', '2002:a00:1::1', '2002:c000:201::1', '64:ff9b:1::c000:201',
  '64:ff9b:1::a00:1', '64:ff9b::c000:201', '::ffff:0:127.0.0.1', '::ffff:0:c000:201', 'fd00::1',
  'fe80::1',
];
// Written forms that reach the IPv4 listeners through an IPv6 socket.
const mappedTargets = ['::ffff:192.0.2.1', '::ffff:203.0.113.1', '::ffff:10.1.2.3'];
// Host names, resolved from a hosts file of the harness's own: every address a name gives is
// judged.
const hostNames: Array<[string, string[]]> = [
  ['documentation.test', ['192.0.2.1', '2001:db8::1']],
  ['teredo.test', ['2001::1']],
  ['sixtofour.test', ['2002:7f00:1::1', '198.51.100.1']],
];

function run(command: string, args: string[]): void {
  execFileSync(command, args, { stdio: 'inherit' });
}

for (const address of ipv4Targets) run('ip', ['addr', 'add', `${address}/32`, 'dev', 'lo']);
for (const address of ipv6Targets) {
  // A link-local address needs an interface of its own scope; lo takes the rest.
  if (!address.startsWith('fe80')) run('ip', ['-6', 'addr', 'add', `${address}/128`, 'dev', 'lo', 'nodad']);
}

const counts = new Map<string, number>();
const listeners: Server[] = [];
async function listen(address: string): Promise<void> {
  const server = createServer((socket) => {
    counts.set(address, (counts.get(address) ?? 0) + 1);
    socket.destroy();
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen({ host: address, port, ipv6Only: address.includes(':') }, resolve);
  });
  counts.set(address, 0);
  listeners.push(server);
}
for (const address of [...ipv4Targets, ...ipv6Targets.filter((a) => !a.startsWith('fe80'))]) {
  await listen(address);
}

// The admitted test loopback: a page, and redirects onward to whatever the query names.
let loopbackRequests = 0;
const hop = createHttpServer((req, res) => {
  loopbackRequests += 1;
  const target = new URL(req.url ?? '/', 'http://127.0.0.1').searchParams.get('to');
  if (target !== null) {
    res.writeHead(302, { Location: target });
    res.end();
  } else {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<title>Loopback page</title>');
  }
});
await new Promise<void>((resolve) => hop.listen(0, '127.0.0.1', resolve));
const hopBase = `http://127.0.0.1:${(hop.address() as AddressInfo).port}`;

const literal = (address: string): string => (address.includes(':') ? `[${address}]` : address);
const targets = [
  ...[...ipv4Targets, ...ipv6Targets, ...mappedTargets].map((a) => `http://${literal(a)}:${port}/`),
  ...hostNames.map(([name]) => `http://${name}:${port}/`),
];
interface Call {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}
const calls: Call[] = [];
for (const url of targets) {
  for (const cmd of ['fetch_http_bytes', 'unfurl_url']) {
    calls.push({ id: calls.length + 1, cmd, args: { url } });
    calls.push({ id: calls.length + 1, cmd, args: { url: `${hopBase}/hop?to=${encodeURIComponent(url)}` } });
  }
}
// The control: the loopback page itself is reached.
const controlId = calls.length + 1;
calls.push({ id: controlId, cmd: 'unfurl_url', args: { url: `${hopBase}/page` } });

const folder = mkdtempSync(join(tmpdir(), 'destination-netns-'));
const hosts = join(folder, 'hosts');
writeFileSync(hosts, ['127.0.0.1 localhost', '::1 localhost',
  ...hostNames.flatMap(([name, addresses]) => addresses.map((address) => `${address} ${name}`))].join('\n') + '\n');

interface Answer {
  id?: number;
  ok?: Record<string, unknown>;
  err?: string;
}
const answers = new Map<number, Answer>();
const child = spawn('unshare', ['--mount', 'sh', '-c', 'mount --bind "$1" /etc/hosts && exec "$2" --concurrent',
  'sh', hosts, harness], {
  env: { ...process.env, TESSARIN_TEST_ALLOW_LOOPBACK: '1' },
  stdio: ['pipe', 'pipe', 'inherit'],
});
let buffered = '';
const done = new Promise<void>((resolve, reject) => {
  child.on('exit', (code) => (answers.size === calls.length ? resolve() : reject(new Error(`harness exited ${code}`))));
  child.stdout.on('data', (chunk: Buffer) => {
    buffered += chunk.toString('utf8');
    let newline;
    while ((newline = buffered.indexOf('\n')) >= 0) {
      const line = JSON.parse(buffered.slice(0, newline)) as Answer;
      buffered = buffered.slice(newline + 1);
      if (line.id !== undefined) answers.set(line.id, line);
    }
  });
});
for (const call of calls) child.stdin.write(JSON.stringify(call) + '\n');
child.stdin.end();
const timer = setTimeout(() => {
  console.error(`only ${answers.size} of ${calls.length} answers`);
  process.exit(1);
}, 60000);
await done;
clearTimeout(timer);
hop.close();
for (const server of listeners) server.close();
rmSync(folder, { recursive: true, force: true });

let wrong = 0;
for (const call of calls) {
  if (call.id === controlId) continue;
  const answer = answers.get(call.id) ?? {};
  if (answer.err !== 'request failed: destination address not allowed') {
    wrong += 1;
    console.log(`NOT REFUSED ${call.cmd} ${JSON.stringify(call.args)}: ${JSON.stringify(answer)}`);
  }
}
const connected = [...counts].filter(([, n]) => n > 0);
for (const [address, n] of connected) console.log(`CONNECTED ${address}: ${n}`);
assert.equal((answers.get(controlId)?.ok ?? {})['title'], 'Loopback page', 'the loopback control page');
assert.ok(loopbackRequests >= targets.length * 2, `loopback hops: ${loopbackRequests}`);
console.log(`${calls.length - 1} requests to ${counts.size} listeners: ${wrong} not refused, ` +
  `${connected.length} listeners reached`);
assert.equal(wrong, 0);
assert.equal(connected.length, 0);
console.log('every special-purpose destination refused');
