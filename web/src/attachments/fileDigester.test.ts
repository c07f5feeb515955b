import { afterEach, describe, expect, it, vi } from 'vitest';

import { answerDigest, type DigestReply, type DigestRequest } from './digestReply';
import { encryptFileBytes } from './fileCrypto';
import { createFileDigester, DIGEST_WORKER_IDLE_MS, type DigestWorkerLike } from './fileDigester';

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
const pageDigest = async (bytes: Uint8Array<ArrayBuffer>) => hex(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)));

type Behaviour = 'answers' | 'answers-failed' | 'fires-error' | 'refuses-post' | 'answers-reversed';

/** A worker stand-in: the request goes through a structured clone with its transfer list, as to a real worker. */
class StandIn implements DigestWorkerLike {
  static started: StandIn[] = [];
  terminated = false;
  private readonly listeners = new Map<string, ((event: Event) => void)[]>();
  private held: DigestRequest[] = [];

  constructor(private readonly behaviour: Behaviour) {
    StandIn.started.push(this);
  }

  addEventListener(type: string, listener: EventListenerOrEventListenerObject | null): void {
    if (typeof listener !== 'function') return;
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }

  private emit(type: string, event: Event) {
    for (const listener of this.listeners.get(type) ?? []) listener(event);
  }

  private answer(request: DigestRequest) {
    void (async () => {
      const reply: DigestReply = this.behaviour === 'answers-failed' ? { id: request.id, failed: true } : await answerDigest(request);
      if (!this.terminated) this.emit('message', new MessageEvent('message', { data: reply }));
    })();
  }

  postMessage(message: unknown, transfer?: unknown): void {
    if (this.behaviour === 'refuses-post') throw new DOMException('cannot clone', 'DataCloneError');
    const request = structuredClone(message, { transfer: transfer as Transferable[] }) as DigestRequest;
    if (this.behaviour === 'fires-error') {
      setTimeout(() => {
        this.emit('error', new Event('error'));
      }, 0);
    } else if (this.behaviour === 'answers-reversed') {
      this.held.push(request);
      if (this.held.length === 2) for (const held of this.held.reverse()) this.answer(held);
    } else {
      this.answer(request);
    }
  }

  terminate(): void {
    this.terminated = true;
  }
}

const starting = (behaviour: Behaviour) => () => new StandIn(behaviour);
const cannotStart = () => {
  throw new ReferenceError('Worker is not defined');
};

afterEach(() => {
  StandIn.started = [];
  vi.useRealTimers();
});

describe('the file digester', () => {
  it.each([
    ['a worker that answers', starting('answers')],
    ['no worker at all', cannotStart],
    ['the bundled worker where the platform has none (Node)', undefined],
    ['a worker that fails to load', starting('fires-error')],
    ['a worker without WebCrypto', starting('answers-failed')],
    ['a worker the bytes cannot be posted to', starting('refuses-post')],
  ])('gives the page\'s own digest with %s, and leaves the bytes to the encryption', async (_, start) => {
    const digester = createFileDigester(start);
    const plaintext = crypto.getRandomValues(new Uint8Array(60_000));
    const before = await pageDigest(plaintext);
    expect(hex(await digester.sha256(plaintext))).toBe(before);
    expect(hex(await digester.sha256(new TextEncoder().encode('abc')))).toBe(
      'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    );
    expect(await pageDigest(plaintext)).toBe(before);
    digester.close();
  });

  it('keeps one worker for many files and matches answers that come back out of order', async () => {
    const digester = createFileDigester(starting('answers-reversed'));
    const first = crypto.getRandomValues(new Uint8Array(5000));
    const second = crypto.getRandomValues(new Uint8Array(7000));
    const [a, b] = await Promise.all([digester.sha256(first), digester.sha256(second)]);
    expect(hex(a)).toBe(await pageDigest(first));
    expect(hex(b)).toBe(await pageDigest(second));
    expect(StandIn.started).toHaveLength(1);
  });

  it('ends a failed worker and starts none again', async () => {
    const digester = createFileDigester(starting('fires-error'));
    await digester.sha256(new Uint8Array(10));
    await digester.sha256(new Uint8Array(10));
    expect(StandIn.started).toHaveLength(1);
    expect(StandIn.started[0]?.terminated).toBe(true);
  });

  it('ends the worker after a quiet while, and starts another for the next file', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const digester = createFileDigester(starting('answers'));
    await digester.sha256(new Uint8Array(10));
    vi.advanceTimersByTime(DIGEST_WORKER_IDLE_MS - 1);
    expect(StandIn.started[0]?.terminated).toBe(false);
    vi.advanceTimersByTime(1);
    expect(StandIn.started[0]?.terminated).toBe(true);
    await digester.sha256(new Uint8Array(10));
    expect(StandIn.started).toHaveLength(2);
    digester.close();
  });

  it('gives the encryption the same digest as the page computes', async () => {
    const plaintext = crypto.getRandomValues(new Uint8Array(60_000));
    const encrypted = await encryptFileBytes(plaintext, createFileDigester(starting('answers')));
    expect(encrypted.sha256Hex).toBe(await pageDigest(plaintext));
    expect(encrypted.ciphertext).toHaveLength(60_016);
  });
});
