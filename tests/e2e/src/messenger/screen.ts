// Finds the messenger's elements as a person would: by role and accessible name, by label and
// by visible text; then clicks and types through WebDriver, so the page sees real input events.
import { isElementRef, WebDriverError, type ElementRef, type WebDriverSession } from '../webdriver';

export type Role = 'button' | 'textbox' | 'tab' | 'dialog' | 'heading' | 'combobox' | 'alert' | 'status' | 'region' | 'group';

// In the page: the elements of a role whose accessible name equals (or, with a RegExp source,
// matches) the given name, visible ones only.
const FIND = `
const [role, name, isPattern] = arguments;
const SELECTORS = {
  button: 'button:not([role]), [role=button], input[type=submit]',
  textbox: 'textarea, input:not([type]), input[type=text], input[type=url], input[type=password], input[type=search]',
  tab: '[role=tab]',
  dialog: '[role=dialog], [role=alertdialog]',
  heading: 'h1, h2, h3, h4, h5, h6, [role=heading]',
  combobox: 'select, [role=combobox]',
  alert: '[role=alert]',
  status: '[role=status]',
  region: 'section[aria-label], aside[aria-label], [role=region], [role=log]',
  group: '[role=group], fieldset',
};
const text = (node) => (node ? node.innerText ?? node.textContent ?? '' : '').replace(/\\s+/g, ' ').trim();
const accName = (el) => {
  const by = el.getAttribute('aria-labelledby');
  if (by) return by.split(/\\s+/).map((id) => text(document.getElementById(id))).join(' ').trim();
  const label = el.getAttribute('aria-label');
  if (label) return label.trim();
  if (el.labels && el.labels.length > 0) return Array.from(el.labels).map(text).join(' ').trim();
  if (el.matches('input, textarea')) return el.getAttribute('placeholder') || '';
  return text(el);
};
const visible = (el) => el.getClientRects().length > 0;
const match = isPattern ? ((n) => new RegExp(name).test(n)) : ((n) => n === name);
return Array.from(document.querySelectorAll(SELECTORS[role])).filter((el) => visible(el) && match(accName(el)));
`;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export class Screen {
  constructor(
    readonly session: WebDriverSession,
    readonly label: string,
  ) {}

  async findAll(role: Role, name: string | RegExp): Promise<ElementRef[]> {
    const args = [role, typeof name === 'string' ? name : name.source, typeof name !== 'string'];
    // An element the page removes while the driver hands it back comes back stale: look again.
    for (let attempt = 1; ; attempt++) {
      try {
        return (await this.session.execute<unknown[]>(FIND, args)).filter(isElementRef);
      } catch (error) {
        if (!(error instanceof WebDriverError && error.error === 'stale element reference') || attempt >= 3) throw error;
      }
    }
  }

  async waitFor(role: Role, name: string | RegExp, timeoutMs = 20_000): Promise<ElementRef> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const [element] = await this.findAll(role, name);
      if (element) return element;
      if (Date.now() > deadline) throw new Error(`${this.label}: no ${role} named ${String(name)}`);
      await sleep(150);
    }
  }

  async has(role: Role, name: string | RegExp): Promise<boolean> {
    return (await this.findAll(role, name)).length > 0;
  }

  async click(role: Role, name: string | RegExp): Promise<void> {
    const element = await this.waitFor(role, name);
    await this.waitUntil(`${role} ${String(name)} enabled`, async () =>
      this.session.execute<boolean>('return !arguments[0].disabled', [element]),
    );
    await this.session.elementClick(element);
  }

  /** Types into the text box named `name`, replacing what it holds. */
  async fill(name: string, value: string): Promise<void> {
    const element = await this.waitFor('textbox', name);
    await this.session.elementClear(element);
    if (value !== '') await this.session.elementSendKeys(element, value);
  }

  /**
   * Puts a long text into a text box at once (as a paste would), firing the input event React
   * listens to; typing 64 KiB key by key would take minutes.
   */
  async paste(name: string, value: string): Promise<void> {
    const element = await this.waitFor('textbox', name);
    await this.session.execute(
      `const [el, value] = arguments;
       const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
       el.dispatchEvent(new Event('input', { bubbles: true }));`,
      [element, value],
    );
  }

  async pressEnter(name: string): Promise<void> {
    const element = await this.waitFor('textbox', name);
    await this.session.elementSendKeys(element, '\uE007');
  }

  /** True when some element's own visible text (whitespace folded) equals or contains `text`. */
  async hasText(text: string, exact = false): Promise<boolean> {
    return this.session.execute<boolean>(
      `const [wanted, exact] = arguments;
       const fold = (s) => s.replace(/\\s+/g, ' ').trim();
       const all = document.body.querySelectorAll('*');
       for (const el of all) {
         if (el.children.length > 0 || el.getClientRects().length === 0) continue;
         const t = fold(el.textContent || '');
         if (exact ? t === wanted : t.includes(wanted)) return true;
       }
       return false;`,
      [text, exact],
    );
  }

  async waitForText(text: string, timeoutMs = 20_000): Promise<void> {
    await this.waitUntil(`text "${text.slice(0, 60)}"`, () => this.hasText(text), timeoutMs);
  }

  async waitUntil(what: string, check: () => Promise<boolean>, timeoutMs = 20_000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      if (await check()) return;
      if (Date.now() > deadline) throw new Error(`${this.label}: timed out waiting for ${what}`);
      await sleep(150);
    }
  }

  /** The bodies of the lines in the open conversation's message list, in order, as shown. */
  messageBodies(): Promise<string[]> {
    return this.session.execute<string[]>(
      `const log = document.querySelector('[role=log][aria-label=Messages]');
       if (!log) return [];
       return Array.from(log.querySelectorAll('[role=article]')).map((row) => {
         const body = row.querySelector('[dir=auto]');
         return body ? body.textContent : '';
       });`,
    );
  }

  /** Each line's body and status label ("Sent", "Failed", …). */
  messageLines(): Promise<{ body: string; footer: string; outgoing: boolean }[]> {
    return this.session.execute(
      `const log = document.querySelector('[role=log][aria-label=Messages]');
       if (!log) return [];
       return Array.from(log.querySelectorAll('[role=article]')).map((row) => {
         const body = row.querySelector('[dir=auto]');
         const footer = row.querySelector('footer');
         return { body: body ? body.textContent : '', footer: footer ? footer.textContent : '',
                  outgoing: row.getAttribute('aria-label') === 'Sent message' };
       });`,
    );
  }
}

/** Runs a native command in the page, as the page itself does; a rejection names the command and the window. */
export async function pageInvoke<T>(page: Screen, cmd: string, args: unknown): Promise<T> {
  const answer = await page.session.executeAsync<{ ok: T } | { err: string }>(
    `const [cmd, args, done] = arguments;
     window.__TESSARIN__.invoke(cmd, args).then((ok) => done({ ok }), (e) => done({ err: String(e && e.message ? e.message : e) }));`,
    [cmd, args],
  );
  if ('err' in answer) throw new Error(`${cmd} in ${page.label}: ${answer.err}`);
  return answer.ok;
}
