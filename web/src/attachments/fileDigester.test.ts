import { afterEach, describe, expect, it, vi } from 'vitest';

import { encryptFileBytes } from './fileCrypto';
import { createFileDigester, DIGEST_FRAME_ATTRIBUTE, DIGEST_FRAME_IDLE_MS } from './fileDigester';

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
const pageDigest = async (bytes: Uint8Array<ArrayBuffer>) => hex(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)));

type FrameKind = 'digests' | 'has-no-crypto' | 'digest-fails';

/** A document whose frames carry a WebCrypto of their own (Node's, counted), or none. */
function documentWith(kind: FrameKind) {
  const frames: { removed: boolean; attributes: Map<string, string> }[] = [];
  let digests = 0;
  const subtle = {
    digest: async (algorithm: string, bytes: Uint8Array<ArrayBuffer>) => {
      digests += 1;
      await new Promise((resolve) => setTimeout(resolve, 1));
      if (kind === 'digest-fails') throw new DOMException('no', 'OperationError');
      return crypto.subtle.digest(algorithm, bytes);
    },
  };
  const doc = {
    createElement: () => {
      const frame = {
        removed: false,
        attributes: new Map<string, string>(),
        hidden: false,
        tabIndex: 0,
        contentWindow: kind === 'has-no-crypto' ? {} : { crypto: { subtle } },
        setAttribute(name: string, value: string) {
          frame.attributes.set(name, value);
        },
        remove() {
          frame.removed = true;
        },
      };
      frames.push(frame);
      return frame;
    },
    body: { appendChild: (node: unknown) => node },
  };
  return { doc: doc as unknown as Document, frames, digests: () => digests };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('the file digester', () => {
  it.each([
    ['a frame with its own WebCrypto', 'digests', 1],
    ['a frame without WebCrypto', 'has-no-crypto', 0],
    ['a frame whose digest fails', 'digest-fails', 1],
  ] as const)('gives the page\'s own digest with %s, and leaves the bytes as they were', async (_, kind, frameDigests) => {
    const { doc, frames, digests } = documentWith(kind);
    const digester = createFileDigester(doc);
    const plaintext = crypto.getRandomValues(new Uint8Array(60_000));
    const before = await pageDigest(plaintext);
    expect(hex(await digester.sha256(plaintext))).toBe(before);
    expect(hex(await digester.sha256(new TextEncoder().encode('abc')))).toBe(
      'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    );
    expect(await pageDigest(plaintext)).toBe(before);
    // one frame, marked; a frame that failed is removed and asked no more
    expect(frames).toHaveLength(1);
    expect(frames[0]?.attributes.has(DIGEST_FRAME_ATTRIBUTE)).toBe(true);
    expect(digests()).toBe(kind === 'digests' ? 2 : frameDigests);
    expect(frames[0]?.removed).toBe(kind !== 'digests');
    digester.close();
  });

  it('works in the page where there is no document (Node)', async () => {
    const digester = createFileDigester(undefined);
    expect(hex(await digester.sha256(new TextEncoder().encode('abc')))).toBe(
      'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    );
  });

  it('keeps the frame while digests run, removes it after a quiet while, and adds another for the next file', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { doc, frames } = documentWith('digests');
    const digester = createFileDigester(doc);
    const both = Promise.all([digester.sha256(new Uint8Array(10)), digester.sha256(new Uint8Array(20))]);
    await vi.advanceTimersByTimeAsync(1);
    await both;
    expect(frames).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(DIGEST_FRAME_IDLE_MS - 1);
    expect(frames[0]?.removed).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(frames[0]?.removed).toBe(true);
    const next = digester.sha256(new Uint8Array(10));
    await vi.advanceTimersByTimeAsync(1);
    await next;
    expect(frames).toHaveLength(2);
    digester.close();
    expect(frames[1]?.removed).toBe(true);
  });

  it('gives the encryption the same digest as the page computes', async () => {
    const plaintext = crypto.getRandomValues(new Uint8Array(60_000));
    const encrypted = await encryptFileBytes(plaintext, createFileDigester(documentWith('digests').doc));
    expect(encrypted.sha256Hex).toBe(await pageDigest(plaintext));
    expect(encrypted.ciphertext).toHaveLength(60_016);
  });
});
