// Media benchmark of the real messenger window, each figure against a reference measured in the
// same run:
//   1. encrypting and decrypting a 9 MiB image with the page's own file encryption (the
//      attachments module and its digester, bundled and run in the window) against the same AES-256-GCM through
//      WebCrypto alone; rounds interleaved, medians compared;
//   2. a stored conversation of 500 lines (100 encrypted images, 100 link cards) opened at its
//      newest line, jumped to the top and scrolled step by step to the end: the images downloaded
//      from the server and the pages and thumbnails fetched for the cards are counted at the
//      servers, and each one is checked against the lines that were ever on screen (an
//      IntersectionObserver in the page). The reference: nothing is fetched for a line that was
//      never visible; for comparison the same pass again with the page's visibility gate off.
// Run by `bench/frontend/run media` inside scripts/with-test-env.
import { createCipheriv, createHash, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';

import { patternPng } from '../../tests/e2e/src/media/fixtures';
import { openChat, register, screenshot, waitForBuddyList } from '../../tests/e2e/src/messenger/flows';
import { Messenger } from '../../tests/e2e/src/messenger/instance';
import type { Screen } from '../../tests/e2e/src/messenger/screen';
import { removeBenchFolder, runBench, startBench } from '../common/benchRun.mts';
import { median } from '../common/median.mts';
import { api } from '../common/serverApi.mts';

// The page's clock counts whole milliseconds, about a tenth of one round: enough rounds make the
// medians steady.
const ROUNDS = Number(process.env.BENCH_RUNS ?? 41);
const NINE_MIB = 9 * 1024 * 1024;
const LINES = 500;
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const top = join(import.meta.dirname, '../..');

// The servers count what they serve: the test server logs each request, the page server below
// counts its own.
process.env.TESSARIN_TEST_SERVER_VERBOSE = '1';
process.env.TESSARIN_TEST_ALLOW_LOOPBACK = '1';

/** The page's file encryption as one script that puts it on the window. */
async function fileCryptoBundle(): Promise<string> {
  // The web project's own bundler.
  const esbuild = createRequire(join(top, 'web/package.json'))('esbuild') as {
    build(options: object): Promise<{ outputFiles: { text: string }[] }>;
  };
  const built = await esbuild.build({
    stdin: {
      contents: `import { decryptFileBytes, encryptFileBytes } from './src/attachments/fileCrypto';
                 import { createFileDigester } from './src/attachments/fileDigester';
                 window.__benchFileCrypto = { createFileDigester, decryptFileBytes, encryptFileBytes };`,
      resolveDir: join(top, 'web'),
      loader: 'ts',
    },
    bundle: true,
    format: 'iife',
    target: 'es2022',
    write: false,
  });
  return built.outputFiles[0]?.text ?? '';
}

// In the page, `rounds` interleaved rounds (the order swapped every round) on the same 9 MiB:
//   reference: generateKey, encrypt, decrypt through crypto.subtle;
//   ours: encryptFileBytes then decryptFileBytes (fresh key and nonce, the SHA-256 by a
//   digester kept as the sender keeps one, base64 of the key and nonce, their import).
// Also the SHA-256 of the 9 MiB alone, to tell where a difference goes. The digest the
// encryption gives is checked against the page's own, and whether the digester's frame was
// there (without it the page computes the digest itself).
const CRYPTO_ROUNDS = `
const [size, rounds, done] = arguments;
const F = window.__benchFileCrypto;
const digester = F.createFileDigester();
const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
(async () => {
  const plain = new Uint8Array(size);
  for (let o = 0; o < size; o += 65536) crypto.getRandomValues(plain.subarray(o, Math.min(size, o + 65536)));
  const expected = hex(await crypto.subtle.digest('SHA-256', plain));
  const reference = async () => {
    const t = performance.now();
    const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 128 }, key, plain);
    const opened = await crypto.subtle.decrypt({ name: 'AES-GCM', iv, tagLength: 128 }, key, sealed);
    if (opened.byteLength !== size) throw new Error('reference round trip lost bytes');
    return performance.now() - t;
  };
  const ours = async () => {
    const t = performance.now();
    const sealed = await F.encryptFileBytes(plain, digester);
    const opened = await F.decryptFileBytes(sealed);
    if (opened.length !== size || sealed.ciphertext.length !== size + 16) throw new Error('round trip lost bytes');
    if (sealed.sha256Hex !== expected) throw new Error('the digest differs from the one the page computes');
    return performance.now() - t;
  };
  const digest = async () => {
    const t = performance.now();
    await crypto.subtle.digest('SHA-256', plain);
    return performance.now() - t;
  };
  await reference(); await ours();
  const out = { reference: [], ours: [], digest: [], frame: false };
  for (let r = 0; r < rounds; r++) {
    if (r % 2 === 0) { out.reference.push(await reference()); out.ours.push(await ours()); }
    else { out.ours.push(await ours()); out.reference.push(await reference()); }
    out.digest.push(await digest());
  }
  out.frame = document.querySelector('iframe[data-file-digest]') !== null;
  return out;
})().finally(() => digester.close()).then((out) => done(out), (e) => done(String(e)));`;

async function cryptoFigures(page: Screen) {
  await page.session.execute(await fileCryptoBundle());
  const answer = await page.session.executeAsync<
    { reference: number[]; ours: number[]; digest: number[]; frame: boolean } | string
  >(CRYPTO_ROUNDS, [
    NINE_MIB,
    ROUNDS,
  ]);
  if (typeof answer === 'string') throw new Error(`crypto rounds: ${answer}`);
  return answer;
}

/** Pages with a title and a thumbnail each, counting every request by path. */
async function startCardPages() {
  const hits = new Map<string, number>();
  const thumbnail = patternPng(8, 8).png;
  const server = createServer((req, res) => {
    const path = (req.url ?? '/').split('?')[0] ?? '/';
    hits.set(path, (hits.get(path) ?? 0) + 1);
    const thumb = /^\/thumb\/(\d+)\.png$/.exec(path);
    if (thumb) {
      res.writeHead(200, { 'content-type': 'image/png' });
      res.end(thumbnail);
      return;
    }
    const card = /^\/page\/(\d+)$/.exec(path);
    if (!card) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(
      `<!doctype html><html><head><meta property="og:title" content="Card ${card[1] ?? ''}">` +
        `<meta property="og:image" content="/thumb/${card[1] ?? ''}.png"></head><body>card</body></html>`,
    );
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${String(port)}`,
    hits,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => {
          resolve();
        });
      }),
  };
}

interface Registered {
  tokens: { accessToken: string };
  session: { userId: string };
}

type LineKind = 'text' | 'image' | 'card';
const kindOf = (index: number): LineKind => (index % 5 === 1 ? 'image' : index % 5 === 3 ? 'card' : 'text');
const lineId = (index: number) => `bench-line-${String(index).padStart(4, '0')}`;

// Watches every line of the message list the page mounts; a line counts as seen once any of it
// was inside the list's visible area.
const SEEN_TAP = `
if (window.__benchSeen) return;
const seen = new Set();
window.__benchSeen = seen;
const observer = new IntersectionObserver((entries) => {
  for (const entry of entries) if (entry.isIntersecting) seen.add(entry.target.dataset.rowId);
});
const watched = new WeakSet();
const watch = () => {
  for (const row of document.querySelectorAll('[data-row-id]')) {
    if (watched.has(row)) continue;
    watched.add(row);
    observer.observe(row);
  }
};
new MutationObserver(watch).observe(document.body, { childList: true, subtree: true });
watch();`;

async function main(): Promise<void> {
  const { out, root, server } = await startBench('media');
  const pages = await startCardPages();
  const app = new Messenger('media-bencher', join(root, 'bencher'));
  try {
    const base = server.baseUrl;
    const me = { username: 'viewer', displayName: 'Viewer', password: 'viewer-password-1' };
    await register(await app.start(), base, me);

    const crypto = await cryptoFigures(app.page);
    const ratio = median(crypto.ours) / median(crypto.reference);
    console.log(
      `encrypt and decrypt 9 MiB in the page / WebCrypto AES-256-GCM alone: ${median(crypto.ours).toFixed(1)} ms vs ${median(crypto.reference).toFixed(1)} ms = ${ratio.toFixed(2)}x (at most 1.5x: ${ratio <= 1.5 ? 'ok' : 'OVER'}); medians of ${String(ROUNDS)} interleaved rounds`,
    );
    console.log(
      `  the SHA-256 of the 9 MiB alone: ${median(crypto.digest).toFixed(1)} ms; the digester's frame ${crypto.frame ? 'was there' : 'MISSING (digest in the page)'}`,
    );
    // On a busy machine the medians swing from run to run; the quietest rounds show the floor.
    console.log(
      `  quietest rounds: ${Math.min(...crypto.ours).toFixed(1)} ms vs ${Math.min(...crypto.reference).toFixed(1)} ms, SHA-256 ${Math.min(...crypto.digest).toFixed(1)} ms`,
    );
    console.log(`  runs: ${crypto.ours.map((v) => v.toFixed(0)).join(', ')} / ${crypto.reference.map((v) => v.toFixed(0)).join(', ')} ms`);

    // The friend whose conversation holds the lines, and the encrypted images it sent.
    const friend = { username: 'poster', displayName: 'Poster', password: '' };
    const made = await api<Registered>(base, '/v1/auth/register', {
      username: friend.username,
      password: 'poster-password-1',
      displayName: friend.displayName,
      deviceName: 'Bench',
    });
    const token = made.tokens.accessToken;
    await api(base, '/v1/contacts/request', { username: me.username }, token);
    await app.page.waitForText('Incoming (1)');
    await app.page.click('button', 'Accept');
    await app.page.waitForText('Friends (1)');
    const listed = await api<{ contacts: { username: string; conversationId?: string | null }[] }>(base, '/v1/contacts', undefined, token);
    const conversationId = listed.contacts.find((c) => c.username === me.username)?.conversationId ?? '';
    if (conversationId === '') throw new Error('no conversation with the friend');

    const picture = patternPng(64, 48).png;
    const blobOf = new Map<string, number>();
    const payloads: { id: string; serverTs: number; payload: string }[] = [];
    for (let i = 0; i < LINES; i++) {
      const ts = 1_700_000_000_000 + i * 1000;
      const line: Record<string, unknown> = {
        v: 1,
        direction: 'in',
        clientMsgId: lineId(i),
        peerUserId: made.session.userId,
        ts,
        serverTs: new Date(ts).toISOString(),
        status: 'received',
      };
      const kind = kindOf(i);
      if (kind === 'image') {
        const key = randomBytes(32);
        const nonce = randomBytes(12);
        const cipher = createCipheriv('aes-256-gcm', key, nonce);
        const ciphertext = Buffer.concat([cipher.update(picture), cipher.final(), cipher.getAuthTag()]);
        const blob = await api<{ id: string }>(
          base,
          '/v1/media',
          { purpose: 'message', conversationId, mime: 'image/png', data: ciphertext.toString('base64') },
          token,
        );
        blobOf.set(blob.id, i);
        Object.assign(line, {
          body: `picture ${String(i)}`,
          kind: 'image',
          media: {
            blobId: blob.id,
            mime: 'image/png',
            size: ciphertext.length,
            sha256: createHash('sha256').update(picture).digest('hex'),
            fileKey: key.toString('base64'),
            fileNonce: nonce.toString('base64'),
          },
        });
      } else if (kind === 'card') {
        Object.assign(line, { body: `card ${String(i)} ${pages.origin}/page/${String(i)}`, kind: 'text' });
      } else {
        Object.assign(line, { body: `line ${String(i)} of the long conversation`, kind: 'text' });
      }
      payloads.push({ id: lineId(i), serverTs: ts, payload: JSON.stringify(line) });
    }
    for (let from = 0; from < LINES; from += 100) {
      const failed = await app.page.session.executeAsync<string | null>(
        `const [conversationId, peer, lines, done] = arguments;
         (async () => {
           for (const line of lines) {
             await window.__TESSARIN__.invoke('local_store_put_message', { request: { id: line.id, conversationId,
               serverTs: line.serverTs, sendState: 'received', peerUserId: peer, payload: line.payload } });
           }
         })().then(() => done(null), (e) => done(String(e)));`,
        [conversationId, made.session.userId, payloads.slice(from, from + 100)],
      );
      if (failed !== null) throw new Error(`storing the lines: ${failed}`);
    }

    const logFile = join(out, 'test-server.log');
    const counted = () => {
      const images = new Map<number, number>();
      for (const found of readFileSync(logFile, 'utf8').matchAll(/GET \/v1\/media\/([0-9a-f-]+) -> 200/g)) {
        const index = blobOf.get(found[1] ?? '');
        if (index !== undefined) images.set(index, (images.get(index) ?? 0) + 1);
      }
      const previews = new Map<number, number>();
      const thumbnails = new Map<number, number>();
      for (const [path, count] of pages.hits) {
        const card = /^\/page\/(\d+)$/.exec(path);
        if (card) previews.set(Number(card[1]), count);
        const thumb = /^\/thumb\/(\d+)\.png$/.exec(path);
        if (thumb) thumbnails.set(Number(thumb[1]), count);
      }
      return { images, previews, thumbnails };
    };
    const minus = (now: Map<number, number>, before: Map<number, number>) =>
      new Map([...now].map(([index, count]) => [index, count - (before.get(index) ?? 0)] as const).filter(([, count]) => count > 0));

    // One pass: a fresh start (the conversation read from the store, caches empty), opened at
    // the newest line, jumped to the top, scrolled step by step to the end. `gated` false takes
    // the IntersectionObserver from the page before it draws, so every line the list mounts
    // counts as seen: the loading as it is without the visibility gate, for comparison.
    const pass = async (label: string, gated: boolean) => {
      await app.stop();
      const page = await app.start();
      await waitForBuddyList(page);
      await page.session.execute(SEEN_TAP);
      if (!gated) await page.session.execute('window.IntersectionObserver = undefined;');
      const start = counted();
      const fetched = () => {
        const now = counted();
        return {
          images: minus(now.images, start.images),
          previews: minus(now.previews, start.previews),
          thumbnails: minus(now.thumbnails, start.thumbnails),
        };
      };
      const settle = async () => {
        let last = '';
        let still = 0;
        const deadline = Date.now() + 60_000;
        while (Date.now() < deadline) {
          await sleep(500);
          const now = fetched();
          const text = JSON.stringify([...now.images, ...now.previews, ...now.thumbnails]);
          still = text === last ? still + 1 : 0;
          last = text;
          if (still >= 4) return;
        }
        throw new Error('the fetches did not settle within 60 s');
      };
      const report = async (where: string) => {
        await settle();
        await screenshot(page, `media-bench-${label}-${where}`.replace(/[^a-z]+/g, '-'));
        const seen = new Set(
          (await page.session.execute<string[]>('return Array.from(window.__benchSeen);')).map((id) => Number(id.slice(-4))),
        );
        const now = fetched();
        const unseen = (counts: Map<number, number>) => [...counts.keys()].filter((index) => !seen.has(index)).length;
        const total = (counts: Map<number, number>) => [...counts.values()].reduce((n, count) => n + count, 0);
        const seenOf = (kind: LineKind) => [...seen].filter((index) => kindOf(index) === kind).length;
        console.log(
          `  ${where}: images ${String(now.images.size)} fetched (${String(total(now.images))} downloads, ${String(unseen(now.images))} never visible; ${String(seenOf('image'))} seen), ` +
            `previews ${String(now.previews.size)} fetched (${String(total(now.previews))} page loads, ${String(unseen(now.previews))} never visible; ${String(seenOf('card'))} seen), ` +
            `thumbnails ${String(now.thumbnails.size)} (${String(total(now.thumbnails))} loads, ${String(unseen(now.thumbnails))} never visible)`,
        );
        return unseen(now.images) + unseen(now.previews) + unseen(now.thumbnails);
      };
      console.log(`${label}:`);
      await openChat(page, friend);
      let outOfSight = await report('opened at the newest line');
      const scroll = (to: string) =>
        page.session.execute<{ top: number; height: number; view: number }>(
          `const log = document.querySelector('[role=log][aria-label=Messages]');
           log.scrollTop = ${to};
           return { top: log.scrollTop, height: log.scrollHeight, view: log.clientHeight };`,
        );
      await scroll('0');
      await sleep(300);
      await scroll('0'); // the windowed list measured the first lines: back to the very top
      outOfSight += await report('jumped to the top');
      const deadline = Date.now() + 300_000;
      for (let steps = 0; ; steps++) {
        const at = await scroll('log.scrollTop + Math.floor(log.clientHeight * 0.8)');
        await sleep(150);
        if (at.top + at.view >= at.height - 2) break;
        if (Date.now() > deadline) throw new Error(`scrolling did not reach the end after ${String(steps)} steps`);
      }
      outOfSight += await report('scrolled step by step to the end');
      return outOfSight;
    };

    const gated = await pass('the conversation as the page draws it', true);
    const ungated = await pass('the same without the visibility gate (every mounted line counts as seen)', false);
    console.log(
      `fetches for lines never visible, summed over the three points: ${String(gated)} against none (${gated === 0 ? 'ok' : 'OVER'}); without the gate ${String(ungated)}`,
    );
  } finally {
    await app.stop().catch(() => undefined);
    await Promise.allSettled([server.stop(), pages.close()]);
    removeBenchFolder(root);
  }
}

runBench(main);
