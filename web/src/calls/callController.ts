// Call control: one call at a time through a small state machine, set up with the server, its
// room key carried inside the pairwise channel, its media opened through a backend. A plain
// object with subscribe/getSnapshot; `CallProvider` is its React face.
import type { CallJoin, CallRecord, PeerPresenceStatus } from '../contract/serverContract';
import { SnapshotStore } from '../lib/snapshotStore';
import type { MessageSentEvent } from '../realtime/realtimeTypes';
import { CallConfigLoad } from './callConfigLoad';
import { CallDirectory } from './callDirectory';
import {
  CALL_TEXTS,
  type CallUiState,
  classifyKeyDelivery,
  decideCallerConnect,
  INITIAL_CALL_STATE,
  isCallOn,
  otherMembers,
  partialDeliveryWarning,
  shortId,
} from './callState';
import type {
  CallConfig,
  CallControllerDeps,
  CallEnvironment,
  CallSessions,
  CallSnapshot,
  GroupCallArgs,
} from './callTypes';
import type { BackendDecision, CallBackend, CallMediaSession, CallParticipant } from './mediaBackend';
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

interface PendingConnect {
  callId: string;
  livekitUrl: string;
  token: string;
  roomKeyB64: string;
  useE2ee: boolean;
  e2eeRequired: boolean;
  backend: CallBackend;
}

/** The one direct-call set-up that may still write the state; replaced or dropped on cancel. */
interface SetupToken {
  callId: string | null;
  /** Its call was already ended by whoever cancelled it. */
  ended: boolean;
}

const END_STATUSES = new Set(['ended', 'rejected', 'missed', 'failed', 'busy']);

const messageOf = (reason: unknown) =>
  reason instanceof Error ? reason.message : typeof reason === 'string' ? reason : String(reason);

export class CallController extends SnapshotStore<CallSnapshot> {
  private env: CallEnvironment = {
    userId: null,
    apiBaseUrl: '',
    getAccessToken: () => Promise.resolve(null),
    client: null,
    authenticated: false,
    requestCatchUpSync: () => undefined,
    sessions: null,
  };

  private readonly providerKeys = new Map<string, string>();
  private callRecord: CallRecord | null = null;
  private pendingConnect: PendingConnect | null = null;
  /** The labels of peers and the group conversations call control has heard of. */
  private readonly directory = new CallDirectory();
  private readonly configLoad = new CallConfigLoad();
  private connecting = false;
  private media: CallMediaSession | null = null;
  private readonly participantRefresh = new ParticipantRefresh();
  private setup: SetupToken | null = null;
  private presence: Readonly<Record<string, PeerPresenceStatus>> = {};
  private stopKeyListener: (() => void) | null = null;
  private readonly now: () => number;
  private readonly log: Pick<Console, 'info' | 'warn'>;

  constructor(private readonly deps: CallControllerDeps) {
    super({ ...INITIAL_CALL_STATE, callsEnabled: null });
    this.now = deps.now ?? Date.now;
    this.log = deps.console ?? console;
  }

  /** Starts listening to key installs; `detach` undoes it (and may be followed by `attach`). */
  attach(): void {
    this.stopKeyListener ??= this.deps.keyStore.onInstall(this.onKeyInstalled);
  }

  // ---- store face ---------------------------------------------------------------------------

  private get state(): CallSnapshot {
    return this.snapshot;
  }

  private set(patch: Partial<CallSnapshot>): void {
    this.patch(patch);
  }

  /** The initial call state plus `patch`; `callsEnabled` is kept. */
  private reset(patch: Partial<CallUiState> = {}): void {
    this.set({ ...INITIAL_CALL_STATE, memberUserIds: [], memberLabels: {}, participants: [], ...patch });
  }

  // ---- environment ----------------------------------------------------------------------------

  setEnvironment(env: CallEnvironment): void {
    const reload =
      env.userId !== this.env.userId || env.apiBaseUrl !== this.env.apiBaseUrl || env.getAccessToken !== this.env.getAccessToken;
    const signedOut = this.env.userId !== null && env.userId === null;
    this.env = env;
    if (signedOut) {
      this.sessionGone();
      return;
    }
    if (reload && env.userId !== null) void this.loadCallConfig();
  }

  /** The config load of sign-in; one at call time when the cache is empty. */
  async loadCallConfig(): Promise<CallConfig | null> {
    if (this.env.userId === null) return null;
    return this.configLoad.load(() => this.env, this.deps.api, (callsEnabled) => {
      this.set({ callsEnabled });
    });
  }

  private labelsSnapshot(): Record<string, string> {
    return this.directory.labelsSnapshot();
  }

  /** The call id of the call on screen, or of the direct call whose set-up is still running. */
  private currentCallId(): string | null {
    return this.state.callId ?? this.setup?.callId ?? null;
  }

  // ---- starting -------------------------------------------------------------------------------

  /** The start guards; answers the configuration and the backend decision, or null after a failure. */
  private async startGuards(group: GroupCallArgs | null): Promise<{ token: string; config: CallConfig; decision: BackendDecision; members: string[] } | null> {
    if (isCallOn(this.state.phase)) {
      this.set({ error: CALL_TEXTS.alreadyInCall });
      return null;
    }
    const fail = (error: string) => {
      this.set({ phase: 'error', error });
      return null;
    };
    const client = this.env.client;
    if (this.env.userId === null || !this.env.authenticated || !client?.isAuthenticated()) return fail(CALL_TEXTS.notConnected);
    const members = group ? otherMembers(group.memberUserIds, this.env.userId) : [];
    if (group && members.length === 0) return fail(CALL_TEXTS.groupNeedsMember);
    const token = await this.env.getAccessToken();
    if (!token) return fail(CALL_TEXTS.noAccessToken);
    const config = this.configLoad.config ?? (await this.loadCallConfig());
    if (!config) return fail(CALL_TEXTS.configFailed);
    if (!config.calls_enabled) return fail(CALL_TEXTS.callsDisabled);
    const decision = await this.deps.media.chooseCallBackend(config.calls_e2ee);
    if (!decision.allow) return fail(decision.reason ?? 'Call media backend refused');
    if (isCallOn(this.state.phase)) {
      this.set({ error: CALL_TEXTS.alreadyInCall });
      return null;
    }
    return { token, config, decision, members };
  }

  /** Creates the call on the server and keeps its key, record and pending connect. */
  private async createOnServer(
    token: string,
    conversationId: string,
    config: CallConfig,
    decision: BackendDecision,
    onCallId: (callId: string) => void,
  ): Promise<{ join: CallJoin; callId: string; roomKeyB64: string }> {
    const { roomKeyB64 } = this.deps.generateRoomKey();
    const join = await this.deps.api.createCall(this.env.apiBaseUrl, token, conversationId, 'audio');
    const callId = join.call.id;
    onCallId(callId);
    this.providerKeys.set(callId, roomKeyB64);
    this.deps.keyStore.install(callId, roomKeyB64);
    void this.deps.media.callKeyInstall(callId, roomKeyB64).catch(() => undefined);
    const livekitUrl = join.livekitUrl || join.call.livekitUrl;
    const routingToken = join.token || join.call.token;
    if (!livekitUrl || !routingToken) throw new Error(CALL_TEXTS.createdWithoutRouting);
    return { join, callId, roomKeyB64 };
  }

  private keepCreated(
    join: CallJoin,
    callId: string,
    roomKeyB64: string,
    config: CallConfig,
    decision: BackendDecision,
  ): void {
    const livekitUrl = join.livekitUrl || join.call.livekitUrl || '';
    const token = join.token || join.call.token || '';
    this.callRecord = { ...join.call, token, livekitUrl };
    this.pendingConnect = {
      callId,
      livekitUrl,
      token,
      roomKeyB64,
      useE2ee: decision.useE2ee,
      e2eeRequired: config.calls_e2ee,
      backend: decision.backend,
    };
  }

  startCall = async (args: { conversationId: string; peerUserId: string; peerLabel?: string | null }): Promise<void> => {
    const guards = await this.startGuards(null);
    if (!guards) return;
    const { token, config, decision } = guards;
    if (args.peerLabel) this.directory.setLabel(args.peerUserId, args.peerLabel);
    const setup: SetupToken = { callId: null, ended: false };
    this.setup = setup;
    this.reset({
      phase: 'outgoing',
      conversationId: args.conversationId,
      peerUserId: args.peerUserId,
      peerLabel: args.peerLabel ?? null,
      role: 'caller',
      kind: 'direct',
      memberUserIds: [args.peerUserId],
      memberLabels: this.labelsSnapshot(),
    });
    // after every await the set-up goes on only while it is still the one on screen; otherwise
    // it ends the call it created and leaves the state alone
    const live = () => this.setup === setup && this.state.phase === 'outgoing' && this.state.role === 'caller';
    const abandon = () => {
      if (setup.callId && !setup.ended) this.endStale(setup.callId);
    };
    try {
      const sessions = this.requireSessions();
      await sessions.getOutboundSession({ apiBaseUrl: this.env.apiBaseUrl, accessToken: token, peerUserId: args.peerUserId });
      if (!live()) return;
      const created = await this.createOnServer(token, args.conversationId, config, decision, (callId) => {
        setup.callId = callId;
      });
      if (!live()) {
        abandon();
        return;
      }
      this.keepCreated(created.join, created.callId, created.roomKeyB64, config, decision);
      await this.deps.deliveries.deliver(this.env.client, sessions, {
        apiBaseUrl: this.env.apiBaseUrl,
        token,
        conversationId: args.conversationId,
        peerUserId: args.peerUserId,
        callId: created.callId,
        roomKeyB64: created.roomKeyB64,
      });
      if (!live()) {
        abandon();
        return;
      }
      this.setup = null;
      this.set({ phase: 'outgoing', callId: created.callId, conversationId: created.join.call.conversationId });
    } catch (reason) {
      if (!live()) {
        abandon();
        return;
      }
      this.setup = null;
      if (setup.callId) this.endInBackground(setup.callId, { endOnServer: true });
      this.reset({ phase: 'error', error: messageOf(reason) });
    }
  };

  startGroupCall = async (args: GroupCallArgs): Promise<void> => {
    const guards = await this.startGuards(args);
    if (!guards) return;
    const { token, config, decision, members } = guards;
    this.directory.rememberGroup(args);
    this.reset({
      phase: 'outgoing',
      conversationId: args.conversationId,
      peerUserId: null,
      peerLabel: args.groupLabel || 'Group call',
      role: 'caller',
      kind: 'group',
      memberUserIds: members,
      memberLabels: this.labelsSnapshot(),
    });
    const made: { callId: string | null } = { callId: null };
    const live = () =>
      this.state.phase === 'outgoing' &&
      this.state.kind === 'group' &&
      this.state.role === 'caller' &&
      this.state.callId === made.callId;
    try {
      const sessions = this.requireSessions();
      await Promise.all(
        members.map((peerUserId) =>
          sessions.getOutboundSession({ apiBaseUrl: this.env.apiBaseUrl, accessToken: token, peerUserId }),
        ),
      );
      if (!live()) return;
      const created = await this.createOnServer(token, args.conversationId, config, decision, (id) => {
        made.callId = id;
      });
      if (this.state.phase !== 'outgoing' || this.state.kind !== 'group' || this.state.callId !== null) {
        this.endStale(created.callId);
        return;
      }
      this.keepCreated(created.join, created.callId, created.roomKeyB64, config, decision);
      this.set({ phase: 'outgoing', callId: created.callId, conversationId: created.join.call.conversationId });
      const deliverAll = async (peers: string[]) => {
        const results = await Promise.all(
          peers.map((peerUserId) =>
            this.deps.deliveries
              .deliver(this.env.client, sessions, {
                apiBaseUrl: this.env.apiBaseUrl,
                token,
                conversationId: args.conversationId,
                peerUserId,
                callId: created.callId,
                roomKeyB64: created.roomKeyB64,
              })
              .then(
                () => null,
                () => peerUserId,
              ),
          ),
        );
        return results.filter((id): id is string => id !== null);
      };
      let failed = await deliverAll(members);
      if (failed.length > 0) failed = await deliverAll(failed);
      // A member may have answered while the others' deliveries still ran their time-outs: the
      // warning belongs to this call in any live phase.
      const stillThisCall = () =>
        this.state.callId === created.callId &&
        this.state.kind === 'group' &&
        this.state.role === 'caller' &&
        (this.state.phase === 'outgoing' || this.state.phase === 'connecting' || this.state.phase === 'active');
      if (!stillThisCall()) return;
      const outcome = classifyKeyDelivery({ peerCount: members.length, failureCount: failed.length });
      if (outcome === 'all_failed' || outcome === 'no_peers')
        throw new Error(`${CALL_TEXTS.deliveryFailedAll}${failed[0] ?? 'unknown'}`);
      if (outcome === 'partial') this.set({ warning: partialDeliveryWarning(failed, members.length) });
    } catch (reason) {
      const created = made.callId;
      const mine = this.state.phase === 'outgoing' && this.state.kind === 'group' && (this.state.callId === null || this.state.callId === created);
      if (!mine) {
        if (created !== null && this.state.callId !== created) this.endStale(created);
        return;
      }
      if (created !== null) this.endInBackground(created, { endOnServer: true });
      this.reset({ phase: 'error', error: messageOf(reason) });
    }
  };

  private requireSessions(): CallSessions {
    const sessions = this.env.sessions;
    if (!sessions) throw new Error(CALL_TEXTS.notConnected);
    return sessions;
  }

  // ---- invites and answers --------------------------------------------------------------------

  /** The state's call counts as a group call. */
  private isGroupCall(): boolean {
    return (
      this.state.kind === 'group' ||
      this.state.memberUserIds.length > 1 ||
      this.directory.isRememberedGroup(this.state.conversationId ?? this.callRecord?.conversationId)
    );
  }

  onCallInvite = (invite: CallRecord): void => {
    if (invite.createdBy === this.env.userId) return;
    const phase = this.state.phase;
    if (isCallOn(phase) || this.setup) {
      if (this.isGroupCall()) return;
      // a direct call that is connecting or up keeps going; a new invite cannot drop it
      if (phase === 'connecting' || phase === 'active') return;
      const current = this.currentCallId();
      if (current === invite.id) return;
      if (current !== null) {
        this.log.info(`[tessarin] replacing sticky call UI ${shortId(current)}→${shortId(invite.id)}`);
        if (phase === 'incoming') this.rejectIncoming();
        else this.endActive();
      } else {
        this.dropSetup();
        this.detachCallMedia();
      }
    }
    this.callRecord = invite;
    const inviter = invite.fromUserId ?? invite.createdBy;
    const creatorKey = this.deps.keyStore.get(invite.id, invite.createdBy);
    for (const sender of this.deps.keyStore.sendersOf(invite.id))
      if (sender !== invite.createdBy) this.log.warn(`[tessarin] call_key for ${shortId(invite.id)} from non-creator ${shortId(sender)} ignored`);
    if (creatorKey !== undefined) {
      this.providerKeys.set(invite.id, creatorKey);
      this.deps.keyStore.touch(invite.id);
    } else {
      this.env.requestCatchUpSync();
    }
    const label = (inviter && this.directory.labelOf(inviter)) || null;
    const group = this.directory.group(invite.conversationId);
    const members = group ? otherMembers(group.memberUserIds, this.env.userId) : inviter ? [inviter] : [];
    this.reset({
      phase: 'incoming',
      callId: invite.id,
      conversationId: invite.conversationId,
      peerUserId: inviter || null,
      role: 'callee',
      kind: group ? 'group' : 'direct',
      memberUserIds: members,
      memberLabels: this.labelsSnapshot(),
      peerLabel: group ? group.groupLabel || label || 'Group call' : label,
    });
  };

  /** While an invite is shown, a key its creator sends is copied at once (it outlives the store's 120 s). */
  private readonly onKeyInstalled = (callId: string, roomKeyB64: string, fromUserId: string | null): void => {
    const record = this.callRecord;
    if (this.state.phase !== 'incoming' || this.state.callId !== callId || !record || record.id !== callId) return;
    if (fromUserId === record.createdBy) this.providerKeys.set(callId, roomKeyB64);
    else this.log.warn(`[tessarin] call_key for ${shortId(callId)} from non-creator ${shortId(fromUserId)} ignored`);
  };

  acceptIncoming = async (): Promise<void> => {
    const record = this.callRecord;
    const callId = this.state.callId ?? record?.id ?? null;
    if (!record || !callId) {
      this.log.warn('[tessarin] acceptIncoming ignored — no invite/callId');
      return;
    }
    if (this.connecting) {
      this.log.warn('[tessarin] acceptIncoming ignored — already connecting');
      return;
    }
    if (this.media) {
      this.log.warn('[tessarin] acceptIncoming — tearing down stale media session');
      const stale = this.media;
      this.media = null;
      await stale.disconnect().catch(() => undefined);
      await this.deps.media.callSessionDisconnect().catch(() => undefined);
    }
    this.connecting = true;
    this.set({ phase: 'connecting', error: null });
    const stillThisCall = () => isCallOn(this.state.phase) && this.state.callId === callId;
    try {
      const token = await this.env.getAccessToken();
      if (!token) throw new Error(CALL_TEXTS.noAccessToken);
      const config = this.configLoad.config ?? (await this.loadCallConfig());
      if (!config) throw new Error(CALL_TEXTS.configFailed);
      const decision = await this.deps.media.chooseCallBackend(config.calls_e2ee);
      if (!decision.allow) throw new Error(decision.reason ?? 'Call media backend refused');
      this.env.requestCatchUpSync();
      let roomKeyB64 = this.providerKeys.get(callId) ?? this.deps.keyStore.get(callId, record.createdBy);
      roomKeyB64 ??= await this.deps.keyStore.waitForKeyWithPoll(callId, {
        timeoutMs: 45_000,
        onPoll: this.env.requestCatchUpSync,
        fromUserId: record.createdBy,
      });
      if (!stillThisCall()) {
        this.connecting = false;
        return;
      }
      this.providerKeys.set(callId, roomKeyB64);
      void this.deps.media.callKeyInstall(callId, roomKeyB64).catch(() => undefined);
      const join = await this.deps.api.acceptCall(this.env.apiBaseUrl, token, callId);
      const url = join.livekitUrl || join.call.livekitUrl || record.livekitUrl;
      const routingToken = join.token || join.call.token || record.token;
      if (!url || !routingToken) throw new Error(CALL_TEXTS.acceptWithoutRouting);
      if (!stillThisCall()) {
        this.connecting = false;
        if (!this.isGroupCall()) this.endStale(callId);
        return;
      }
      await this.connectCallMedia({
        callId,
        url,
        token: routingToken,
        roomKeyB64,
        useE2ee: decision.useE2ee,
        backend: decision.backend,
        e2eeRequired: config.calls_e2ee,
      });
    } catch (reason) {
      this.connecting = false;
      const message = messageOf(reason);
      if (/call ended before encryption key|call key store cleared/i.test(message) || this.state.phase === 'idle') {
        void this.teardownCall(callId);
        if (this.state.phase !== 'idle' && this.state.callId === callId) this.reset();
        return;
      }
      if (!stillThisCall()) {
        this.clearCallKeys(callId);
        return;
      }
      const error = /encryption setup timed out/i.test(message) ? CALL_TEXTS.keyWaitTimedOut : message;
      this.endInBackground(callId, { endOnServer: !this.isGroupCall() });
      this.reset({ phase: 'error', error });
    }
  };

  rejectIncoming = (): void => {
    const callId = this.state.callId ?? this.callRecord?.id ?? null;
    const wasActive = this.callRecord?.status === 'active';
    const group = this.isGroupCall();
    this.connecting = false;
    this.reset();
    void this.teardownCall(callId).then(() => {
      if (callId && !wasActive && !group) return this.endCallQuietly(callId);
      return undefined;
    });
  };

  endActive = (): void => {
    const { kind, role } = this.state;
    const callId = this.currentCallId();
    const group = kind === 'group' || this.isGroupCall();
    this.dropSetup();
    this.reset();
    // a group callee only leaves; every other hang-up ends the call for everyone, after the
    // media is down
    this.endInBackground(callId, { endOnServer: !(group && role !== 'caller') });
  };

  /** Media first, then the server: the microphone is released without waiting for the server. */
  private endInBackground(callId: string | null, { endOnServer }: { endOnServer: boolean }): void {
    void this.teardownCall(callId).then(() => (endOnServer && callId ? this.endCallQuietly(callId) : undefined));
  }

  /** Ends a call that is no longer on screen: its keys and the server, never the current media. */
  private endStale(callId: string): void {
    this.clearCallKeys(callId);
    void this.endCallQuietly(callId);
  }

  private clearCallKeys(callId: string): void {
    this.deps.keyStore.clear(callId);
    this.providerKeys.delete(callId);
    void this.deps.media.callKeyClear(callId).catch(() => undefined);
  }

  /** Cancels the running direct set-up; the caller ends its call when it had one. */
  private dropSetup(): void {
    if (this.setup?.callId) this.setup.ended = true;
    this.setup = null;
  }

  private async endCallQuietly(callId: string): Promise<void> {
    try {
      const token = await this.env.getAccessToken();
      if (token) await this.deps.api.endCall(this.env.apiBaseUrl, token, callId);
    } catch {
      // the server ends a call nobody is in by itself
    }
  }

  onCallUpdate = (update: CallRecord): void => {
    const current = this.currentCallId();
    if (current !== null && current !== update.id) return;
    if (END_STATUSES.has(update.status)) {
      if (this.setup && this.setup.callId === update.id) this.dropSetup();
      void this.teardownCall(update.id);
      // A call that failed here is ended on the server, and the server's answer to that end
      // reaches this side too: the failure stays shown until it is dismissed.
      if (this.state.phase !== 'error') this.reset();
      return;
    }
    const { phase, role } = this.state;
    if (this.state.callId === null || !isCallOn(phase)) return;
    if (update.status !== 'active') return;
    if (role === 'callee' && phase === 'incoming') {
      if (this.callRecord?.id === update.id) this.callRecord = { ...this.callRecord, status: 'active' };
      return;
    }
    if (role !== 'caller') return;
    if (this.media || this.connecting) return;
    const pending = this.pendingConnect;
    const callId = update.id;
    const roomKeyB64 = pending?.roomKeyB64 ?? this.providerKeys.get(callId) ?? this.deps.keyStore.get(callId) ?? null;
    const url = pending?.livekitUrl || update.livekitUrl || null;
    const token = pending?.token || this.callRecord?.token || null;
    const decision = decideCallerConnect({ hasRoomKey: !!roomKeyB64, hasLivekitUrl: !!url, hasRoutingToken: !!token, phase });
    if (decision === 'wait') return;
    if (decision === 'fatal' || !roomKeyB64 || !url || !token) {
      this.endInBackground(callId, { endOnServer: true });
      this.reset({ phase: 'error', error: roomKeyB64 ? CALL_TEXTS.activeWithoutRouting : CALL_TEXTS.keyNotInstalled });
      return;
    }
    this.connecting = true;
    this.set({ phase: 'connecting', error: null });
    this.connectCallMedia({
      callId,
      url,
      token,
      roomKeyB64,
      e2eeRequired: pending?.e2eeRequired ?? this.configLoad.config?.calls_e2ee ?? true,
      useE2ee: pending?.useE2ee ?? true,
      backend: pending?.backend ?? 'js',
    }).catch((reason: unknown) => {
      this.connecting = false;
      if (this.state.callId !== callId || !isCallOn(this.state.phase)) return;
      this.endInBackground(callId, { endOnServer: true });
      this.reset({ phase: 'error', error: `${CALL_TEXTS.mediaConnectFailed}${messageOf(reason)}` });
    });
  };

  // ---- media ----------------------------------------------------------------------------------

  private readonly resolveLabel = (identity: string): string | null => {
    if (identity === this.env.userId) return 'You';
    return this.directory.labelOf(identity) ?? null;
  };

  private async connectCallMedia(params: {
    callId: string;
    url: string;
    token: string;
    roomKeyB64: string | null;
    useE2ee: boolean;
    e2eeRequired: boolean;
    backend: CallBackend;
  }): Promise<void> {
    if ((params.useE2ee || params.e2eeRequired) && !params.roomKeyB64) throw new Error(CALL_TEXTS.keyNotInstalled);
    const { callId } = params;
    const stillThisCall = () =>
      (this.state.callId === null || this.state.callId === callId) &&
      (this.state.phase === 'active' || this.state.phase === 'connecting');
    let session: CallMediaSession | null = null;
    const onParticipantsChanged = (participants: CallParticipant[]) => {
      if (!stillThisCall()) return;
      if (session !== null && this.media !== session && this.media !== null) return;
      this.set({
        participants,
        phase: 'active',
        connectedAt: this.state.connectedAt ?? this.now(),
      });
    };
    session = await this.deps.media.openCallMedia({
      ...params,
      localIdentity: this.env.userId ?? '',
      resolveLabel: this.resolveLabel,
      onParticipantsChanged,
    });
    this.connecting = false;
    if (!isCallOn(this.state.phase) || (this.state.callId !== null && this.state.callId !== callId)) {
      // the call ended or was replaced while the media came up: this session belongs to nobody
      this.closeLateSession(session);
      return;
    }
    this.media = session;
    this.set({
      phase: 'active',
      callId,
      muted: false,
      e2eeActive: session.isE2EEEnabled(),
      connectedAt: this.state.connectedAt ?? this.now(),
      error: null,
      participants: session.getParticipants(),
    });
  }

  private closeLateSession(session: CallMediaSession): void {
    // a late native session may only be closed while no other native media is up or coming,
    // since the native slot holds one session and closing is not per handle
    if (session.backend === 'native' && (this.media !== null || this.connecting)) {
      this.log.warn('[tessarin] late native call session left to the current call');
      return;
    }
    void session.disconnect().catch(() => undefined);
  }

  /** Forgets the media session and the call's set-up memory, without closing anything. */
  private detachCallMedia(): CallMediaSession | null {
    const session = this.media;
    this.media = null;
    this.connecting = false;
    this.callRecord = null;
    this.pendingConnect = null;
    return session;
  }

  async teardownCall(callId: string | null): Promise<void> {
    const session = this.detachCallMedia();
    if (session) await session.disconnect().catch(() => undefined);
    await this.deps.media.callSessionDisconnect().catch(() => undefined);
    if (callId) {
      this.deps.keyStore.clear(callId);
      this.providerKeys.delete(callId);
      await this.deps.media.callKeyClear(callId).catch(() => undefined);
    }
  }

  toggleMute = async (): Promise<void> => {
    const session = this.media;
    if (!session) return;
    const target = !session.isMuted();
    this.set({ muted: target });
    try {
      await session.setMuted(target);
    } catch {
      // the state shows what the session really did
    }
    if (this.media === session) this.set({ muted: session.isMuted() });
  };

  clearError = (): void => {
    if (this.state.phase === 'error') this.reset();
    else this.set({ error: null, warning: null });
  };

  // ---- labels and groups ----------------------------------------------------------------------

  registerPeerLabels = (labels: Readonly<Record<string, string>> | ReadonlyMap<string, string>): void => {
    this.directory.mergeLabels(labels);
    const { phase, peerUserId, peerLabel } = this.state;
    if (phase !== 'incoming' && phase !== 'outgoing' && phase !== 'connecting') return;
    const known = peerUserId ? this.directory.labelOf(peerUserId) : undefined;
    if (known !== undefined && known !== peerLabel) this.set({ peerLabel: known, memberLabels: this.labelsSnapshot() });
  };

  rememberGroupConversation = (args: GroupCallArgs): void => {
    this.directory.rememberGroup(args);
  };

  annotateGroupCall = (args: GroupCallArgs): void => {
    this.rememberGroupConversation(args);
    const members = otherMembers(args.memberUserIds, this.env.userId);
    if (members.length === 0 || this.state.conversationId !== args.conversationId || !isCallOn(this.state.phase)) return;
    const same =
      this.state.kind === 'group' &&
      this.state.memberUserIds.join() === members.join() &&
      this.state.peerLabel === (args.groupLabel || this.state.peerLabel || 'Group call');
    if (same) return;
    this.set({
      kind: 'group',
      memberUserIds: members,
      peerLabel: args.groupLabel || this.state.peerLabel || 'Group call',
      memberLabels: this.labelsSnapshot(),
    });
  };

  // ---- presence, native events, sign-out -------------------------------------------------------

  /** Only a change to "offline" that arrives during a direct call ends it. */
  onPresence = (presence: Readonly<Record<string, PeerPresenceStatus>>): void => {
    const before = this.presence;
    this.presence = presence;
    const { kind, phase, peerUserId } = this.state;
    if (kind === 'group' || !peerUserId) return;
    if (phase !== 'active' && phase !== 'outgoing' && phase !== 'connecting' && phase !== 'incoming') return;
    if (presence[peerUserId] !== 'offline' || before[peerUserId] === 'offline') return;
    const callId = this.currentCallId();
    this.log.info(`[tessarin] peer offline during call — ending local toast ${shortId(peerUserId)} ${shortId(callId)}`);
    this.dropSetup();
    this.reset();
    this.endInBackground(callId, { endOnServer: true });
  };

  /** A "call://event" of the native session. */
  onNativeCallEvent = async (event: { handle?: string; kind?: string } | null): Promise<void> => {
    const session = this.media;
    if (!session || session.backend !== 'native') return;
    if (event?.kind === 'disconnected' && event.handle === session.nativeHandle) {
      const callId = this.state.callId;
      const direct = !this.isGroupCall();
      this.reset({ phase: 'error', error: CALL_TEXTS.mediaDisconnected });
      this.endInBackground(callId, { endOnServer: direct });
      return;
    }
    await this.participantRefresh.request(
      session,
      () => this.media === session,
      async () => {
        try {
          const participants = await this.deps.media.refreshNativeParticipants(session, this.resolveLabel, this.env.userId ?? '');
          if (participants && this.media === session && (this.state.phase === 'active' || this.state.phase === 'connecting'))
            this.set({ participants, e2eeActive: session.isE2EEEnabled(), muted: session.isMuted() });
        } catch {
          // a failed refresh keeps the list as it was
        }
      },
    );
  };

  /** "tessarin:before-logout": ends the call, clears every key, and always calls `done`. */
  beforeLogout = async (done: () => void): Promise<void> => {
    try {
      const callId = this.currentCallId();
      const on = callId !== null && isCallOn(this.state.phase);
      this.dropSetup();
      await this.teardownCall(callId);
      if (on) await this.endCallQuietly(callId);
      this.deps.keyStore.clearAll();
      this.providerKeys.clear();
      this.deps.deliveries.clearAll();
      this.reset();
    } finally {
      done();
    }
  };

  /** The signed-in session is gone (sign-out without the event, or the provider unmounts). */
  sessionGone(): void {
    const callId = this.currentCallId();
    this.dropSetup();
    void this.teardownCall(callId);
    this.deps.keyStore.clearAll();
    this.providerKeys.clear();
    this.deps.deliveries.clearAll();
    this.configLoad.forget();
    this.reset();
    this.set({ callsEnabled: null });
  }

  onMessageSent = (event: MessageSentEvent): void => {
    this.deps.deliveries.onMessageSent(event);
  };

  onRealtimeError = (error: Error, code?: string, reqId?: string): void => {
    this.deps.deliveries.onError(error, code, reqId);
  };

  /** The signed-in subtree is going: the call ends and every key is dropped. */
  detach(): void {
    this.stopKeyListener?.();
    this.stopKeyListener = null;
    this.sessionGone();
    // a later attach (the same subtree mounted again) loads the configuration afresh
    this.env = { ...this.env, userId: null };
  }

  /** The provider's room key for a call, for tests of the key memory. */
  hasProviderKey(callId: string): boolean {
    return this.providerKeys.has(callId);
  }
}

