// A small WebDriver client: just the endpoints the end-to-end tests use, over plain HTTP.
export class WebDriverError extends Error {
  constructor(
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`);
  }
}

/** The W3C web element identifier. */
export const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
export type ElementRef = Record<typeof ELEMENT_KEY, string>;

export const isElementRef = (value: unknown): value is ElementRef =>
  typeof value === 'object' && value !== null && ELEMENT_KEY in value;

interface WireReply {
  value: unknown;
}

async function request<T>(url: string, method: string, body?: unknown): Promise<T> {
  const init: RequestInit = { method, headers: { 'content-type': 'application/json; charset=utf-8' } };
  if (body !== undefined) init.body = JSON.stringify(body);
  const response = await fetch(url, init);
  const reply = (await response.json()) as WireReply;
  const value = reply.value as { error?: string; message?: string } | null;
  if (!response.ok || (value !== null && typeof value === 'object' && typeof value.error === 'string')) {
    throw new WebDriverError(value?.error ?? String(response.status), value?.message ?? '');
  }
  return reply.value as T;
}

const REPAINT_START = `
const w = window;
if (w.__shotRepaint) return;
const dot = document.createElement('div');
dot.setAttribute('aria-hidden', 'true');
dot.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
document.body.appendChild(dot);
let flip = false;
const timer = setInterval(() => {
  flip = !flip;
  dot.style.background = flip ? 'rgba(0,0,0,0.01)' : 'rgba(0,0,0,0.02)';
}, 50);
w.__shotRepaint = () => { clearInterval(timer); dot.remove(); delete w.__shotRepaint; };`;
const REPAINT_STOP = 'window.__shotRepaint?.();';

export class WebDriverSession {
  private constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  static async create(base: string, capabilities: Record<string, unknown>): Promise<WebDriverSession> {
    const value = await request<{ sessionId: string }>(`${base}/session`, 'POST', {
      capabilities: { alwaysMatch: capabilities },
    });
    return new WebDriverSession(base, value.sessionId);
  }

  private call<T>(method: string, path: string, body?: unknown): Promise<T> {
    return request<T>(`${this.base}/session/${this.id}${path}`, method, body);
  }

  url(): Promise<string> {
    return this.call<string>('GET', '/url');
  }

  title(): Promise<string> {
    return this.call<string>('GET', '/title');
  }

  navigate(url: string): Promise<null> {
    return this.call<null>('POST', '/url', { url });
  }

  execute<T>(script: string, args: unknown[] = []): Promise<T> {
    return this.call<T>('POST', '/execute/sync', { script, args });
  }

  // The script's last argument is the callback that ends it.
  executeAsync<T>(script: string, args: unknown[] = []): Promise<T> {
    return this.call<T>('POST', '/execute/async', { script, args });
  }

  // The program's web view paints on the CPU, and the driver's screenshot waits for the view's
  // next painting, which an idle page does not do (the picture then comes minutes later, when a
  // timer changes something). While the picture is taken, one nearly transparent pixel in a
  // corner is repainted every 50 ms.
  async screenshot(): Promise<Buffer> {
    await this.execute(REPAINT_START);
    try {
      return Buffer.from(await this.call<string>('GET', '/screenshot'), 'base64');
    } finally {
      await this.execute(REPAINT_STOP).catch(() => undefined);
    }
  }

  windowRect(): Promise<{ x: number; y: number; width: number; height: number }> {
    return this.call('GET', '/window/rect');
  }

  setWindowRect(rect: { width: number; height: number }): Promise<unknown> {
    return this.call('POST', '/window/rect', rect);
  }

  elementClick(element: ElementRef): Promise<null> {
    return this.call<null>('POST', `/element/${element[ELEMENT_KEY]}/click`, {});
  }

  elementSendKeys(element: ElementRef, text: string): Promise<null> {
    return this.call<null>('POST', `/element/${element[ELEMENT_KEY]}/value`, { text });
  }

  elementClear(element: ElementRef): Promise<null> {
    return this.call<null>('POST', `/element/${element[ELEMENT_KEY]}/clear`, {});
  }

  async delete(): Promise<void> {
    await this.call<null>('DELETE', '').catch(() => undefined);
  }
}

export async function waitForDriver(base: string, timeoutMs: number): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const status = await request<{ ready: boolean }>(`${base}/status`, 'GET');
      if (status.ready) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error('WebKitWebDriver did not come up');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
