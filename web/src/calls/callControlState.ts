// The state one call controller's transitions share: the environment, the call's server record
// and set-up memory, its room keys and media session, and the store face they write the snapshot
// through. The controller owns one; every transition is handed it.
import type { CallRecord, PeerPresenceStatus } from '../contract/serverContract';
import { CallConfigLoad } from './callConfigLoad';
import { CallDirectory } from './callDirectory';
import { CALL_TEXTS, type CallUiState, INITIAL_CALL_STATE } from './callState';
import type { CallConfig, CallControllerDeps, CallEnvironment, CallSessions, CallSnapshot } from './callTypes';
import type { CallMediaConnectParams, CallMediaSession } from './mediaBackend';

/** What opens a call's media: the room, its key and the backend, without the page's callbacks. */
export type CallMediaTarget = Omit<CallMediaConnectParams, 'localIdentity' | 'resolveLabel' | 'onParticipantsChanged' | 'remoteAudioEl'>;

/** The caller's media target, kept from the call's creation until the callee answers. */
export type PendingConnect = CallMediaTarget & { roomKeyB64: string };

/** The one direct-call set-up that may still write the state; replaced or dropped on cancel. */
export interface SetupToken {
  callId: string | null;
  /** Its call was already ended by whoever cancelled it. */
  ended: boolean;
}

/** How the state reaches the controller's snapshot. */
export interface CallStoreFace {
  read(): CallSnapshot;
  patch(patch: Partial<CallSnapshot>): void;
}

export const messageOf = (reason: unknown) =>
  reason instanceof Error ? reason.message : typeof reason === 'string' ? reason : String(reason);

export class CallControlState {
  env: CallEnvironment = {
    userId: null,
    apiBaseUrl: '',
    getAccessToken: () => Promise.resolve(null),
    client: null,
    authenticated: false,
    requestCatchUpSync: () => undefined,
    sessions: null,
  };

  readonly providerKeys = new Map<string, string>();
  callRecord: CallRecord | null = null;
  pendingConnect: PendingConnect | null = null;
  /** The labels of peers and the group conversations call control has heard of. */
  readonly directory = new CallDirectory();
  readonly configLoad = new CallConfigLoad();
  connecting = false;
  media: CallMediaSession | null = null;
  setup: SetupToken | null = null;
  presence: Readonly<Record<string, PeerPresenceStatus>> = {};
  readonly now: () => number;
  readonly log: Pick<Console, 'info' | 'warn'>;

  constructor(
    readonly deps: CallControllerDeps,
    private readonly store: CallStoreFace,
  ) {
    this.now = deps.now ?? Date.now;
    this.log = deps.console ?? console;
  }

  // ---- store face ---------------------------------------------------------------------------

  get state(): CallSnapshot {
    return this.store.read();
  }

  set(patch: Partial<CallSnapshot>): void {
    this.store.patch(patch);
  }

  /** The initial call state plus `patch`; `callsEnabled` is kept. */
  reset(patch: Partial<CallUiState> = {}): void {
    this.set({ ...INITIAL_CALL_STATE, memberUserIds: [], memberLabels: {}, participants: [], ...patch });
  }

  // ---- what the transitions ask ---------------------------------------------------------------

  /** The config load of sign-in; one at call time when the cache is empty. */
  async loadCallConfig(): Promise<CallConfig | null> {
    if (this.env.userId === null) return null;
    return this.configLoad.load(() => this.env, this.deps.api, (callsEnabled) => {
      this.set({ callsEnabled });
    });
  }

  labelsSnapshot(): Record<string, string> {
    return this.directory.labelsSnapshot();
  }

  /** The call id of the call on screen, or of the direct call whose set-up is still running. */
  currentCallId(): string | null {
    return this.state.callId ?? this.setup?.callId ?? null;
  }

  /** The state's call counts as a group call. */
  isGroupCall(): boolean {
    return (
      this.state.kind === 'group' ||
      this.state.memberUserIds.length > 1 ||
      this.directory.isRememberedGroup(this.state.conversationId ?? this.callRecord?.conversationId)
    );
  }

  requireSessions(): CallSessions {
    const sessions = this.env.sessions;
    if (!sessions) throw new Error(CALL_TEXTS.notConnected);
    return sessions;
  }

  readonly resolveLabel = (identity: string): string | null => {
    if (identity === this.env.userId) return 'You';
    return this.directory.labelOf(identity) ?? null;
  };
}
