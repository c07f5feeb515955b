// The callee's side of a call: an invite shown (replacing a direct call still ringing or being
// set up), the creator's room key kept while it rings, and accepting it: the key waited for,
// the server told, the media opened.
import type { CallRecord } from '../contract/serverContract';
import { connectCallMedia } from './callMediaConnect';
import { type CallControlState, messageOf } from './callControlState';
import {
  clearCallKeys,
  detachCallMedia,
  dropSetup,
  endActive,
  endInBackground,
  endStale,
  rejectIncoming,
  teardownCall,
} from './callEnding';
import { CALL_TEXTS, isCallOn, otherMembers, shortId } from './callState';

export function onCallInvite(s: CallControlState, invite: CallRecord): void {
  if (invite.createdBy === s.env.userId) return;
  const phase = s.state.phase;
  if (isCallOn(phase) || s.setup) {
    if (s.isGroupCall()) return;
    // a direct call that is connecting or up keeps going; a new invite cannot drop it
    if (phase === 'connecting' || phase === 'active') return;
    const current = s.currentCallId();
    if (current === invite.id) return;
    if (current !== null) {
      s.log.info(`[tessarin] replacing sticky call UI ${shortId(current)}→${shortId(invite.id)}`);
      if (phase === 'incoming') rejectIncoming(s);
      else endActive(s);
    } else {
      dropSetup(s);
      detachCallMedia(s);
    }
  }
  s.callRecord = invite;
  const inviter = invite.fromUserId ?? invite.createdBy;
  const creatorKey = s.deps.keyStore.get(invite.id, invite.createdBy);
  for (const sender of s.deps.keyStore.sendersOf(invite.id))
    if (sender !== invite.createdBy) s.log.warn(`[tessarin] call_key for ${shortId(invite.id)} from non-creator ${shortId(sender)} ignored`);
  if (creatorKey !== undefined) {
    s.providerKeys.set(invite.id, creatorKey);
    s.deps.keyStore.touch(invite.id);
  } else {
    s.env.requestCatchUpSync();
  }
  const label = (inviter && s.directory.labelOf(inviter)) || null;
  const group = s.directory.group(invite.conversationId);
  const members = group ? otherMembers(group.memberUserIds, s.env.userId) : inviter ? [inviter] : [];
  s.reset({
    phase: 'incoming',
    callId: invite.id,
    conversationId: invite.conversationId,
    peerUserId: inviter || null,
    role: 'callee',
    kind: group ? 'group' : 'direct',
    memberUserIds: members,
    memberLabels: s.labelsSnapshot(),
    peerLabel: group ? group.groupLabel || label || 'Group call' : label,
  });
}

/** While an invite is shown, a key its creator sends is copied at once (it outlives the store's 120 s). */
export function keepInviteKey(s: CallControlState, callId: string, roomKeyB64: string, fromUserId: string | null): void {
  const record = s.callRecord;
  if (s.state.phase !== 'incoming' || s.state.callId !== callId || !record || record.id !== callId) return;
  if (fromUserId === record.createdBy) s.providerKeys.set(callId, roomKeyB64);
  else s.log.warn(`[tessarin] call_key for ${shortId(callId)} from non-creator ${shortId(fromUserId)} ignored`);
}

/** The invite still ringing here went active on the server (another device or member answered). */
export function markInviteActive(s: CallControlState, callId: string): void {
  if (s.callRecord?.id === callId) s.callRecord = { ...s.callRecord, status: 'active' };
}

export async function acceptIncoming(s: CallControlState): Promise<void> {
  const record = s.callRecord;
  const callId = s.state.callId ?? record?.id ?? null;
  if (!record || !callId) {
    s.log.warn('[tessarin] acceptIncoming ignored — no invite/callId');
    return;
  }
  if (s.connecting) {
    s.log.warn('[tessarin] acceptIncoming ignored — already connecting');
    return;
  }
  if (s.media) {
    s.log.warn('[tessarin] acceptIncoming — tearing down stale media session');
    const stale = s.media;
    s.media = null;
    await stale.disconnect().catch(() => undefined);
    await s.deps.media.callSessionDisconnect().catch(() => undefined);
  }
  s.connecting = true;
  s.set({ phase: 'connecting', error: null });
  const stillThisCall = () => isCallOn(s.state.phase) && s.state.callId === callId;
  try {
    const token = await s.env.getAccessToken();
    if (!token) throw new Error(CALL_TEXTS.noAccessToken);
    const config = s.configLoad.config ?? (await s.loadCallConfig());
    if (!config) throw new Error(CALL_TEXTS.configFailed);
    const decision = await s.deps.media.chooseCallBackend(config.calls_e2ee);
    if (!decision.allow) throw new Error(decision.reason ?? 'Call media backend refused');
    s.env.requestCatchUpSync();
    let roomKeyB64 = s.providerKeys.get(callId) ?? s.deps.keyStore.get(callId, record.createdBy);
    roomKeyB64 ??= await s.deps.keyStore.waitForKeyWithPoll(callId, {
      timeoutMs: 45_000,
      onPoll: s.env.requestCatchUpSync,
      fromUserId: record.createdBy,
    });
    if (!stillThisCall()) {
      s.connecting = false;
      return;
    }
    s.providerKeys.set(callId, roomKeyB64);
    void s.deps.media.callKeyInstall(callId, roomKeyB64).catch(() => undefined);
    const join = await s.deps.api.acceptCall(s.env.apiBaseUrl, token, callId);
    const url = join.livekitUrl || join.call.livekitUrl || record.livekitUrl;
    const routingToken = join.token || join.call.token || record.token;
    if (!url || !routingToken) throw new Error(CALL_TEXTS.acceptWithoutRouting);
    if (!stillThisCall()) {
      s.connecting = false;
      if (!s.isGroupCall()) endStale(s, callId);
      return;
    }
    await connectCallMedia(s, {
      callId,
      url,
      token: routingToken,
      roomKeyB64,
      useE2ee: decision.useE2ee,
      backend: decision.backend,
      e2eeRequired: config.calls_e2ee,
    });
  } catch (reason) {
    s.connecting = false;
    const message = messageOf(reason);
    if (/call ended before encryption key|call key store cleared/i.test(message) || s.state.phase === 'idle') {
      void teardownCall(s, callId);
      if (s.state.phase !== 'idle' && s.state.callId === callId) s.reset();
      return;
    }
    if (!stillThisCall()) {
      clearCallKeys(s, callId);
      return;
    }
    const error = /encryption setup timed out/i.test(message) ? CALL_TEXTS.keyWaitTimedOut : message;
    endInBackground(s, callId, { endOnServer: !s.isGroupCall() });
    s.reset({ phase: 'error', error });
  }
}
