// Smoke test of the real program: tessarin_desktop under Xvfb, driven through WebKitWebDriver.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { outDir, startDesktop, type DesktopRun } from './desktop';
import { startTestServer, type TestServer } from './servers';

const POLICY =
  "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; " +
  "style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; media-src 'self' blob:; " +
  "connect-src 'self' http: https: ws: wss:; font-src 'self' data:; object-src 'none'; " +
  "base-uri 'self'; form-action 'self'; frame-ancestors 'none'; " +
  "frame-src 'self' https://www.youtube-nocookie.com https://www.youtube.com https://player.vimeo.com";

// Calls the page's bridge; the answer comes back as {ok} or {err}.
const INVOKE = `
  const done = arguments[arguments.length - 1];
  window.__TESSARIN__.invoke(arguments[0], arguments[1]).then(
    (ok) => done({ ok }),
    (err) => done({ err, type: typeof err }));`;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

let run: DesktopRun;
let server: TestServer;

beforeAll(async () => {
  mkdirSync(outDir(), { recursive: true });
  server = await startTestServer();
  run = await startDesktop('smoke');
  // The entry page has rendered once the root holds something (the sign-in screen).
  for (let i = 0; i < 100; i++) {
    const ready = await run.session.execute<boolean>("return document.getElementById('root').childElementCount > 0");
    if (ready) break;
    await sleep(100);
  }
});

afterAll(async () => {
  await run.stop();
  await server.close();
});

describe('tessarin_desktop', () => {
  it('loads the entry page from tessarin://app/ with the policy in its meta tag', async () => {
    expect(await run.session.url()).toBe('tessarin://app/index.html');
    expect(await run.session.title()).toBe('Tessarin');
    const page = await run.session.execute<{ lang: string; theme: string; policy: string; bridge: boolean }>(`
      const meta = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
      return { lang: document.documentElement.lang, theme: document.documentElement.dataset.theme,
               policy: meta ? meta.content : '', bridge: typeof window.__TESSARIN__.invoke === 'function' };`);
    expect(page).toEqual({ lang: 'en', theme: 'light', policy: POLICY, bridge: true });
    expect(POLICY).toHaveLength(412);
  });

  it('opens the window centred at 1100 x 720, not to be made smaller than 800 x 520', async () => {
    const screen = await run.session.execute<{ width: number; height: number }>(
      'return { width: screen.width, height: screen.height }',
    );
    expect(await run.session.windowRect()).toEqual({
      x: Math.floor((screen.width - 1100) / 2),
      y: Math.floor((screen.height - 720) / 2),
      width: 1100,
      height: 720,
    });
    await run.session.setWindowRect({ width: 600, height: 400 });
    const shrunk = await run.session.windowRect();
    expect([shrunk.width, shrunk.height]).toEqual([800, 520]);
    await run.session.setWindowRect({ width: 1100, height: 720 });
  });

  it('answers each invocation with its value or its error text', async () => {
    const cases: [string, unknown, unknown][] = [
      [
        'shell_set_close_to_tray',
        { enabled: 'yes' },
        {
          err: 'invalid args `enabled` for command `shell_set_close_to_tray`: invalid type: string "yes", expected a boolean',
          type: 'string',
        },
      ],
      [
        'shell_set_close_to_tray',
        {},
        {
          err: 'invalid args `enabled` for command `shell_set_close_to_tray`: command shell_set_close_to_tray missing required key enabled',
          type: 'string',
        },
      ],
      ['no_such_command', {}, { err: 'Command no_such_command not found', type: 'string' }],
      ['Shell_Show_Window', {}, { err: 'Command Shell_Show_Window not found', type: 'string' }],
      // Asynchronous: answered from the runtime through the main thread.
      ['unfurl_url', { url: 'ftp://example.com/' }, { err: 'scheme not allowed: ftp', type: 'string' }],
      ['plugin:notification|is_permission_granted', {}, { ok: true }],
      ['plugin:notification|request_permission', {}, { ok: 'granted' }],
      // This build has no update key (a build setting), so the updater reports that.
      ['plugin:updater|check', {}, { err: 'update public key is not configured', type: 'string' }],
      ['plugin:notification|nope', {}, { err: 'Command plugin:notification|nope not found', type: 'string' }],
      ['plugin:fs|read_file', {}, { err: 'Command plugin:fs|read_file not found', type: 'string' }],
    ];
    for (const [cmd, args, expected] of cases) {
      expect(await run.session.executeAsync(INVOKE, [cmd, args]), cmd).toEqual(expected);
    }
  });

  it('refuses invocations from a frame without the launch secret', async () => {
    const result = await run.session.executeAsync<{ bridge: string; answer: unknown }>(`
      const done = arguments[arguments.length - 1];
      const frame = document.createElement('iframe');
      frame.src = '/favicon-32.png';
      frame.onload = () => {
        const child = frame.contentWindow;
        child.webkit.messageHandlers.tessarin
          .postMessage(JSON.stringify({ secret: 'guess', cmd: 'shell_show_window', args: {}, raw: false }))
          .then((answer) => done({ bridge: typeof child.__TESSARIN__, answer: JSON.parse(answer) }),
                (error) => done({ bridge: typeof child.__TESSARIN__, answer: String(error) }));
      };
      document.body.appendChild(frame);`);
    expect(result).toEqual({
      bridge: 'undefined',
      answer: { err: "invoke refused: not the application's own page" },
    });
  });

  it('delivers native events to the page: the main window focus change', async () => {
    await run.session.execute(`
      window.__focusLog = [];
      window.__TESSARIN__.listen('window://focus-changed', (e) => window.__focusLog.push(e));`);
    const tool = process.env.TESSARIN_X_WINDOW ?? '';
    execFileSync(tool, ['away']);
    await sleep(400);
    execFileSync(tool, ['back', 'Tessarin']);
    let log: unknown[] = [];
    for (let i = 0; i < 30 && log.length < 2; i++) {
      await sleep(100);
      log = await run.session.execute<unknown[]>('return window.__focusLog');
    }
    expect(log.slice(-2)).toEqual([
      { event: 'window://focus-changed', payload: { label: 'main', focused: false } },
      { event: 'window://focus-changed', payload: { label: 'main', focused: true } },
    ]);
  });

  it('applies the content-security policy', async () => {
    const result = await run.session.executeAsync<Record<string, string>>(
      `
      const done = arguments[arguments.length - 1];
      const out = {};
      const steps = [];
      try { eval('1 + 1'); out.eval = 'allowed'; } catch (e) { out.eval = e.name; }
      try { new Function('return 1')(); out.fn = 'allowed'; } catch (e) { out.fn = e.name; }
      const empty = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]);
      steps.push(WebAssembly.compile(empty).then(() => { out.wasm = 'compiled'; }, (e) => { out.wasm = String(e); }));
      steps.push(new Promise((resolve) => {
        const worker = new Worker(URL.createObjectURL(new Blob(['postMessage("up")'], { type: 'text/javascript' })));
        worker.onmessage = (m) => { out.blobWorker = m.data; worker.terminate(); resolve(); };
        worker.onerror = () => { out.blobWorker = 'refused'; resolve(); };
      }));
      steps.push(new Promise((resolve) => {
        const img = new Image();
        img.onload = () => { out.dataImage = 'loaded'; resolve(); };
        img.onerror = () => { out.dataImage = 'refused'; resolve(); };
        img.src = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
      }));
      steps.push(new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (e) => {
          if (e.effectiveDirective === 'frame-src') { out.otherFrame = 'refused'; resolve(); }
        });
        const frame = document.createElement('iframe');
        frame.src = 'http://127.0.0.1:' + arguments[0] + '/framed';
        document.body.appendChild(frame);
        setTimeout(() => { out.otherFrame = out.otherFrame || 'loaded'; resolve(); }, 2000);
      }));
      Promise.all(steps).then(() => done(out));`,
      [server.port],
    );
    expect(result).toEqual({
      eval: 'EvalError',
      fn: 'EvalError',
      wasm: 'compiled',
      blobWorker: 'up',
      dataImage: 'loaded',
      otherFrame: 'refused',
    });
  });

  it('opens a WebSocket from the page to 127.0.0.1', async () => {
    const result = await run.session.executeAsync<string>(
      `
      const done = arguments[arguments.length - 1];
      const socket = new WebSocket('ws://127.0.0.1:' + arguments[0] + '/');
      socket.onopen = () => socket.send('ping');
      socket.onmessage = (m) => { done('open, got ' + m.data); socket.close(); };
      socket.onerror = () => done('error');`,
      [server.port],
    );
    expect(result).toBe('open, got pong');
  });

  it('keeps the main frame on tessarin://app/', async () => {
    for (const target of [`http://127.0.0.1:${String(server.port)}/elsewhere`, 'data:text/html,<p>x</p>']) {
      await run.session.execute('window.location.href = arguments[0]', [target]);
      await sleep(700);
      expect(await run.session.url(), target).toBe('tessarin://app/index.html');
    }
  });

  it('renders the page: screenshot', async () => {
    const png = await run.session.screenshot();
    expect(png.subarray(1, 4).toString('latin1')).toBe('PNG');
    writeFileSync(join(outDir(), 'smoke.png'), png);
    const blank = await run.session.execute<boolean>("return document.getElementById('root').childElementCount === 0");
    expect(blank).toBe(false);
  });
});
