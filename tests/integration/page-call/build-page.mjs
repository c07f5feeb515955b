// Builds the test page with the front end's own Vite: the page imports the in-page call backend
// from web/src, so the frame-encryption worker is bundled exactly as in the application. The page
// carries the application's content-security policy.
//   node build-page.mjs OUT_DIR
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../../../web');
const outDir = resolve(process.argv[2] ?? join(here, 'dist'));

const appPage = readFileSync(join(web, 'index.html'), 'utf8');
const policy = appPage.match(/<meta http-equiv="Content-Security-Policy"[^>]*>/);
if (!policy) throw new Error('web/index.html has no content-security policy');

// Vite builds from a root folder holding index.html; the page script stays in page/.
const root = mkdtempSync(join(tmpdir(), 'page-call-'));
writeFileSync(
  join(root, 'index.html'),
  `<!doctype html>\n<html lang="en">\n  <head>\n    <meta charset="UTF-8" />\n    ${policy[0]}\n` +
    `    <title>page call</title>\n    <script type="module" src="${join(here, 'page/main.ts')}"></script>\n` +
    `  </head>\n  <body></body>\n</html>\n`,
);
const config = join(root, 'vite.config.mjs');
writeFileSync(
  config,
  `export default ${JSON.stringify({
    root,
    base: '/',
    logLevel: 'warn',
    server: { fs: { allow: [root, here, web] } },
    build: {
      outDir,
      emptyOutDir: true,
      target: 'es2022',
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      chunkSizeWarningLimit: 4096,
    },
  })};\n`,
);
const run = spawnSync(join(web, 'node_modules/.bin/vite'), ['build', '--config', config], { cwd: web, stdio: 'inherit' });
rmSync(root, { recursive: true, force: true });
process.exit(run.status ?? 1);
