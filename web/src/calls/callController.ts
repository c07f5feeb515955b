// Call control: one call at a time through a small state machine, set up with the server, its
// room key carried inside the pairwise channel, its media opened through a backend. A plain
// object with subscribe/getSnapshot; `CallProvider` is its React face. The transitions live in
// their own files (outgoingCall, incomingCall, callMediaConnect, nativeCallEvents, callEnding)
// and work on the one `CallControlState` this controller holds.
import type { CallRecord, PeerPresenceStatus } from '../contract/serverContract';
import { SnapshotStore } from '../lib/snapshotStore';
import type { MessageSentEvent } from '../realtime/realtimeTypes';
import { CallControlState, type PendingConnect } from './callControlState';
import { beforeLogout, endActive, endedByServer, followPresence, isEndStatus, rejectIncoming, sessionGone, teardownCall } from './callEnding';
import { toggleMute } from './callMediaConnect';
import { INITIAL_CALL_STATE, isCallOn, otherMembers } from './callState';
import type { CallConfig, CallControllerDeps, CallEnvironment, CallSnapshot, GroupCallArgs } from './callTypes';
import { acceptIncoming, keepInviteKey, markInviteActive, onCallInvite } from './incomingCall';
import { type NativeCallEventPayload, onNativeCallEvent } from './nativeCallEvents';
import { connectAnsweredCall, startCall, startGroupCall } from './outgoingCall';
import { ParticipantRefresh } from './participantRefresh';

export type {
  CallConfig,
  CallControllerDeps,
  CallEnvironment,
  CallMediaApi,
  CallsApi,
  CallSessions,
  CallSnapshot,
  GroupCallArgs,
} from './callTypes';

export class CallController extends SnapshotStore<CallSnapshot> {
  private readonly call: CallControlState;
  private readonly participantRefresh = new ParticipantRefresh();
  private stopKeyListener: (() => void) | null = null;

  constructor(private readonly deps: CallControllerDeps) {
    super({ ...INITIAL_CALL_STATE, callsEnabled: null });
    this.call = new CallControlState(deps, {
      read: () => this.snapshot,
      patch: (patch) => {
        this.patch(patch);
      },
    });
  }

  /** Starts listening to key installs; `detach` undoes it (and may be followed by `attach`). */
  attach(): void {
    this.stopKeyListener ??= this.deps.keyStore.onInstall((callId, roomKeyB64, fromUserId) => {
      keepInviteKey(this.call, callId, roomKeyB64, fromUserId);
    });
  }

  /** The signed-in subtree is going: the call ends and every key is dropped. */
  detach(): void {
    this.stopKeyListener?.();
    this.stopKeyListener = null;
    this.sessionGone();
    // a later attach (the same subtree mounted again) loads the configuration afresh
    this.call.env = { ...this.call.env, userId: null };
  }

  // ---- environment ----------------------------------------------------------------------------

  private get env(): CallEnvironment {
    return this.call.env;
  }

  setEnvironment(env: CallEnvironment): void {
    const was = this.env;
    const reload = env.userId !== was.userId || env.apiBaseUrl !== was.apiBaseUrl || env.getAccessToken !== was.getAccessToken;
    const signedOut = was.userId !== null && env.userId === null;
    this.call.env = env;
    if (signedOut) {
      this.sessionGone();
      return;
    }
    if (reload && env.userId !== null) void this.loadCallConfig();
  }

  /** The config load of sign-in; one at call time when the cache is empty. */
  loadCallConfig(): Promise<CallConfig | null> {
    return this.call.loadCallConfig();
  }

  // ---- the call's transitions -----------------------------------------------------------------

  startCall = (args: { conversationId: string; peerUserId: string; peerLabel?: string | null }): Promise<void> =>
    startCall(this.call, args);

  startGroupCall = (args: GroupCallArgs): Promise<void> => startGroupCall(this.call, args);

  onCallInvite = (invite: CallRecord): void => {
    onCallInvite(this.call, invite);
  };

  acceptIncoming = (): Promise<void> => acceptIncoming(this.call);

  rejectIncoming = (): void => {
    rejectIncoming(this.call);
  };

  endActive = (): void => {
    endActive(this.call);
  };

  onCallUpdate = (update: CallRecord): void => {
    const current = this.call.currentCallId();
    if (current !== null && current !== update.id) return;
    if (isEndStatus(update.status)) {
      endedByServer(this.call, update.id);
      return;
    }
    const { callId, phase, role } = this.call.state;
    if (callId === null || !isCallOn(phase)) return;
    if (update.status !== 'active') return;
    if (role === 'callee' && phase === 'incoming') markInviteActive(this.call, update.id);
    else if (role === 'caller') connectAnsweredCall(this.call, update);
  };

  teardownCall(callId: string | null): Promise<void> {
    return teardownCall(this.call, callId);
  }

  toggleMute = (): Promise<void> => toggleMute(this.call);

  clearError = (): void => {
    if (this.call.state.phase === 'error') this.call.reset();
    else this.call.set({ error: null, warning: null });
  };

  // ---- labels and groups ----------------------------------------------------------------------

  registerPeerLabels = (labels: Readonly<Record<string, string>> | ReadonlyMap<string, string>): void => {
    this.call.directory.mergeLabels(labels);
    const { phase, peerUserId, peerLabel } = this.call.state;
    if (phase !== 'incoming' && phase !== 'outgoing' && phase !== 'connecting') return;
    const known = peerUserId ? this.call.directory.labelOf(peerUserId) : undefined;
    if (known !== undefined && known !== peerLabel) this.call.set({ peerLabel: known, memberLabels: this.call.labelsSnapshot() });
  };

  rememberGroupConversation = (args: GroupCallArgs): void => {
    this.call.directory.rememberGroup(args);
  };

  annotateGroupCall = (args: GroupCallArgs): void => {
    this.rememberGroupConversation(args);
    const state = this.call.state;
    const members = otherMembers(args.memberUserIds, this.call.env.userId);
    if (members.length === 0 || state.conversationId !== args.conversationId || !isCallOn(state.phase)) return;
    const same =
      state.kind === 'group' &&
      state.memberUserIds.join() === members.join() &&
      state.peerLabel === (args.groupLabel || state.peerLabel || 'Group call');
    if (same) return;
    this.call.set({
      kind: 'group',
      memberUserIds: members,
      peerLabel: args.groupLabel || state.peerLabel || 'Group call',
      memberLabels: this.call.labelsSnapshot(),
    });
  };

  // ---- presence, native events, sign-out -------------------------------------------------------

  /** Only a change to "offline" that arrives during a direct call ends it. */
  onPresence = (presence: Readonly<Record<string, PeerPresenceStatus>>): void => {
    followPresence(this.call, presence);
  };

  /** A "call://event" of the native session. */
  onNativeCallEvent = (event: NativeCallEventPayload | null): Promise<void> =>
    onNativeCallEvent(this.call, this.participantRefresh, event);

  /** "tessarin:before-logout": ends the call, clears every key, and always calls `done`. */
  beforeLogout = (done: () => void): Promise<void> => beforeLogout(this.call, done);

  /** The signed-in session is gone (sign-out without the event, or the provider unmounts). */
  sessionGone(): void {
    sessionGone(this.call);
  }

  onMessageSent = (event: MessageSentEvent): void => {
    this.deps.deliveries.onMessageSent(event);
  };

  onRealtimeError = (error: Error, code?: string, reqId?: string): void => {
    this.deps.deliveries.onError(error, code, reqId);
  };

  // The caller's kept media target, as the tests of the caller's connect reach it.
  private get pendingConnect(): PendingConnect | null {
    return this.call.pendingConnect;
  }

  private set pendingConnect(pending: PendingConnect | null) {
    this.call.pendingConnect = pending;
  }

  /** The provider's room key for a call, for tests of the key memory. */
  hasProviderKey(callId: string): boolean {
    return this.call.providerKeys.has(callId);
  }
}
