import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { AuthStore } from '../auth/authStore';
import { CallKeyStore } from '../calls/callKeyStore';
import { SettingsStore } from '../settings/localSettings';
import { UpdateState } from '../settings/updateState';
import { aliceSession } from '../testing/storedSessions';
import { composePage, composeSession, type PageStores, startSession } from './composition';

const SESSION = aliceSession();

function signedInPage(): PageStores {
  const auth = new AuthStore({ loadSession: () => Promise.resolve(SESSION), uploadKeyBundle: () => Promise.resolve() });
  return { auth, settings: new SettingsStore(), updates: new UpdateState(), callKeys: new CallKeyStore() };
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  // every native command and REST request is refused: the stores' wiring is what is looked at
  window.__TESSARIN__ = { invoke: (cmd: string) => Promise.reject(new Error(`no ${cmd}`)), listen: () => () => undefined };
});

afterEach(() => {
  delete window.__TESSARIN__;
  vi.restoreAllMocks();
});

describe('the composition root', () => {
  it("builds the page's stores once, with the room-key store under its global property", () => {
    const scope = globalThis as Record<string, unknown>;
    const page = composePage();
    expect(scope.__tessarinCallKeyStore).toBe(page.callKeys);
    expect(composePage().callKeys).toBe(page.callKeys);
    delete scope.__tessarinCallKeyStore;
  });

  it('builds each signed-in store on the page and the stores below it, and starts and stops them together', async () => {
    const page = signedInPage();
    await page.auth.restore();
    const clients: { start: ReturnType<typeof vi.fn>; stop: ReturnType<typeof vi.fn> }[] = [];
    const stores = composeSession(page, {
      uncleanBoot: () => Promise.resolve(false),
      createRealtimeClient: () => {
        const client = { start: vi.fn(), stop: vi.fn(), setLocalStatus: vi.fn(), isAuthenticated: () => false };
        clients.push(client);
        return client as never;
      },
    });
    expect(stores.chat.auth).toBe(page.auth);
    expect(stores.chat.realtime).toBe(stores.realtime);
    expect(stores.chat.callKeys).toBe(page.callKeys);
    expect(clients).toHaveLength(0);
    expect(stores.chat.groupPort()).toBeNull();

    const stop = startSession(page, stores);
    expect(clients).toHaveLength(1);
    expect(clients[0]?.start).toHaveBeenCalledTimes(1);
    expect(stores.chat.groupPort()).toBe(stores.groups);
    expect(stores.realtime.getSnapshot().client).toBe(clients[0]);

    stop();
    expect(clients[0]?.stop).toHaveBeenCalled();
    expect(stores.realtime.getSnapshot().client).toBeNull();
    expect(stores.chat.groupPort()).toBeNull();
    expect(stores.calls.getSnapshot().callsEnabled).toBeNull();
  });
});
