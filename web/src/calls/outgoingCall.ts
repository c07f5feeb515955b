// The caller's side of a call: the start guards, creating the call on the server with a fresh
// room key, delivering that key to the peer (direct) or to every member (group) through the
// pairwise channel, and opening the media once the server says the call is answered.
import type { CallJoin, CallRecord } from '../contract/serverContract';
import { connectCallMedia } from './callMediaConnect';
import { type CallControlState, messageOf, type SetupToken } from './callControlState';
import { endInBackground, endStale } from './callEnding';
import {
  CALL_TEXTS,
  classifyKeyDelivery,
  decideCallerConnect,
  isCallOn,
  otherMembers,
  partialDeliveryWarning,
} from './callState';
import type { CallConfig, CallSessions, GroupCallArgs } from './callTypes';
import type { BackendDecision } from './mediaBackend';

interface StartGrant {
  token: string;
  config: CallConfig;
  decision: BackendDecision;
  members: string[];
}

/** The start guards; answers the configuration and the backend decision, or null after a failure. */
async function startGuards(s: CallControlState, group: GroupCallArgs | null): Promise<StartGrant | null> {
  if (isCallOn(s.state.phase)) {
    s.set({ error: CALL_TEXTS.alreadyInCall });
    return null;
  }
  const fail = (error: string) => {
    s.set({ phase: 'error', error });
    return null;
  };
  const client = s.env.client;
  if (s.env.userId === null || !s.env.authenticated || !client?.isAuthenticated()) return fail(CALL_TEXTS.notConnected);
  const members = group ? otherMembers(group.memberUserIds, s.env.userId) : [];
  if (group && members.length === 0) return fail(CALL_TEXTS.groupNeedsMember);
  const token = await s.env.getAccessToken();
  if (!token) return fail(CALL_TEXTS.noAccessToken);
  const config = s.configLoad.config ?? (await s.loadCallConfig());
  if (!config) return fail(CALL_TEXTS.configFailed);
  if (!config.calls_enabled) return fail(CALL_TEXTS.callsDisabled);
  const decision = await s.deps.media.chooseCallBackend(config.calls_e2ee);
  if (!decision.allow) return fail(decision.reason ?? 'Call media backend refused');
  if (isCallOn(s.state.phase)) {
    s.set({ error: CALL_TEXTS.alreadyInCall });
    return null;
  }
  return { token, config, decision, members };
}

interface CreatedCall {
  join: CallJoin;
  callId: string;
  roomKeyB64: string;
}

/** Creates the call on the server and installs its fresh room key. */
async function createOnServer(
  s: CallControlState,
  token: string,
  conversationId: string,
  onCallId: (callId: string) => void,
): Promise<CreatedCall> {
  const { roomKeyB64 } = s.deps.generateRoomKey();
  const join = await s.deps.api.createCall(s.env.apiBaseUrl, token, conversationId, 'audio');
  const callId = join.call.id;
  onCallId(callId);
  s.providerKeys.set(callId, roomKeyB64);
  s.deps.keyStore.install(callId, roomKeyB64);
  void s.deps.media.callKeyInstall(callId, roomKeyB64).catch(() => undefined);
  const livekitUrl = join.livekitUrl || join.call.livekitUrl;
  const routingToken = join.token || join.call.token;
  if (!livekitUrl || !routingToken) throw new Error(CALL_TEXTS.createdWithoutRouting);
  return { join, callId, roomKeyB64 };
}

/** Keeps the created call's record and what its media will be opened with once it is answered. */
function keepCreated(s: CallControlState, { join, callId, roomKeyB64 }: CreatedCall, grant: StartGrant): void {
  const url = join.livekitUrl || join.call.livekitUrl || '';
  const token = join.token || join.call.token || '';
  s.callRecord = { ...join.call, token, livekitUrl: url };
  s.pendingConnect = {
    callId,
    url,
    token,
    roomKeyB64,
    useE2ee: grant.decision.useE2ee,
    e2eeRequired: grant.config.calls_e2ee,
    backend: grant.decision.backend,
  };
}

/** Delivers the created call's key to one peer; rejects when it could not be delivered. */
function deliverKey(
  s: CallControlState,
  sessions: CallSessions,
  grant: StartGrant,
  to: { conversationId: string; peerUserId: string },
  created: CreatedCall,
) {
  return s.deps.deliveries.deliver(s.env.client, sessions, {
    apiBaseUrl: s.env.apiBaseUrl,
    token: grant.token,
    conversationId: to.conversationId,
    peerUserId: to.peerUserId,
    callId: created.callId,
    roomKeyB64: created.roomKeyB64,
  });
}

export async function startCall(
  s: CallControlState,
  args: { conversationId: string; peerUserId: string; peerLabel?: string | null },
): Promise<void> {
  const grant = await startGuards(s, null);
  if (!grant) return;
  if (args.peerLabel) s.directory.setLabel(args.peerUserId, args.peerLabel);
  const setup: SetupToken = { callId: null, ended: false };
  s.setup = setup;
  s.reset({
    phase: 'outgoing',
    conversationId: args.conversationId,
    peerUserId: args.peerUserId,
    peerLabel: args.peerLabel ?? null,
    role: 'caller',
    kind: 'direct',
    memberUserIds: [args.peerUserId],
    memberLabels: s.labelsSnapshot(),
  });
  // after every await the set-up goes on only while it is still the one on screen; otherwise
  // it ends the call it created and leaves the state alone
  const live = () => s.setup === setup && s.state.phase === 'outgoing' && s.state.role === 'caller';
  const abandon = () => {
    if (setup.callId && !setup.ended) endStale(s, setup.callId);
  };
  try {
    const sessions = s.requireSessions();
    await sessions.getOutboundSession({ apiBaseUrl: s.env.apiBaseUrl, accessToken: grant.token, peerUserId: args.peerUserId });
    if (!live()) return;
    const created = await createOnServer(s, grant.token, args.conversationId, (callId) => {
      setup.callId = callId;
    });
    if (!live()) {
      abandon();
      return;
    }
    keepCreated(s, created, grant);
    await deliverKey(s, sessions, grant, args, created);
    if (!live()) {
      abandon();
      return;
    }
    s.setup = null;
    s.set({ phase: 'outgoing', callId: created.callId, conversationId: created.join.call.conversationId });
  } catch (reason) {
    if (!live()) {
      abandon();
      return;
    }
    s.setup = null;
    if (setup.callId) endInBackground(s, setup.callId, { endOnServer: true });
    s.reset({ phase: 'error', error: messageOf(reason) });
  }
}

export async function startGroupCall(s: CallControlState, args: GroupCallArgs): Promise<void> {
  const grant = await startGuards(s, args);
  if (!grant) return;
  const { members } = grant;
  s.directory.rememberGroup(args);
  s.reset({
    phase: 'outgoing',
    conversationId: args.conversationId,
    peerUserId: null,
    peerLabel: args.groupLabel || 'Group call',
    role: 'caller',
    kind: 'group',
    memberUserIds: members,
    memberLabels: s.labelsSnapshot(),
  });
  const made: { callId: string | null } = { callId: null };
  const live = () => s.state.phase === 'outgoing' && s.state.kind === 'group' && s.state.role === 'caller' && s.state.callId === made.callId;
  try {
    const sessions = s.requireSessions();
    await Promise.all(
      members.map((peerUserId) => sessions.getOutboundSession({ apiBaseUrl: s.env.apiBaseUrl, accessToken: grant.token, peerUserId })),
    );
    if (!live()) return;
    const created = await createOnServer(s, grant.token, args.conversationId, (id) => {
      made.callId = id;
    });
    if (s.state.phase !== 'outgoing' || s.state.kind !== 'group' || s.state.callId !== null) {
      endStale(s, created.callId);
      return;
    }
    keepCreated(s, created, grant);
    s.set({ phase: 'outgoing', callId: created.callId, conversationId: created.join.call.conversationId });
    /** The peers whose delivery failed. */
    const deliverAll = async (peers: string[]) => {
      const results = await Promise.all(
        peers.map((peerUserId) =>
          deliverKey(s, sessions, grant, { conversationId: args.conversationId, peerUserId }, created).then(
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
      s.state.callId === created.callId &&
      s.state.kind === 'group' &&
      s.state.role === 'caller' &&
      (s.state.phase === 'outgoing' || s.state.phase === 'connecting' || s.state.phase === 'active');
    if (!stillThisCall()) return;
    const outcome = classifyKeyDelivery({ peerCount: members.length, failureCount: failed.length });
    if (outcome === 'all_failed' || outcome === 'no_peers') throw new Error(`${CALL_TEXTS.deliveryFailedAll}${failed[0] ?? 'unknown'}`);
    if (outcome === 'partial') s.set({ warning: partialDeliveryWarning(failed, members.length) });
  } catch (reason) {
    const created = made.callId;
    const mine = s.state.phase === 'outgoing' && s.state.kind === 'group' && (s.state.callId === null || s.state.callId === created);
    if (!mine) {
      if (created !== null && s.state.callId !== created) endStale(s, created);
      return;
    }
    if (created !== null) endInBackground(s, created, { endOnServer: true });
    s.reset({ phase: 'error', error: messageOf(reason) });
  }
}

/** The server says the caller's call is answered: its media opens with what the creation kept. */
export function connectAnsweredCall(s: CallControlState, update: CallRecord): void {
  if (s.media || s.connecting) return;
  const { phase } = s.state;
  const pending = s.pendingConnect;
  const callId = update.id;
  const roomKeyB64 = pending?.roomKeyB64 ?? s.providerKeys.get(callId) ?? s.deps.keyStore.get(callId) ?? null;
  const url = pending?.url || update.livekitUrl || null;
  const token = pending?.token || s.callRecord?.token || null;
  const decision = decideCallerConnect({ hasRoomKey: !!roomKeyB64, hasLivekitUrl: !!url, hasRoutingToken: !!token, phase });
  if (decision === 'wait') return;
  if (decision === 'fatal' || !roomKeyB64 || !url || !token) {
    endInBackground(s, callId, { endOnServer: true });
    s.reset({ phase: 'error', error: roomKeyB64 ? CALL_TEXTS.activeWithoutRouting : CALL_TEXTS.keyNotInstalled });
    return;
  }
  s.connecting = true;
  s.set({ phase: 'connecting', error: null });
  connectCallMedia(s, {
    callId,
    url,
    token,
    roomKeyB64,
    e2eeRequired: pending?.e2eeRequired ?? s.configLoad.config?.calls_e2ee ?? true,
    useE2ee: pending?.useE2ee ?? true,
    backend: pending?.backend ?? 'js',
  }).catch((reason: unknown) => {
    s.connecting = false;
    if (s.state.callId !== callId || !isCallOn(s.state.phase)) return;
    endInBackground(s, callId, { endOnServer: true });
    s.reset({ phase: 'error', error: `${CALL_TEXTS.mediaConnectFailed}${messageOf(reason)}` });
  });
}
