import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { AuthApiError } from '../api/apiErrors';
import type { AuthResponse } from '../contract/serverContract';
import { installMemoryStorage } from '../testing/memoryStorage';
import { type AuthDeps, AuthStore, REVOKED_NOTICE, SUCCESSION_NOTICE } from './authStore';
import { BEFORE_LOGOUT_EVENT, type BeforeLogoutDetail, broadcastBeforeLogout } from './beforeLogout';
import { DEFAULT_API_BASE_URL, normalizeBaseUrl, type StoredSession } from './storedSession';

const NOW = 1_800_000_000_000;
const U1 = '11111111-1111-4111-8111-111111111111';
const U2 = '44444444-4444-4444-8444-444444444444';
const D1 = '22222222-2222-4222-8222-222222222222';
const D2 = '55555555-5555-4555-8555-555555555555';
const S1 = '33333333-3333-4333-8333-333333333333';

function answer(overrides: { userId?: string; deviceId?: string; username?: string; token?: string } = {}, extra: Partial<AuthResponse> = {}): AuthResponse {
  return {
    tokens: { accessToken: overrides.token ?? 'access-1', refreshToken: 'refresh-1', expiresIn: 900, tokenType: 'Bearer' },
    session: {
      userId: overrides.userId ?? U1,
      deviceId: overrides.deviceId ?? D1,
      sessionId: S1,
      username: overrides.username ?? 'alice',
      displayName: 'Alice',
    },
    ...extra,
  };
}

function setUp(overrides: Partial<AuthDeps> = {}) {
  const steps: string[] = [];
  let now = NOW;
  const stored: StoredSession[] = [];
  const deps: Partial<AuthDeps> = {
    now: () => now,
    login: vi.fn(() => Promise.resolve(answer())),
    register: vi.fn(() => Promise.resolve(answer({}, { recoveryCodes: ['r1', 'r2'] }))),
    refresh: vi.fn(() => Promise.resolve(answer({ token: 'access-2' }))),
    logout: vi.fn(() => {
      steps.push('server-logout');
      return Promise.resolve();
    }),
    updateProfile: vi.fn((_base: string, token: string, update: { displayName?: string | undefined }) => {
      steps.push(`profile:${token}`);
      return Promise.resolve({ displayName: update.displayName } as never);
    }),
    storeSession: (session) => {
      stored.push(session);
      steps.push('store');
      return Promise.resolve();
    },
    loadSession: () => Promise.resolve(null),
    clearSession: () => {
      steps.push('clear-session');
      return Promise.resolve();
    },
    uploadKeyBundle: (_base, token) => {
      steps.push(`upload:${token}`);
      return Promise.resolve();
    },
    clearLocalIdentity: () => {
      steps.push('clear-identity');
      return Promise.resolve();
    },
    ensureLocalStore: () => {
      steps.push('open-store');
      return Promise.resolve();
    },
    wipeLocalStore: () => {
      steps.push('wipe');
      return Promise.resolve();
    },
    forgetLocalStore: () => steps.push('forget-store'),
    clearUserHistoryCache: (userId) => steps.push(`clear-history:${userId}`),
    beforeLogout: () => {
      steps.push('before-logout');
      return Promise.resolve();
    },
    warn: (message) => steps.push(`warn:${message}`),
    ...overrides,
  };
  const store = new AuthStore(deps);
  return {
    store,
    steps,
    stored,
    deps,
    setNow: (value: number) => {
      now = value;
    },
  };
}

beforeEach(() => {
  installMemoryStorage();
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('base URL', () => {
  it.each([
    ['  http://10.0.0.5:3000/  ', 'http://10.0.0.5:3000'],
    ['', DEFAULT_API_BASE_URL],
    ['   ', DEFAULT_API_BASE_URL],
    ['/', DEFAULT_API_BASE_URL],
    ['https://x//', 'https://x/'],
  ])('%j normalises to %s', (typed, url) => {
    expect(normalizeBaseUrl(typed)).toBe(url);
  });

  it('is stored by setApiBaseUrl and offered at the next start', () => {
    const { store } = setUp();
    expect(store.setApiBaseUrl(' http://h:3000/ ')).toBe('http://h:3000');
    expect(new AuthStore().getSnapshot().apiBaseUrl).toBe('http://h:3000');
  });
});

describe('sign-in and key set-up', () => {
  it('treats the first sign-in as a new device: kept in the keyring, identity cleared, then keys uploaded', async () => {
    const { store, steps, stored } = setUp();
    await store.login('alice', 'password123', 'http://h/');
    expect(steps).toEqual(['forget-store', 'open-store', 'store', 'open-store', 'clear-identity', 'upload:access-1']);
    expect(stored[0]).toEqual({
      accessToken: 'access-1',
      refreshToken: 'refresh-1',
      expiresAt: NOW + 900_000,
      userId: U1,
      deviceId: D1,
      sessionId: S1,
      username: 'alice',
      displayName: 'Alice',
      apiBaseUrl: 'http://h',
    });
    expect(localStorage.getItem('tessarin.deviceId.alice')).toBe(D1);
  });

  it('sends the remembered device id (by trimmed, lower-cased name) and keeps the identity when it comes back', async () => {
    const { store, steps, deps } = setUp();
    await store.login('alice', 'password123');
    steps.length = 0;
    await store.logout();
    steps.length = 0;
    await store.login('  ALICE ', 'password123');
    expect(deps.login).toHaveBeenLastCalledWith(expect.any(String), expect.objectContaining({ deviceId: D1, deviceName: 'Desktop' }));
    expect(steps).toEqual(['forget-store', 'open-store', 'store', 'upload:access-1']);
  });

  it('counts another user signing in on this installation as a new device, even with a remembered device id', async () => {
    const login = vi.fn().mockResolvedValueOnce(answer()).mockResolvedValue(answer({ userId: U2, deviceId: D2, username: 'bob' }));
    const { store, steps } = setUp({ login });
    localStorage.setItem('tessarin.deviceId.bob', D2);
    await store.login('alice', 'password123');
    await store.logout();
    steps.length = 0;
    await store.login('bob', 'password123');
    expect(steps).toEqual(['forget-store', 'open-store', 'store', 'open-store', 'clear-identity', 'upload:access-1']);
  });

  it('on succession shows the notice and wipes the displaced history after clearing the identity', async () => {
    const login = vi.fn(() =>
      Promise.resolve(answer({}, { session: { ...answer().session, previousDeviceRevoked: true } })),
    );
    const { store, steps } = setUp({ login });
    localStorage.setItem('tessarin.deviceId.alice', D1);
    await store.login('alice', 'password123');
    expect(store.getSnapshot().successionNotice).toBe(SUCCESSION_NOTICE);
    expect(steps).toEqual([
      'forget-store',
      'open-store',
      'store',
      'open-store',
      'clear-identity',
      `clear-history:${U1}`,
      'open-store',
      'wipe',
      'upload:access-1',
    ]);
  });

  it('stays signed in when the key set-up fails, and logs it', async () => {
    const { store, steps } = setUp({ uploadKeyBundle: () => Promise.reject(new Error('no server')) });
    await store.login('alice', 'password123');
    expect(store.getSnapshot().session?.userId).toBe(U1);
    expect(steps).toContain('warn:[tessarin] key bundle upload failed');
  });

  it('registration keeps the recovery codes until the notices are cleared', async () => {
    const { store, steps } = setUp();
    await store.register({ username: 'alice', password: 'password123', displayName: 'Alice' });
    expect(store.getSnapshot().recoveryCodes).toEqual(['r1', 'r2']);
    expect(steps).toEqual(['forget-store', 'open-store', 'store', 'open-store', 'clear-identity', 'upload:access-1']);
    store.clearNotices();
    expect(store.getSnapshot().recoveryCodes).toBeNull();
  });

  // The shell rejects with the native error text itself, not an Error.
  // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
  const nativeError = (text: string): Promise<never> => Promise.reject(text);
  // Where the keyring cannot keep the sign-in: the store's key (opening the store) or the session.
  const keyringFailures: [string, Partial<AuthDeps>, string][] = [
    [
      'the session record',
      { storeSession: () => nativeError('keyring error: no Secret Service is running on the session bus (gone)') },
      'no Secret Service is running on the session bus (gone)',
    ],
    [
      "the store's key",
      { ensureLocalStore: () => nativeError('local store error: keyring set: the keyring could not ask for a password for a new keyring') },
      'the keyring could not ask for a password for a new keyring',
    ],
    ["reading the store's key", { ensureLocalStore: () => nativeError('local store error: keyring: locked') }, 'locked'],
  ];

  describe.each(['login', 'register'] as const)('a %s the keyring cannot keep', (how) => {
    it.each(keyringFailures)('(%s) stays signed out with the reason and what to do', async (_what, deps, reason) => {
      const { store, steps } = setUp(deps);
      const signIn =
        how === 'login'
          ? store.login('alice', 'password123')
          : store.register({ username: 'alice', password: 'password123', displayName: 'Alice' });
      await expect(signIn).rejects.toThrow(
        `The desktop keyring could not keep your sign-in: ${reason}. Start or unlock your desktop keyring, or install a Secret Service provider such as gnome-keyring, then log in again.`,
      );
      expect(store.getSnapshot().session).toBeNull();
      expect(steps.filter((step) => step.startsWith('upload'))).toEqual([]);
      // the codes of a new account are not lost with the sign-in
      expect(store.getSnapshot().recoveryCodes).toEqual(how === 'register' ? ['r1', 'r2'] : null);
    });
  });

  it('a store that fails to open for another reason does not stop the sign-in', async () => {
    const { store } = setUp({ ensureLocalStore: () => nativeError('local store error: disk full') });
    await store.login('alice', 'password123');
    expect(store.getSnapshot().session?.userId).toBe(U1);
  });

  it('a refused sign-in stores nothing', async () => {
    const { store, stored } = setUp({ login: () => Promise.reject(new AuthApiError('invalid_credentials', 'Wrong password', 401)) });
    await expect(store.login('alice', 'password123')).rejects.toThrow('Wrong password');
    expect(stored).toEqual([]);
    expect(store.getSnapshot().session).toBeNull();
  });
});

describe('access token', () => {
  it.each([
    [61_000, false],
    [59_000, true],
  ])('with %i ms left refreshes: %s', async (left, refreshes) => {
    const { store, setNow, deps } = setUp();
    await store.login('alice', 'password123');
    setNow(NOW + 900_000 - left);
    expect(await store.getAccessToken()).toBe(refreshes ? 'access-2' : 'access-1');
    expect(deps.refresh).toHaveBeenCalledTimes(refreshes ? 1 : 0);
  });

  it('shares one refresh between concurrent callers', async () => {
    const { store, setNow, deps, stored } = setUp();
    await store.login('alice', 'password123');
    setNow(NOW + 899_000);
    const tokens = await Promise.all([store.getAccessToken(), store.getAccessToken(), store.getAccessToken()]);
    expect(tokens).toEqual(['access-2', 'access-2', 'access-2']);
    expect(deps.refresh).toHaveBeenCalledTimes(1);
    expect(stored.at(-1)?.accessToken).toBe('access-2');
    expect(await store.getAccessToken()).toBe('access-2');
  });

  it.each([
    [new AuthApiError('device_revoked', 'x', 401), null, REVOKED_NOTICE],
    [new AuthApiError('unauthorized', 'Session revoked by admin', 403), null, REVOKED_NOTICE],
    [new AuthApiError('unauthorized', 'expired', 401), null, null],
    [new AuthApiError('internal_error', 'boom', 500), U1, null],
    [new TypeError('Load failed'), U1, null],
  ])('a refresh failing with %s leaves user %s and notice %s', async (error, userId, notice) => {
    const { store, setNow } = setUp({ refresh: () => Promise.reject(error) });
    await store.login('alice', 'password123');
    setNow(NOW + 899_000);
    expect(await store.getAccessToken()).toBeNull();
    expect(store.getSnapshot().session?.userId ?? null).toBe(userId);
    expect(store.getSnapshot().successionNotice).toBe(notice);
  });

  it('updateDisplayName refreshes first, then stores the refreshed record with the new name', async () => {
    const { store, setNow, stored, steps } = setUp();
    await store.login('alice', 'password123');
    setNow(NOW + 899_000);
    expect(await store.updateDisplayName('Ally')).toBe(true);
    expect(steps).toContain('profile:access-2');
    expect(stored.at(-1)).toMatchObject({ accessToken: 'access-2', displayName: 'Ally' });
  });
});

describe('sign-out', () => {
  it('broadcasts, tells the server with the stored token, then clears everything', async () => {
    const { store, steps } = setUp();
    await store.login('alice', 'password123');
    steps.length = 0;
    await store.logout();
    expect(steps).toEqual(['before-logout', 'server-logout', 'forget-store', 'clear-session']);
    expect(store.getSnapshot()).toMatchObject({ session: null, successionNotice: null, recoveryCodes: null });
  });

  it('a forced sign-out keeps its notice and does not tell the server', async () => {
    const { store, steps } = setUp();
    await store.login('alice', 'password123');
    steps.length = 0;
    await store.forceSessionInvalid();
    expect(steps).toEqual(['before-logout', 'forget-store', 'clear-session']);
    expect(store.getSnapshot().successionNotice).toBe(REVOKED_NOTICE);
  });

  it('waits 2,500 ms for a listener that never calls done, and not at all for one that does', async () => {
    vi.useFakeTimers();
    const target = new EventTarget();
    vi.stubGlobal('window', target);
    let settled = false;
    void broadcastBeforeLogout().then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(2_499);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);

    target.addEventListener(BEFORE_LOGOUT_EVENT, (event) => {
      (event as CustomEvent<BeforeLogoutDetail>).detail.done();
    });
    settled = false;
    void broadcastBeforeLogout().then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(true);
  });
});

describe('start-up and top-up', () => {
  it('restores the stored session, uploads once with the stored token, then ends loading', async () => {
    const record = { ...answer(), apiBaseUrl: 'http://h' };
    const session: StoredSession = {
      accessToken: 'stored',
      refreshToken: 'r',
      expiresAt: NOW - 1,
      userId: U1,
      deviceId: D1,
      sessionId: S1,
      username: 'alice',
      displayName: 'Alice',
      apiBaseUrl: record.apiBaseUrl,
    };
    const { store, steps } = setUp({ loadSession: () => Promise.resolve(session) });
    const restoring = store.restore();
    expect(store.getSnapshot().loading).toBe(true);
    await restoring;
    expect(steps).toEqual(['upload:stored']);
    expect(store.getSnapshot()).toMatchObject({ loading: false, apiBaseUrl: 'http://h', session });
  });

  it('tops the keys up every 10 minutes while signed in', async () => {
    vi.useFakeTimers();
    const { store, steps } = setUp();
    await store.login('alice', 'password123');
    steps.length = 0;
    await vi.advanceTimersByTimeAsync(600_000);
    expect(steps).toEqual(['upload:access-1']);
    await store.logout();
    steps.length = 0;
    await vi.advanceTimersByTimeAsync(1_200_000);
    expect(steps).toEqual([]);
  });
});
