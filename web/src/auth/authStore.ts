// The signed-in account of the page, held outside React: restore at start, sign-in and
// registration, the access token with its refresh, sign-out (by the user or forced), the
// display name, and the key set-up that follows every sign-in.
import { AuthApiError } from '../api/apiErrors';
import { authLogin, authLogout, authRefresh, authRegister } from '../api/authApi';
import { updateMyProfile } from '../api/profileApi';
import type { AuthResponse } from '../contract/serverContract';
import { OPK_REPLENISH_INTERVAL_MS, uploadKeyBundle } from '../native/keyBundleUpload';
import { describeError } from '../native/errorTexts';
import { clearLocalIdentity } from '../native/localIdentity';
import { clearSessionSecret, loadSessionSecret, storeSessionSecret } from '../native/secrets';
import { keyringReason, keyringSignInFailure } from '../native/keyringTrouble';
import { ensureLocalStore, forgetStoreOpening, localStoreWipe } from '../native/store';
import { clearUserHistoryCache } from '../storage/legacyHistory';
import { readStored, writeStored } from '../storage/pageStorage';
import { SnapshotStore } from '../lib/snapshotStore';
import type { AuthActions, AuthSnapshot, RegisterRequest } from './authTypes';
import { broadcastBeforeLogout } from './beforeLogout';
import { identityOwner, rememberDeviceId, rememberedDeviceId, rememberIdentityOwner } from './deviceIds';
import {
  API_BASE_URL_KEY,
  normalizeBaseUrl,
  sessionFromAuthResponse,
  sessionRecord,
  type StoredSession,
} from './storedSession';

export const REFRESH_AHEAD_MS = 60_000;
export const KEY_TOP_UP_INTERVAL_MS = OPK_REPLENISH_INTERVAL_MS;

export const SUCCESSION_NOTICE = 'Previous device revoked — message history is not transferred to this device.';
export const REVOKED_NOTICE =
  'Signed out — this account signed in on another device. Message history is not transferred.';

/** What the store calls outside itself; tests give their own. */
export interface AuthDeps {
  now(): number;
  login: typeof authLogin;
  register: typeof authRegister;
  refresh: typeof authRefresh;
  logout: typeof authLogout;
  updateProfile: typeof updateMyProfile;
  storeSession(session: StoredSession): Promise<unknown>;
  loadSession(): Promise<StoredSession | null>;
  clearSession(): Promise<unknown>;
  uploadKeyBundle(apiBaseUrl: string, accessToken: string): Promise<unknown>;
  clearLocalIdentity(): Promise<void>;
  ensureLocalStore(): Promise<unknown>;
  wipeLocalStore(): Promise<unknown>;
  /** Forgets the held store opening (the next ask opens the store through the bridge). */
  forgetLocalStore(): void;
  clearUserHistoryCache(userId: string): void;
  beforeLogout(): Promise<void>;
  warn(message: string, reason?: unknown): void;
}

export const defaultAuthDeps: AuthDeps = {
  now: () => Date.now(),
  login: authLogin,
  register: authRegister,
  refresh: authRefresh,
  logout: authLogout,
  updateProfile: updateMyProfile,
  storeSession: storeSessionSecret,
  loadSession: loadSessionSecret,
  clearSession: clearSessionSecret,
  uploadKeyBundle,
  clearLocalIdentity,
  ensureLocalStore,
  wipeLocalStore: () => localStoreWipe(false),
  forgetLocalStore: forgetStoreOpening,
  clearUserHistoryCache,
  beforeLogout: broadcastBeforeLogout,
  warn: (message, reason) => {
    console.warn(message, reason);
  },
};

function isRevoked(error: AuthApiError): boolean {
  return error.code === 'device_revoked' || error.message.toLowerCase().includes('revok');
}

export class AuthStore extends SnapshotStore<AuthSnapshot> implements AuthActions {
  private readonly deps: AuthDeps;
  private refreshing: Promise<string | null> | null = null;
  private topUpTimer: ReturnType<typeof setInterval> | null = null;
  private restoreStarted = false;
  private disposed = false;

  constructor(deps: Partial<AuthDeps> = {}) {
    super({
      session: null,
      loading: true,
      apiBaseUrl: normalizeBaseUrl(readStored(API_BASE_URL_KEY)),
      successionNotice: null,
      recoveryCodes: null,
    });
    this.deps = { ...defaultAuthDeps, ...deps };
  }

  /** Read afresh after every wait: the session may have been replaced or cleared meanwhile. */
  private currentSession(): StoredSession | null {
    return this.snapshot.session;
  }

  private update(change: Partial<AuthSnapshot>): void {
    const before = this.snapshot.session;
    this.snapshot = { ...this.snapshot, ...change };
    if (this.snapshot.session !== before) this.restartTopUp();
    this.emit();
  }

  /** Restores the stored session, once; `loading` ends after its one key upload. */
  async restore(): Promise<void> {
    if (this.restoreStarted) return;
    this.restoreStarted = true;
    let stored: StoredSession | null = null;
    try {
      stored = await this.deps.loadSession();
    } catch {
      stored = null;
    }
    if (stored) {
      const apiBaseUrl = stored.apiBaseUrl === '' ? normalizeBaseUrl(readStored(API_BASE_URL_KEY)) : stored.apiBaseUrl;
      this.update({ session: stored, apiBaseUrl });
      try {
        await this.deps.uploadKeyBundle(stored.apiBaseUrl || apiBaseUrl, stored.accessToken);
      } catch {
        // a failed upload at start is retried by the periodic top-up
      }
    }
    this.update({ loading: false });
  }

  dispose(): void {
    this.disposed = true;
    this.stopTopUp();
    this.unsubscribeAll();
  }

  setApiBaseUrl = (url: string): string => {
    const normalized = normalizeBaseUrl(url);
    writeStored(API_BASE_URL_KEY, normalized);
    this.update({ apiBaseUrl: normalized });
    return normalized;
  };

  clearNotices = (): void => {
    this.update({ successionNotice: null, recoveryCodes: null });
  };

  private async storeSession(session: StoredSession): Promise<void> {
    this.update({ session });
    await this.deps.storeSession(sessionRecord(session));
  }

  /**
   * Keeps a new sign-in in the desktop keyring before it becomes current: the key of the local
   * store first (opening the store puts it there), then the session record. When the keyring
   * cannot keep either, the page stays signed out and the failure says so in plain words; a
   * store that fails to open for any other reason is left to the key set-up, as before.
   */
  private async keepNewSession(session: StoredSession): Promise<void> {
    try {
      await this.deps.ensureLocalStore();
    } catch (reason) {
      const keyring = keyringReason(reason);
      if (keyring !== null) throw new Error(keyringSignInFailure(keyring));
    }
    try {
      await this.deps.storeSession(sessionRecord(session));
    } catch (reason) {
      throw new Error(keyringSignInFailure(keyringReason(reason) ?? describeError(reason)));
    }
    this.update({ session });
  }

  login = async (username: string, password: string, apiBaseUrl?: string): Promise<void> => {
    const baseUrl = normalizeBaseUrl(apiBaseUrl ?? this.snapshot.apiBaseUrl);
    const remembered = rememberedDeviceId(username);
    const answer = await this.deps.login(baseUrl, {
      username,
      password,
      deviceName: 'Desktop',
      deviceId: remembered ?? undefined,
    });
    const session = sessionFromAuthResponse(answer, baseUrl, this.deps.now());
    rememberDeviceId(username, session.deviceId);
    // a new signed-in session opens the store through the bridge again
    this.deps.forgetLocalStore();
    await this.keepNewSession(session);
    const succession = answer.session.previousDeviceRevoked === true || answer.successionNotice !== undefined;
    this.update({
      successionNotice: succession ? (answer.successionNotice ?? SUCCESSION_NOTICE) : null,
      recoveryCodes: null,
    });
    const owner = identityOwner();
    const newDevice = succession || session.deviceId !== remembered || (owner !== null && owner !== session.userId);
    await this.keySetUp(session, newDevice, succession);
  };

  register = async (request: RegisterRequest): Promise<void> => {
    const baseUrl = normalizeBaseUrl(request.apiBaseUrl ?? this.snapshot.apiBaseUrl);
    const answer: AuthResponse = await this.deps.register(baseUrl, {
      username: request.username,
      password: request.password,
      displayName: request.displayName,
      inviteCode: request.inviteCode,
      deviceName: 'Desktop',
    });
    const session = sessionFromAuthResponse(answer, baseUrl, this.deps.now());
    rememberDeviceId(request.username, session.deviceId);
    // Shown once whatever happens next: the server will not give them again.
    this.update({ successionNotice: null, recoveryCodes: answer.recoveryCodes ?? null });
    this.deps.forgetLocalStore();
    await this.keepNewSession(session);
    await this.keySetUp(session, true, false);
  };

  /**
   * After a sign-in: a new device (or another user on this installation) gets a fresh local
   * identity; a succession also wipes the displaced device's history and keys. The store is
   * opened first, so that the clearing and the wipe reach the disk, and the identity is cleared
   * before the wipe, so that the wipe cannot write the old identity back.
   */
  private async keySetUp(session: StoredSession, newDevice: boolean, succession: boolean): Promise<void> {
    try {
      if (newDevice) {
        try {
          await this.deps.ensureLocalStore();
        } catch (reason) {
          this.deps.warn('[tessarin] local store unavailable before identity reset', reason);
        }
        await this.deps.clearLocalIdentity();
      }
      if (succession) {
        try {
          this.deps.clearUserHistoryCache(session.userId);
          await this.deps.ensureLocalStore();
          await this.deps.wipeLocalStore();
        } catch (reason) {
          this.deps.warn('[tessarin] succession local history wipe failed', reason);
        }
      }
      await this.deps.uploadKeyBundle(session.apiBaseUrl, session.accessToken);
      rememberIdentityOwner(session.userId);
    } catch (reason) {
      this.deps.warn('[tessarin] key bundle upload failed', reason);
    }
  }

  getAccessToken = (): Promise<string | null> => {
    const session = this.snapshot.session;
    if (!session) return Promise.resolve(null);
    if (this.deps.now() < session.expiresAt - REFRESH_AHEAD_MS) return Promise.resolve(session.accessToken);
    // Concurrent callers share one refresh: a server that rotates refresh tokens would
    // otherwise refuse all but the first and sign the user out.
    if (this.refreshing === null) {
      const refresh = this.refresh(session).finally(() => {
        if (this.refreshing === refresh) this.refreshing = null;
      });
      this.refreshing = refresh;
    }
    return this.refreshing;
  };

  private async refresh(session: StoredSession): Promise<string | null> {
    let answer: AuthResponse;
    try {
      answer = await this.deps.refresh(session.apiBaseUrl, session.refreshToken);
    } catch (reason) {
      if (reason instanceof AuthApiError && (reason.status === 401 || reason.status === 403)) {
        if (isRevoked(reason)) await this.forceSessionInvalid(REVOKED_NOTICE);
        else await this.logout();
      }
      return null;
    }
    if (this.snapshot.session?.sessionId !== session.sessionId || this.disposed) return null;
    const next = sessionFromAuthResponse(answer, session.apiBaseUrl, this.deps.now());
    try {
      await this.storeSession(next);
    } catch (reason) {
      // the new record stays current in memory
      this.deps.warn('[tessarin] storing the refreshed session failed', reason);
    }
    this.deps.uploadKeyBundle(next.apiBaseUrl, next.accessToken).catch((reason: unknown) => {
      this.deps.warn('[tessarin] key bundle replenish failed', reason);
    });
    return next.accessToken;
  }

  logout = async (): Promise<void> => {
    const session = this.snapshot.session;
    if (session) rememberDeviceId(session.username, session.deviceId);
    await this.deps.beforeLogout();
    if (session?.accessToken) {
      try {
        await this.deps.logout(session.apiBaseUrl, session.accessToken);
      } catch {
        // the server's sign-out cannot stop ours
      }
    }
    this.update({ session: null, successionNotice: null, recoveryCodes: null });
    this.deps.forgetLocalStore();
    try {
      await this.deps.clearSession();
    } catch {
      // signed out in memory all the same
    }
  };

  forceSessionInvalid = async (message?: string): Promise<void> => {
    if (!this.snapshot.session && message === undefined) return;
    await this.deps.beforeLogout();
    this.update({ session: null, recoveryCodes: null, successionNotice: message ?? REVOKED_NOTICE });
    this.deps.forgetLocalStore();
    try {
      await this.deps.clearSession();
    } catch {
      // signed out in memory all the same
    }
  };

  updateDisplayName = async (name: string): Promise<boolean> => {
    if (!this.snapshot.session) return false;
    try {
      const token = await this.getAccessToken();
      if (token === null) return false;
      const current = this.currentSession();
      if (current === null) return false;
      const profile = await this.deps.updateProfile(current.apiBaseUrl, token, { displayName: name });
      const latest = this.currentSession();
      if (latest === null) return false;
      await this.storeSession({ ...latest, displayName: profile.displayName });
      return true;
    } catch (reason) {
      this.deps.warn('[tessarin] updateDisplayName failed', reason);
      return false;
    }
  };

  private stopTopUp(): void {
    if (this.topUpTimer !== null) clearInterval(this.topUpTimer);
    this.topUpTimer = null;
  }

  private restartTopUp(): void {
    this.stopTopUp();
    if (!this.snapshot.session || this.disposed) return;
    this.topUpTimer = setInterval(() => {
      void this.topUp();
    }, KEY_TOP_UP_INTERVAL_MS);
  }

  private async topUp(): Promise<void> {
    try {
      const token = await this.getAccessToken();
      const session = this.snapshot.session;
      if (token === null || session === null) return;
      await this.deps.uploadKeyBundle(session.apiBaseUrl, token);
    } catch (reason) {
      this.deps.warn('[tessarin] periodic key bundle replenish failed', reason);
    }
  }
}
