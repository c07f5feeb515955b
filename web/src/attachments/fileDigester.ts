// The SHA-256 of a file's plaintext, computed in a worker of its own while the page encrypts the
// same bytes: this web view runs one global's WebCrypto operations one after another, so the
// digest in the page would wait for the encryption. The worker is started on first use, handed a
// copy of the bytes (the encryption still reads the page's), and ended after a quiet minute.
// Where no worker starts, or one fails, the page computes the digest itself.
import type { DigestReply, DigestRequest } from './digestReply';
import DigestWorker from './digestWorker?worker&inline';

/** Ends the worker this long after its last answer. */
export const DIGEST_WORKER_IDLE_MS = 60_000;

export interface FileDigester {
  /** The SHA-256 of `bytes`; fails only when the page's own WebCrypto fails. */
  sha256(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>>;
  /** Ends the worker; a later digest starts another. */
  close(): void;
}

/** The worker as the digester uses it (a browser Worker, or a stand-in in tests). */
export type DigestWorkerLike = Pick<Worker, 'postMessage' | 'terminate' | 'addEventListener'>;

const inPage = async (bytes: Uint8Array<ArrayBuffer>) => new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));

function startBundledWorker(): DigestWorkerLike {
  return new DigestWorker({ name: 'file-digest' });
}

interface Waiting {
  bytes: Uint8Array<ArrayBuffer>;
  resolve: (digest: Uint8Array<ArrayBuffer>) => void;
  reject: (reason: unknown) => void;
}

/** `startWorker` throws where workers cannot start; the digester then works in the page. */
export function createFileDigester(startWorker: () => DigestWorkerLike = startBundledWorker): FileDigester {
  let worker: DigestWorkerLike | null = null;
  let broken = false;
  let nextId = 1;
  let idle: ReturnType<typeof setTimeout> | null = null;
  const waiting = new Map<number, Waiting>();

  const answerInPage = (entry: Waiting) => {
    inPage(entry.bytes).then(entry.resolve, entry.reject);
  };
  const stop = () => {
    if (idle !== null) clearTimeout(idle);
    idle = null;
    worker?.terminate();
    worker = null;
  };
  // A worker that failed once is not trusted again: what it still owes, the page computes.
  const fail = () => {
    broken = true;
    stop();
    const owed = [...waiting.values()];
    waiting.clear();
    for (const entry of owed) answerInPage(entry);
  };
  const onReply = (event: MessageEvent<DigestReply>) => {
    const reply = event.data;
    const entry = waiting.get(reply.id);
    if (entry === undefined) return;
    waiting.delete(reply.id);
    if ('digest' in reply && reply.digest.byteLength === 32) entry.resolve(new Uint8Array(reply.digest));
    else answerInPage(entry);
    if (waiting.size === 0) idle = setTimeout(stop, DIGEST_WORKER_IDLE_MS);
  };
  const running = (): DigestWorkerLike | null => {
    if (worker !== null || broken) return worker;
    try {
      const started = startWorker();
      started.addEventListener('message', onReply as (event: MessageEvent) => void);
      started.addEventListener('error', fail);
      started.addEventListener('messageerror', fail);
      worker = started;
    } catch {
      broken = true;
    }
    return worker;
  };

  return {
    sha256(bytes) {
      return new Promise((resolve, reject) => {
        const entry = { bytes, resolve, reject };
        const target = running();
        if (target === null) {
          answerInPage(entry);
          return;
        }
        if (idle !== null) clearTimeout(idle);
        idle = null;
        const id = nextId++;
        waiting.set(id, entry);
        const copy = bytes.slice();
        try {
          const request: DigestRequest = { id, bytes: copy };
          target.postMessage(request, [copy.buffer]);
        } catch {
          fail();
        }
      });
    },
    close() {
      stop();
      const owed = [...waiting.values()];
      waiting.clear();
      for (const entry of owed) answerInPage(entry);
    },
  };
}
