// What the media end-to-end cases bring along: a small PNG with known pixels, a stub browser
// that records the links the messenger opens, and a web page with preview metadata served on
// 127.0.0.1.
import { chmodSync, mkdirSync, readFileSync, existsSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';

function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** An RGBA PNG of a colour pattern, with its pixels row by row. */
export function patternPng(width: number, height: number): { png: Buffer; rgba: number[] } {
  const rgba: number[] = [];
  const rows: Buffer[] = [];
  for (let y = 0; y < height; y++) {
    const row = [0];
    for (let x = 0; x < width; x++) {
      const pixel = [(x * 37) % 256, (y * 53) % 256, ((x + y) * 29) % 256, 255];
      row.push(...pixel);
      rgba.push(...pixel);
    }
    rows.push(Buffer.from(row));
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  return { png, rgba };
}

/**
 * Makes a stub the default web browser of the installation rooted at `root` (its HOME and data
 * folder as the messenger instance lays them out); each opened link lands as one line of the
 * returned file, so a link that reached it as several arguments shows as several lines.
 */
export function installStubBrowser(root: string): string {
  const applications = join(root, 'data', 'applications');
  const config = join(root, 'home', '.config');
  mkdirSync(applications, { recursive: true });
  mkdirSync(config, { recursive: true });
  const opened = join(root, 'opened-links.txt');
  const script = join(root, 'stub-browser.sh');
  writeFileSync(script, `#!/bin/sh\nfor arg in "$@"; do printf '%s\\n' "$arg" >> '${opened}'; done\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(applications, 'tessarin-stub-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stub browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  writeFileSync(
    join(config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=tessarin-stub-browser.desktop\nx-scheme-handler/https=tessarin-stub-browser.desktop\n',
  );
  return opened;
}

export const openedLinks = (file: string): string[] =>
  existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter((line) => line !== '') : [];

export interface PageServer {
  pageUrl: string;
  close(): Promise<void>;
}

/** A page whose metadata names a title, a description and a thumbnail image. */
export async function startPreviewPage(thumbnail: Buffer): Promise<PageServer> {
  const server = createServer((req, res) => {
    if (req.url === '/thumb.png') {
      res.writeHead(200, { 'content-type': 'Image/PNG' });
      res.end(thumbnail);
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(
      '<!doctype html><html><head><title>fallback</title>' +
        '<meta property="og:title" content="Harbour notes">' +
        '<meta property="og:description" content="Tides and boats of the week">' +
        '<meta property="og:image" content="/thumb.png"></head><body>page</body></html>',
    );
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    pageUrl: `http://127.0.0.1:${String(port)}/notes?a=1&b=two words`.replace(' ', '%20'),
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => {
          resolve();
        });
      }),
  };
}
