// Helpers of the in-page call test: a native call session in a call_peer process, room tokens,
// the room server's control endpoint, a static server for the built test page, a tone file for
// the browser's fake microphone and waiting for a condition.
import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { createReadStream, existsSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { createInterface } from 'node:readline';

export const newRoomKey = () => randomBytes(32).toString('base64');

export function mintToken(identity, room) {
  const run = spawnSync(process.execPath, [process.env.MINT_TOKEN_SCRIPT, identity, room], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`mint_token failed: ${run.stderr}`);
  return run.stdout.trim();
}

export async function controlRooms() {
  const answer = await fetch(`${process.env.ROOM_CONTROL_URL}/rooms`);
  return answer.json();
}

export async function waitUntil(check, timeoutMs = 15_000, stepMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return true;
    if (Date.now() > deadline) return false;
    await new Promise((done) => setTimeout(done, stepMs));
  }
}

/** One native call session (tests/integration/calls/call_peer), one command line per answer. */
export class NativePeer {
  constructor(program) {
    this.child = spawn(program, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = createInterface({ input: this.child.stdout });
    this.waiting = [];
    this.lines.on('line', (line) => this.waiting.shift()?.(line));
    this.exited = new Promise((done) => this.child.on('exit', done));
  }
  ask(command, timeoutMs = 30_000) {
    return new Promise((done, fail) => {
      const timer = setTimeout(() => fail(new Error(`call_peer gave no answer to ${command.split(' ')[0]}`)), timeoutMs);
      this.waiting.push((line) => {
        clearTimeout(timer);
        done(line);
      });
      this.child.stdin.write(`${command}\n`);
    });
  }
  async state() {
    return JSON.parse(await this.ask('state'));
  }
  async remote(identity) {
    const state = await this.state();
    return state.participants.find((entry) => entry.identity === identity && !entry.isLocal) ?? null;
  }
  /** RMS (16-bit scale) of what it decodes from `identity` over `ms`; -1 before a subscription. */
  async hears(identity, ms = 500) {
    const reply = await this.ask(`hears ${identity} ${ms}`);
    return reply.startsWith('err') ? -1 : Number(reply);
  }
  async eventKinds() {
    return JSON.parse(await this.ask('events')).map((event) => event.kind);
  }
  async close() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 10_000);
    await this.exited;
    clearTimeout(timer);
  }
}

const contentTypes = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

/** Serves `folder` on 127.0.0.1; resolves to its origin and a close function. */
export function serveFolder(folder) {
  const root = resolve(folder);
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://page').pathname;
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': contentTypes[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(response);
  });
  return new Promise((done) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      done({ origin: `http://127.0.0.1:${port}`, close: () => new Promise((closed) => server.close(closed)) });
    });
  });
}

/** A mono 16-bit 48 kHz WAV of a sine tone, for the browser's fake audio capture (it loops). */
export function writeToneWav(path, frequencyHz, seconds = 2, amplitude = 0.3) {
  const rate = 48_000;
  const samples = rate * seconds;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) {
    data.writeInt16LE(Math.round(Math.sin((2 * Math.PI * frequencyHz * i) / rate) * amplitude * 32767), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  writeFileSync(path, Buffer.concat([header, data]));
}
