// Pairwise sessions of one signed-in session: which native session serves a peer device, when
// to build one by the handshake, when to drop one, and the marks that steer re-keying. Key
// material never leaves the native engine; this object holds handles and flags only.
import { fetchActiveDevice, fetchPeerBundle } from '../api/keysApi';
import type { PeerBundleResponse } from '../contract/serverContract';
import { currentIdentityHandle, ensureLocalIdentity, localIdentityPublicKey } from '../native/localIdentity';
import { describeError, NativeFailure, type NativeError, readNativeError } from '../native/errorTexts';
import { keyringReason, keyringStoreFailure } from '../native/keyringTrouble';
import { dropPeerSessions, dropSession, establishSession, listSessions, sealMessage } from '../native/sessions';
import { ensureLocalStore } from '../native/store';
import { encodeSignalPayload, messagePayload, prekeyPayload } from './signalPayload';

export interface PeerSessionEntry {
  sessionHandle: string;
  peerUserId: string;
  peerDeviceId: string;
  needsPrekey: boolean;
  prekeySealed: boolean;
  ephemeralPublicB64?: string;
  peerIdentityPublicB64?: string;
  usedOpkPublicB64?: string;
  /** For a session this side answered: the sender's ephemeral key of its handshake. */
  inboundEphemeralB64?: string;
  /** This side built the session as initiator (through the peer's published bundle). */
  initiatedHere?: boolean;
}

/**
 * The session that opens what a peer sealed under its own handshake when both sides sent one
 * at the same moment and this side keeps its own session (see `getInboundSession`).
 */
interface CrossedSession {
  sessionHandle: string;
  senderEkPublicB64: string;
}

export interface OutboundSession {
  sessionHandle: string;
  peerUserId: string;
  peerDeviceId: string;
  isNewInitiator: boolean;
  peerIdentityPublicB64?: string;
  ephemeralPublicB64?: string;
  usedOpkPublicB64?: string;
}

export interface SealedForPeer {
  wireCiphertext: string;
  peerUserId: string;
  peerDeviceId: string;
  clientMsgId: string;
  tsClient: number;
  plaintextBody: string;
  usedPrekey: boolean;
}

/** A set-up's session, and for a held one the server's answer about the active device still to check. */
/** What one sealing of a line carries besides its session. */
interface LineToSeal {
  plaintextJson: string;
  clientMsgId: string;
  tsClient: number;
  plaintextBody: string;
}

interface OutboundSetUp {
  session: OutboundSession;
  activeDevice: Promise<string | null> | null;
}

export interface OutboundRequest {
  apiBaseUrl: string;
  accessToken: string;
  peerUserId: string;
  forcePrekey?: boolean;
  /**
   * A session held for the peer is used as it is, without asking the server for the peer's
   * active device first (a send the server refuses for the device drops the session, and the
   * next one asks).
   */
  trustHeldSession?: boolean;
  /**
   * A new session is left for the store's next commit instead of being durable at once: the
   * caller commits before it sends anything sealed with it.
   */
  writeAtCommit?: boolean;
}

export interface InboundRequest {
  peerUserId: string;
  peerDeviceId: string;
  senderIdentityPublicB64: string;
  senderEkPublicB64: string;
  receiverOpkPublicB64?: string | undefined;
  forceRebuild?: boolean;
  /** The signed-in user: decides which side keeps its session when handshakes cross. */
  localUserId?: string;
}

export interface PairwiseApi {
  fetchActiveDevice: typeof fetchActiveDevice;
  fetchPeerBundle: typeof fetchPeerBundle;
}

export const NO_BUNDLE = (reason: string) =>
  `Peer has no published key bundle (${reason}). Have them log out and log back in so keys upload.`;
export const STORE_UNAVAILABLE = (reason: string) =>
  `Local crypto store unavailable (${reason}). Try restarting the desktop app. If this persists, sign out and back in so key bundles re-upload (both of you need the desktop client with matching end-to-end encryption).`;
export const NO_LOCAL_IDENTITY = 'No local identity handle';
export const NO_ONE_TIME_PREKEYS =
  'Peer has no one-time prekeys left on the server. Have them open the app (or Reset crypto) so OPKs re-upload, then try again.';
export const MISSING_HANDSHAKE_MATERIAL = 'Missing prekey handshake material (local IK + EK)';
export const MISSING_USED_OPK = 'Missing OPK used in X3DH — cannot seal prekey without receiverOpkPublicB64';

export const sessionKey = (peerUserId: string, peerDeviceId?: string) =>
  `${peerUserId}::${peerDeviceId ?? 'default'}`;

/**
 * The device name under which a crossed handshake's session is held beside the peer device's
 * own session, so the native store keeps both.
 */
export const crossedDeviceId = (peerDeviceId: string) => `${peerDeviceId}--crossed`;

/** The native store's name of a session: "sess_<peer>__<device or default>", sanitised. */
export function sessionHandleFor(peerUserId: string, peerDeviceId?: string): string {
  return `sess_${`${peerUserId}__${peerDeviceId ?? 'default'}`.replace(/[^A-Za-z0-9_-]/g, '_')}`;
}

const ignore = async (work: () => Promise<unknown>) => {
  try {
    await work();
  } catch {
    // best effort
  }
};

/**
 * The native key agreement's own words for a one-time prekey it no longer holds (an internal
 * crypto error, whose detail the error forms leave free): the handshake was answered before.
 */
const SPENT_PREKEY_DETAILS: readonly string[] = [
  'OPK not found locally (already used or never uploaded \u2014 re-upload keys)',
  'OPK already consumed',
];

const spentPrekey = (error: NativeError) =>
  error.kind === 'internal_crypto_error' && SPENT_PREKEY_DETAILS.includes(error.detail);

export class PairwiseSessions {
  private readonly entries = new Map<string, PeerSessionEntry>();
  private readonly needsSession = new Set<string>();
  private readonly rekeyRequested = new Set<string>();
  private readonly confirmed = new Set<string>();
  private readonly prekeyDelivered = new Set<string>();
  private readonly crossed = new Map<string, CrossedSession>();
  private readonly inFlight = new Map<string, Promise<unknown>>();
  /** The one set-up of each peer that runs at a time; the next one waits for it. */
  private readonly peerLocks = new Map<string, Promise<unknown>>();
  private readonly api: PairwiseApi;

  constructor(api: Partial<PairwiseApi> = {}) {
    this.api = { fetchActiveDevice, fetchPeerBundle, ...api };
  }

  // Flags

  private entriesOf(peerUserId: string): PeerSessionEntry[] {
    return [...this.entries.values()].filter((entry) => entry.peerUserId === peerUserId);
  }

  private removeEntriesOf(peerUserId: string): void {
    for (const [key, entry] of this.entries) if (entry.peerUserId === peerUserId) this.entries.delete(key);
  }

  entryFor(peerUserId: string, peerDeviceId?: string): PeerSessionEntry | undefined {
    return this.entries.get(sessionKey(peerUserId, peerDeviceId));
  }

  forgetPeerLocal(peerUserId?: string): void {
    if (peerUserId === undefined) {
      this.entries.clear();
      this.inFlight.clear();
      this.needsSession.clear();
      this.rekeyRequested.clear();
      this.confirmed.clear();
      this.prekeyDelivered.clear();
      this.crossed.clear();
      return;
    }
    this.removeEntriesOf(peerUserId);
    for (const key of this.crossed.keys()) if (key.startsWith(`${peerUserId}::`)) this.crossed.delete(key);
    this.inFlight.delete(`out:${peerUserId}`);
    this.rekeyRequested.delete(peerUserId);
    this.confirmed.delete(peerUserId);
    this.prekeyDelivered.delete(peerUserId);
  }

  markPeerForRekey(peerUserId: string): void {
    this.removeEntriesOf(peerUserId);
    this.needsSession.add(peerUserId);
    this.rekeyRequested.add(peerUserId);
    this.confirmed.delete(peerUserId);
    this.prekeyDelivered.delete(peerUserId);
  }

  clearRekeyMark(peerUserId: string): void {
    this.rekeyRequested.delete(peerUserId);
    this.needsSession.delete(peerUserId);
  }

  markPeerConfirmed(peerUserId: string): void {
    this.confirmed.add(peerUserId);
    this.rekeyRequested.delete(peerUserId);
    this.needsSession.delete(peerUserId);
    this.prekeyDelivered.delete(peerUserId);
  }

  isRekeyMarked(peerUserId: string): boolean {
    return this.rekeyRequested.has(peerUserId) || this.needsSession.has(peerUserId);
  }

  isPeerConfirmed(peerUserId: string): boolean {
    return this.confirmed.has(peerUserId);
  }

  async forcePeerRekey(peerUserId: string): Promise<void> {
    this.markPeerForRekey(peerUserId);
    await ignore(async () => {
      await ensureLocalStore();
      await dropPeerSessions(peerUserId);
    });
    this.needsSession.add(peerUserId);
    this.rekeyRequested.add(peerUserId);
    this.confirmed.delete(peerUserId);
  }

  private wantsFreshPrekey(peerUserId: string): boolean {
    if (this.confirmed.has(peerUserId)) return false;
    if (this.isRekeyMarked(peerUserId)) return true;
    if (this.prekeyDelivered.has(peerUserId)) return false;
    return this.entriesOf(peerUserId).length === 0;
  }

  async findExistingSession(
    peerUserId: string,
    peerDeviceId?: string,
  ): Promise<{ sessionHandle: string; peerDeviceId: string } | null> {
    if (this.needsSession.has(peerUserId)) return null;
    const held = peerDeviceId !== undefined ? this.entryFor(peerUserId, peerDeviceId) : this.entriesOf(peerUserId)[0];
    if (held) return { sessionHandle: held.sessionHandle, peerDeviceId: held.peerDeviceId };
    let listed;
    try {
      listed = await listSessions();
    } catch {
      return null;
    }
    const restore = (handle: string, device: string) => {
      this.entries.set(sessionKey(peerUserId, device), {
        sessionHandle: handle,
        peerUserId,
        peerDeviceId: device,
        needsPrekey: false,
        prekeySealed: true,
      });
      return { sessionHandle: handle, peerDeviceId: device };
    };
    const found = listed.find(
      (session) =>
        session.peerUserId === peerUserId &&
        (peerDeviceId === undefined || session.peerDeviceId === null || session.peerDeviceId === peerDeviceId),
    );
    if (found) return restore(found.handle, found.peerDeviceId ?? peerDeviceId ?? 'default');
    if (peerDeviceId !== undefined) {
      const named = sessionHandleFor(peerUserId, peerDeviceId);
      if (listed.some((session) => session.handle === named)) return restore(named, peerDeviceId);
    }
    return null;
  }

  /** Runs one set-up of the peer after any other set-up of the same peer has settled. */
  private exclusive<T>(peerUserId: string, work: () => Promise<T>): Promise<T> {
    const before = this.peerLocks.get(peerUserId) ?? Promise.resolve();
    const run = before.then(work, work);
    const tail = run.catch(() => undefined);
    this.peerLocks.set(peerUserId, tail);
    void tail.then(() => {
      if (this.peerLocks.get(peerUserId) === tail) this.peerLocks.delete(peerUserId);
    });
    return run;
  }

  private shared<T>(key: string, work: () => Promise<T>): Promise<T> {
    const pending = this.inFlight.get(key) as Promise<T> | undefined;
    if (pending) return pending;
    const run = work().finally(() => {
      if (this.inFlight.get(key) === run) this.inFlight.delete(key);
    });
    this.inFlight.set(key, run);
    return run;
  }

  async getOutboundSession(request: OutboundRequest): Promise<OutboundSession> {
    const setUp = await this.sharedSetUp(request);
    if (await this.stillActive(setUp)) return setUp.session;
    return this.getOutboundSession(request);
  }

  private sharedSetUp(request: OutboundRequest): Promise<OutboundSetUp> {
    const p = request.peerUserId;
    const key = request.forcePrekey ? `out-prekey:${p}` : `out:${p}`;
    return this.shared(key, () => this.exclusive(p, () => this.setUpOutbound(request)));
  }

  /**
   * Whether a held session of the set-up is bound to the device the server names as the peer's
   * active one (or the server could not say); one bound to another device is dropped.
   */
  private async stillActive(setUp: OutboundSetUp): Promise<boolean> {
    if (setUp.activeDevice === null) return true;
    const active = await setUp.activeDevice;
    const { peerUserId, peerDeviceId } = setUp.session;
    if (active === null || active === peerDeviceId) return true;
    await this.dropPeerSession(peerUserId, peerDeviceId);
    return false;
  }

  private asOutbound(entry: PeerSessionEntry): OutboundSession {
    const isNewInitiator = entry.needsPrekey && !entry.prekeySealed;
    const session: OutboundSession = {
      sessionHandle: entry.sessionHandle,
      peerUserId: entry.peerUserId,
      peerDeviceId: entry.peerDeviceId,
      isNewInitiator,
    };
    if (entry.peerIdentityPublicB64 !== undefined) session.peerIdentityPublicB64 = entry.peerIdentityPublicB64;
    if (isNewInitiator) {
      if (entry.ephemeralPublicB64 !== undefined) session.ephemeralPublicB64 = entry.ephemeralPublicB64;
      if (entry.usedOpkPublicB64 !== undefined) session.usedOpkPublicB64 = entry.usedOpkPublicB64;
    }
    return session;
  }

  private markFresh(peerUserId: string): void {
    this.needsSession.add(peerUserId);
    this.rekeyRequested.add(peerUserId);
  }

  /**
   * The session for the peer. A held session comes back with the server's answer about the
   * peer's active device still on its way (`activeDevice`), for the caller to check it against
   * (see stillActive); a new one has nothing left to check.
   */
  private async setUpOutbound({
    apiBaseUrl,
    accessToken,
    peerUserId: p,
    forcePrekey,
    trustHeldSession,
    writeAtCommit,
  }: OutboundRequest): Promise<OutboundSetUp> {
    if (trustHeldSession === true && forcePrekey !== true && !this.isRekeyMarked(p) && !this.needsSession.has(p)) {
      await ignore(() => ensureLocalStore());
      const held = this.entriesOf(p)[0];
      if (held) return { session: this.asOutbound(held), activeDevice: null };
    }
    // The server is asked for the peer's active device at once; the answer is awaited only where
    // a held session is checked against it, so the question overlaps the local steps (and, for a
    // held session, its caller's sealing).
    const activeDeviceAsked = this.api.fetchActiveDevice(apiBaseUrl, accessToken, p).then(
      (active) => active.deviceId,
      () => null,
    );
    await ignore(() => ensureLocalStore());
    if (forcePrekey) {
      await ignore(() => dropPeerSessions(p));
      this.forgetPeerLocal(p);
      this.markFresh(p);
    }
    let existing = forcePrekey || this.isRekeyMarked(p) ? null : await this.findExistingSession(p);
    const fresh = forcePrekey === true || this.isRekeyMarked(p) || (this.wantsFreshPrekey(p) && existing === null);
    if (fresh) {
      await ignore(() => dropPeerSessions(p));
      this.forgetPeerLocal(p);
      this.markFresh(p);
      existing = null;
    }
    const held = existing ? this.entryFor(p, existing.peerDeviceId) : undefined;
    if (held) return { session: this.asOutbound(held), activeDevice: activeDeviceAsked };
    const activeDevice = existing ? await activeDeviceAsked : null;
    if (existing && activeDevice !== null && existing.peerDeviceId !== activeDevice) {
      await this.dropPeerSession(p, existing.peerDeviceId);
      existing = null;
    }
    let bundle: PeerBundleResponse;
    try {
      bundle = await this.api.fetchPeerBundle(apiBaseUrl, accessToken, p);
    } catch (reason) {
      throw new Error(NO_BUNDLE(describeError(reason)));
    }
    this.forgetPeerLocal(p);
    try {
      await ensureLocalStore();
    } catch (reason) {
      const keyring = keyringReason(reason);
      throw new Error(keyring !== null ? keyringStoreFailure(keyring) : STORE_UNAVAILABLE(describeError(reason)));
    }
    const localHandle = await this.localHandle();
    await ignore(() => dropPeerSessions(p));
    const opk = bundle.bundle.oneTimePreKey?.publicKey;
    if (opk === undefined) throw new Error(NO_ONE_TIME_PREKEYS);
    let established;
    try {
      established = await establishSession({
        localHandle,
        remoteBundle: {
          identityPublicB64: bundle.bundle.identityKey,
          signedPrekeyPublicB64: bundle.bundle.signedPreKey.publicKey,
          oneTimePrekeyPublicB64: opk,
        },
        initiator: true,
        peerUserId: p,
        peerDeviceId: bundle.deviceId,
        acceptIdentityChange: false,
        ...(writeAtCommit === true ? { writeAtCommit } : {}),
      });
    } catch (reason) {
      throw new Error(describeError(reason));
    }
    // An initiator's session always carries its ephemeral key (only a responder's has none).
    const { ephemeralPublicB64 } = established;
    if (ephemeralPublicB64 === null) throw new Error('the new session carries no ephemeral key');
    this.clearRekeyMark(p);
    const entry: PeerSessionEntry = {
      sessionHandle: established.sessionHandle,
      peerUserId: p,
      peerDeviceId: bundle.deviceId,
      needsPrekey: true,
      prekeySealed: false,
      ephemeralPublicB64,
      peerIdentityPublicB64: established.peerIdentityPublicB64,
      usedOpkPublicB64: opk,
      initiatedHere: true,
    };
    this.entries.set(sessionKey(p, bundle.deviceId), entry);
    return { session: this.asOutbound(entry), activeDevice: null };
  }

  private async localHandle(): Promise<string> {
    let handle: string | null = null;
    try {
      handle = await ensureLocalIdentity();
    } catch {
      handle = currentIdentityHandle();
    }
    if (!handle) throw new Error(NO_LOCAL_IDENTITY);
    return handle;
  }

  /**
   * The session that opens an inbound handshake. A repeated handshake of the session already
   * answered (two messages sealed before the first acknowledgement both carry it) is opened
   * with that session; a new one is established first, and only once that succeeded are the
   * peer's other sessions dropped, so a failed or replayed handshake never costs a working
   * session. A handshake whose one-time prekey is already spent falls back to the held session
   * of that device.
   *
   * Crossed handshakes: when both sides sent a first message at the same moment, each holds the
   * session it initiated and receives the other's handshake. Both would otherwise replace their
   * session with one answering the other's, and end with two unrelated sessions. The side with
   * the lower user id keeps its own session for sending and opens the peer's handshake (and
   * whatever else the peer sealed under it) with a second session held beside it; the side with
   * the higher user id adopts the handshake as usual, so both end on the lower side's session.
   * A second, different handshake from the peer while ours is still unanswered means the peer
   * did not take ours: it is adopted.
   */
  getInboundSession(request: InboundRequest): Promise<string> {
    const key = `in:${sessionKey(request.peerUserId, request.peerDeviceId)}`;
    const work = () => this.exclusive(request.peerUserId, () => this.setUpInbound(request));
    if (request.forceRebuild) {
      const run = work().finally(() => {
        if (this.inFlight.get(key) === run) this.inFlight.delete(key);
      });
      this.inFlight.set(key, run);
      return run;
    }
    return this.shared(key, work);
  }

  private async setUpInbound(request: InboundRequest): Promise<string> {
    const { peerUserId: p, peerDeviceId: d } = request;
    // A repeated handshake of the session at hand (every line the peer sends before our first
    // answer carries it) needs no native command at all.
    const held = this.entryFor(p, d);
    if (held?.inboundEphemeralB64 !== undefined && held.inboundEphemeralB64 === request.senderEkPublicB64) {
      return held.sessionHandle;
    }
    const side = this.crossed.get(sessionKey(p, d));
    if (side?.senderEkPublicB64 === request.senderEkPublicB64) return side.sessionHandle;
    await ensureLocalStore();
    if (side === undefined && this.keepsOwnSession(request, held)) return this.answerCrossed(request);
    const rebuild = request.forceRebuild === true || this.isRekeyMarked(p);
    if (!rebuild) {
      const existing = await this.findExistingSession(p, d);
      if (existing) return existing.sessionHandle;
    }
    let established;
    try {
      established = await this.answerHandshake(request, d);
    } catch (reason) {
      const text = describeError(reason);
      if (spentPrekey(readNativeError(reason))) {
        const existing = await this.findHeldSessionIgnoringMarks(p, d);
        if (existing) return existing;
      }
      throw new Error(text);
    }
    await this.dropOtherSessions(p, established.sessionHandle);
    this.forgetPeerLocal(p);
    this.clearRekeyMark(p);
    this.entries.set(sessionKey(p, d), {
      sessionHandle: established.sessionHandle,
      peerUserId: p,
      peerDeviceId: d,
      needsPrekey: false,
      prekeySealed: true,
      inboundEphemeralB64: request.senderEkPublicB64,
    });
    return established.sessionHandle;
  }

  /** Both sides initiated and the peer never answered ours; the lower user id keeps its own. */
  private keepsOwnSession(request: InboundRequest, held: PeerSessionEntry | undefined): boolean {
    const local = request.localUserId;
    if (local === undefined || local === '' || !(local < request.peerUserId)) return false;
    if (request.forceRebuild !== true || held?.initiatedHere !== true) return false;
    return !this.confirmed.has(request.peerUserId) && !this.isRekeyMarked(request.peerUserId);
  }

  private async answerHandshake(request: InboundRequest, peerDeviceId: string) {
    const localHandle = await this.localHandle();
    const opk = request.receiverOpkPublicB64 ?? null;
    return establishSession({
      localHandle,
      remoteBundle: {
        identityPublicB64: request.senderIdentityPublicB64,
        signedPrekeyPublicB64: request.senderIdentityPublicB64,
        oneTimePrekeyPublicB64: opk,
      },
      initiator: false,
      remoteIdentityPublicB64: request.senderIdentityPublicB64,
      remoteEkPublicB64: request.senderEkPublicB64,
      remoteOpkPublicB64: opk,
      peerUserId: request.peerUserId,
      peerDeviceId,
      acceptIdentityChange: false,
    });
  }

  /** Answers a crossed handshake with a second session; the held one stays the one we send on. */
  private async answerCrossed(request: InboundRequest): Promise<string> {
    const { peerUserId: p, peerDeviceId: d } = request;
    let established;
    try {
      established = await this.answerHandshake(request, crossedDeviceId(d));
    } catch (reason) {
      throw new Error(describeError(reason));
    }
    this.crossed.set(sessionKey(p, d), {
      sessionHandle: established.sessionHandle,
      senderEkPublicB64: request.senderEkPublicB64,
    });
    return established.sessionHandle;
  }

  /**
   * The other session held for the peer device beside `used` while handshakes are crossed: the
   * crossed session for the device's own, and the device's own for the crossed one.
   */
  alternateSessionFor(peerUserId: string, peerDeviceId: string, used: string): string | undefined {
    const side = this.crossed.get(sessionKey(peerUserId, peerDeviceId));
    if (side === undefined) return undefined;
    if (used === side.sessionHandle) return this.entryFor(peerUserId, peerDeviceId)?.sessionHandle;
    return side.sessionHandle;
  }

  /**
   * A line opened through the device's own session: the peer has taken it, and nothing it sealed
   * under its crossed handshake is still on the way (the server delivers in order).
   */
  async openedThroughOwn(peerUserId: string, peerDeviceId: string, used: string): Promise<void> {
    const key = sessionKey(peerUserId, peerDeviceId);
    const side = this.crossed.get(key);
    if (side === undefined || side.sessionHandle === used) return;
    this.crossed.delete(key);
    await ignore(() => dropSession(side.sessionHandle));
  }

  private async findHeldSessionIgnoringMarks(p: string, d: string): Promise<string | null> {
    const held = this.entryFor(p, d);
    if (held) return held.sessionHandle;
    try {
      const named = sessionHandleFor(p, d);
      const listed = await listSessions();
      const found = listed.find(
        (session) => session.handle === named || (session.peerUserId === p && session.peerDeviceId === d),
      );
      return found?.handle ?? null;
    } catch {
      return null;
    }
  }

  private async dropOtherSessions(peerUserId: string, keep: string): Promise<void> {
    await ignore(async () => {
      const listed = await listSessions();
      for (const session of listed) {
        if (session.peerUserId === peerUserId && session.handle !== keep) await ignore(() => dropSession(session.handle));
      }
    });
  }

  markPrekeySealed(peerUserId: string, peerDeviceId: string): void {
    const entry = this.entryFor(peerUserId, peerDeviceId);
    if (entry) entry.prekeySealed = true;
  }

  markPrekeyAcked(peerUserId: string, peerDeviceId?: string): void {
    if (!this.confirmed.has(peerUserId)) this.prekeyDelivered.add(peerUserId);
    const targets =
      peerDeviceId !== undefined
        ? [this.entryFor(peerUserId, peerDeviceId)].filter((entry) => entry !== undefined)
        : this.entriesOf(peerUserId);
    for (const entry of targets) {
      entry.needsPrekey = false;
      entry.prekeySealed = true;
      delete entry.ephemeralPublicB64;
    }
  }

  async dropPeerSession(peerUserId: string, peerDeviceId?: string): Promise<void> {
    const handles: string[] = [];
    if (peerDeviceId !== undefined) {
      const entry = this.entryFor(peerUserId, peerDeviceId);
      if (entry) handles.push(entry.sessionHandle);
      handles.push(sessionHandleFor(peerUserId, peerDeviceId));
      this.entries.delete(sessionKey(peerUserId, peerDeviceId));
    } else {
      handles.push(...this.entriesOf(peerUserId).map((entry) => entry.sessionHandle));
      this.forgetPeerLocal(peerUserId);
    }
    this.needsSession.add(peerUserId);
    await ignore(async () => {
      await ensureLocalStore();
      await dropPeerSessions(peerUserId);
      for (const handle of new Set(handles)) await ignore(() => dropSession(handle));
    });
  }

  async resetPeerAfterIdentityAccept(peerUserId: string): Promise<void> {
    this.forgetPeerLocal(peerUserId);
    this.needsSession.add(peerUserId);
    await ignore(async () => {
      await ensureLocalStore();
      await dropPeerSessions(peerUserId);
    });
  }

  async localIdentityKey(): Promise<string> {
    const handle = currentIdentityHandle() ?? (await ensureLocalIdentity());
    return localIdentityPublicKey(handle);
  }

  // Sealing

  async sealWithSession(
    session: OutboundSession,
    plaintextJson: string,
    clientMsgId: string,
    tsClient: number,
    plaintextBody: string,
  ): Promise<SealedForPeer> {
    const p = session.peerUserId;
    let sealedB64: string;
    try {
      sealedB64 = (await sealMessage(session.sessionHandle, plaintextJson)).ciphertextB64;
    } catch (reason) {
      const text = describeError(reason);
      const failure = readNativeError(reason);
      if (failure.kind === 'session_not_found') {
        this.markPeerForRekey(p);
        throw new NativeFailure(`session not found (will re-key on retry): ${text}`, failure);
      }
      throw new Error(text);
    }
    let wire;
    if (session.isNewInitiator) {
      const identity = await this.localIdentityKey().catch(() => '');
      if (identity === '' || !session.ephemeralPublicB64) throw new Error(MISSING_HANDSHAKE_MATERIAL);
      if (!session.usedOpkPublicB64) throw new Error(MISSING_USED_OPK);
      wire = prekeyPayload(identity, session.ephemeralPublicB64, session.usedOpkPublicB64, sealedB64);
      this.markPrekeySealed(p, session.peerDeviceId);
    } else {
      wire = messagePayload(sealedB64);
    }
    return {
      wireCiphertext: encodeSignalPayload(wire),
      peerUserId: p,
      peerDeviceId: session.peerDeviceId,
      clientMsgId,
      tsClient,
      plaintextBody,
      usedPrekey: session.isNewInitiator,
    };
  }

  async sealForPeer(
    request: OutboundRequest,
    plaintextJson: string,
    clientMsgId: string,
    tsClient: number,
    plaintextBody: string,
  ): Promise<SealedForPeer> {
    const plain = { ...request, forcePrekey: false };
    const line: LineToSeal = { plaintextJson, clientMsgId, tsClient, plaintextBody };
    const setUp = await this.sharedSetUp(plain);
    // A held session seals while the server's word on the peer's active device is on its way:
    // a text sealed for a device that is no longer the active one is thrown away with its
    // session, and the send goes on with a new session.
    const sealing = this.sealLine(setUp.session, line).then(
      (sealed) => ({ sealed }),
      (reason: unknown) => ({ reason }),
    );
    const [active, outcome] = await Promise.all([this.stillActive(setUp), sealing]);
    if (!active) {
      const session = await this.getOutboundSession(plain);
      return this.sealOrRekey(plain, session, line);
    }
    if ('sealed' in outcome) return outcome.sealed;
    return this.afterSealFailure(plain, setUp.session, outcome.reason, line);
  }

  private async sealOrRekey(request: OutboundRequest, session: OutboundSession, line: LineToSeal): Promise<SealedForPeer> {
    try {
      return await this.sealLine(session, line);
    } catch (reason) {
      return this.afterSealFailure(request, session, reason, line);
    }
  }

  /** A session the native side does not know is dropped, and a new one seals once. */
  private async afterSealFailure(request: OutboundRequest, session: OutboundSession, reason: unknown, line: LineToSeal): Promise<SealedForPeer> {
    if (readNativeError(reason).kind !== 'session_not_found') throw reason;
    await this.dropPeerSession(request.peerUserId, session.peerDeviceId);
    this.markPeerForRekey(request.peerUserId);
    const again = await this.getOutboundSession(request);
    return this.sealLine(again, line);
  }

  private sealLine(session: OutboundSession, line: LineToSeal): Promise<SealedForPeer> {
    return this.sealWithSession(session, line.plaintextJson, line.clientMsgId, line.tsClient, line.plaintextBody);
  }
}
