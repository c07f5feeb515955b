// An update feed for the end-to-end test of the self-updater: a minisign key made at test time,
// signatures in the minisign file format (BLAKE2b-512 prehashed Ed25519, with the signed trusted
// comment), and an HTTPS server on 127.0.0.1 whose self-signed certificate the program is told
// to trust. The feed and the downloads can be changed while the server runs.
import { execFileSync } from 'node:child_process';
import { createHash, generateKeyPairSync, randomBytes, sign, type KeyObject } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';

export interface MinisignKey {
  /** The public key file in base64, as the updater's key setting takes it. */
  publicKeyBase64: string;
  /** The signature file of `data` in base64, as the feed's "signature" carries it. */
  signatureBase64(data: Buffer): string;
}

export function makeMinisignKey(): MinisignKey {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const keyId = randomBytes(8);
  const jwk = publicKey.export({ format: 'jwk' });
  const raw = Buffer.from(jwk.x ?? '', 'base64url');
  const keyLine = Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64');
  const publicFile = `untrusted comment: minisign public key ${keyId.toString('hex').toUpperCase()}\n${keyLine}\n`;
  return {
    publicKeyBase64: Buffer.from(publicFile).toString('base64'),
    signatureBase64: (data) => signatureFile(privateKey, keyId, data),
  };
}

function signatureFile(privateKey: KeyObject, keyId: Buffer, data: Buffer): string {
  const digest = createHash('blake2b512').update(data).digest();
  const signature = sign(null, digest, privateKey);
  const trusted = 'timestamp:1765000000\tfile:tessarin_desktop';
  const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
  const file =
    'untrusted comment: signature from minisign secret key\n' +
    `${Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64')}\n` +
    `trusted comment: ${trusted}\n${global.toString('base64')}\n`;
  return Buffer.from(file).toString('base64');
}

export interface UpdateFeedServer {
  /** The feed's address, ending in /updates/latest.json. */
  endpoint: string;
  /** The certificate to trust (PEM file). */
  caFile: string;
  /** How many times the feed was fetched. */
  feedRequests(): number;
  /** Offers `version`: the download serves `served`, the feed carries `signature`. */
  offer(version: string, served: Buffer, signature: string): void;
  close(): Promise<void>;
}

export async function startUpdateFeedServer(dir: string): Promise<UpdateFeedServer> {
  const key = join(dir, 'feed-key.pem');
  const caFile = join(dir, 'feed-cert.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', caFile, '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-addext', 'basicConstraints=critical,CA:TRUE',
  ], { stdio: 'ignore' });
  let feed = '';
  let download: Buffer = Buffer.alloc(0);
  let requests = 0;
  const server = createServer({ key: readFileSync(key), cert: readFileSync(caFile) }, (request, response) => {
    if (request.url === '/updates/latest.json') {
      requests += 1;
      response.writeHead(200, { 'content-type': 'application/json' }).end(feed);
    } else if (request.url?.startsWith('/downloads/')) {
      response.writeHead(200, { 'content-type': 'application/octet-stream' }).end(download);
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `https://127.0.0.1:${String((server.address() as AddressInfo).port)}`;
  return {
    endpoint: `${base}/updates/latest.json`,
    caFile,
    feedRequests: () => requests,
    offer(version, served, signature) {
      download = served;
      feed = JSON.stringify({
        version,
        notes: `Release ${version}`,
        pub_date: '2026-12-01T00:00:00Z',
        platforms: { 'linux-x86_64': { url: `${base}/downloads/tessarin-${version}`, signature } },
      });
    },
    close: () =>
      new Promise<void>((resolve) => {
        server.close(() => {
          resolve();
        });
      }),
  };
}
