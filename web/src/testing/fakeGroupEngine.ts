// A stand-in for the native group engine beside the fake pairwise engine: group states with an
// epoch, an own chain counter, remote chains and accepted members; sender keys travel as JSON
// sealed like any pairwise message; group ciphertexts are "TSK1|sender|epoch|counter|text".
import { z } from 'zod';

import { base64ToBytes, bytesToBase64 } from '../lib/base64';
import { type FakeEngine, sealedFor } from './fakeEngine';
import type { FakeAnswers } from './fakeShell';
import { rejectNative } from './nativeRejections';

export interface FakeGroupState {
  localUserId: string;
  epoch: number;
  own: number | null;
  justMinted: boolean;
  remote: Map<string, { epoch: number; n: number }>;
  accepted: Set<string>;
}

export interface FakeGroups {
  states: Map<string, FakeGroupState>;
  /** Conversation ids whose state file exists but does not open. */
  unloadable: Set<string>;
  handles: Map<string, { conversationId: string; epoch: number; senderUserId: string; n: number }>;
  count(cmd: string): number;
}

const encode = (text: string) => bytesToBase64(new TextEncoder().encode(text));
const decode = (b64: string) => new TextDecoder().decode(base64ToBytes(b64));

/** What a member's engine would send: a group ciphertext of the sender at the epoch and counter. */
export const groupCiphertext = (sender: string, epoch: number, n: number, plaintext: string) =>
  encode(`TSK1|${sender}|${String(epoch)}|${String(n)}|${plaintext}`);

const FakeSkdm = z.object({
  v: z.literal(1),
  type: z.literal('skdm'),
  conversationId: z.string(),
  groupEpoch: z.number().int().nonnegative(),
  senderUserId: z.string(),
  chainN: z.number().int().nonnegative(),
});
export type FakeSkdmPayload = z.infer<typeof FakeSkdm>;

/** A sealed sender key as this fake writes it ("handle|payload"): its handle and its payload read through the schema (null when it does not fit). */
export function openFakeSkdm(sealedB64: string): { handle: string; payload: FakeSkdmPayload | null } {
  const [handle = '', ...rest] = decode(sealedB64).split('|');
  let value: unknown;
  try {
    value = JSON.parse(rest.join('|'));
  } catch {
    return { handle, payload: null };
  }
  const parsed = FakeSkdm.safeParse(value);
  return { handle, payload: parsed.success ? parsed.data : null };
}

/** A sender key of `sender` for the conversation, sealed through the pairwise session `handle`. */
export const sealedSkdm = (handle: string, conversationId: string, sender: string, epoch: number, n = 0) =>
  sealedFor(handle, JSON.stringify({ v: 1, type: 'skdm', conversationId, groupEpoch: epoch, senderUserId: sender, chainN: n }));

export function installFakeGroups(engine: FakeEngine): FakeGroups {
  const groups: FakeGroups = {
    states: new Map(),
    unloadable: new Set(),
    handles: new Map(),
    count: (cmd) => engine.count(cmd),
  };
  const dto = (conversationId: string, state: FakeGroupState) => {
    const reply = {
      conversationId,
      localUserId: state.localUserId,
      hasOwnSenderKey: state.own !== null,
      acceptedMemberIds: [...state.accepted].sort(),
      remoteSenderIds: [...state.remote.keys()].sort(),
      ownKeyJustMinted: state.justMinted,
      remoteCount: state.remote.size,
      groupEpoch: state.epoch,
    };
    state.justMinted = false;
    return reply;
  };
  const load = (conversationId: string) => {
    if (groups.unloadable.has(conversationId)) return rejectNative({ kind: 'group_blob_unloadable', detail: `${conversationId}:aead` });
    return groups.states.get(conversationId) ?? rejectNative({ kind: 'group_not_initialized', detail: conversationId });
  };
  const newEpoch = (state: FakeGroupState, epoch: number) => {
    state.epoch = epoch;
    state.remote.clear();
    state.own = 0;
    state.justMinted = true;
  };
  const answers: FakeAnswers = {
    crypto_group_list_local_ids: () => [...groups.states.keys(), ...groups.unloadable],
    crypto_group_get_state: ({ conversationId }) => {
      const state = load(conversationId);
      if (!('epoch' in state)) return state;
      return dto(conversationId, { ...state, justMinted: false });
    },
    crypto_group_init: ({ request }) => {
      const conversationId = request.conversationId;
      const localUserId = request.localUserId;
      const members = new Set([...request.initialMemberIds, localUserId]);
      const held = groups.states.get(conversationId);
      if (held) {
        for (const id of members) held.accepted.add(id);
        held.justMinted = held.own === null;
        held.own ??= 0;
        return dto(conversationId, held);
      }
      const state: FakeGroupState = {
        localUserId,
        epoch: Math.max(request.initialEpoch ?? 1, 1),
        own: 0,
        justMinted: true,
        remote: new Map(),
        accepted: members,
      };
      groups.states.set(conversationId, state);
      return dto(conversationId, state);
    },
    crypto_group_accept_member: ({ request }) => {
      const state = load(request.conversationId);
      if (!('epoch' in state)) return state;
      const userId = request.userId;
      const accepted = (newlyAccepted: boolean) => ({
        groupEpoch: state.epoch,
        newlyAccepted,
        epochReset: newlyAccepted,
        acceptedMemberIds: [...state.accepted].sort(),
        hasOwnSenderKey: state.own !== null,
      });
      if (state.accepted.has(userId)) return accepted(false);
      state.accepted.add(userId);
      newEpoch(state, state.epoch + 1);
      return accepted(true);
    },
    crypto_group_soft_accept_members: ({ request }) => {
      const state = load(request.conversationId);
      if (!('epoch' in state)) return state;
      let added = 0;
      for (const id of request.userIds) {
        if (!state.accepted.has(id)) added++;
        state.accepted.add(id);
      }
      return { groupEpoch: state.epoch, acceptedMemberIds: [...state.accepted].sort(), newlyAcceptedCount: added };
    },
    crypto_group_unaccept_member: ({ conversationId, userId }) => {
      const state = load(conversationId);
      if (!('epoch' in state)) return state;
      const removed = state.accepted.delete(userId);
      if (removed) newEpoch(state, state.epoch + 1);
      return { removed, groupEpoch: state.epoch, epochReset: removed, acceptedMemberIds: [...state.accepted].sort() };
    },
    crypto_group_reset_epoch: ({ conversationId }) => {
      const state = load(conversationId);
      if (!('epoch' in state)) return state;
      newEpoch(state, state.epoch + 1);
      return dto(conversationId, state);
    },
    crypto_group_list_skdm_targets: ({ request }) => {
      const state = load(request.conversationId);
      if (!('epoch' in state)) return state;
      return { userIds: [...state.accepted].filter((id) => id !== state.localUserId).sort(), groupEpoch: state.epoch };
    },
    crypto_group_create_skdm_for_targets: ({ request }) => {
      const conversationId = request.conversationId;
      const state = load(conversationId);
      if (!('epoch' in state)) return state;
      const targets = [...new Set(request.targetUserIds)].sort();
      for (const target of targets) if (!state.accepted.has(target)) return rejectNative({ kind: 'member_not_accepted', userId: target });
      const handle = `skdm_${String(groups.handles.size + 1)}`;
      groups.handles.set(handle, { conversationId, epoch: state.epoch, senderUserId: state.localUserId, n: state.own ?? 0 });
      return { skdmHandle: handle, groupEpoch: state.epoch, conversationId, targetUserIds: targets };
    },
    crypto_group_seal_skdm: ({ request }) => {
      const payload = groups.handles.get(request.skdmHandle);
      if (!payload) return rejectNative({ kind: 'local_store_error', detail: `skdm handle not found: ${request.skdmHandle}` });
      const state = groups.states.get(payload.conversationId);
      if (!state?.accepted.has(request.targetUserId)) return rejectNative({ kind: 'member_not_accepted', userId: request.targetUserId });
      const sessionHandle = request.sessionHandle;
      if (!engine.sessions.has(sessionHandle)) return rejectNative({ kind: 'session_not_found', handle: sessionHandle });
      return {
        ciphertextB64: sealedSkdm(sessionHandle, payload.conversationId, payload.senderUserId, payload.epoch, payload.n),
        groupEpoch: payload.epoch,
        conversationId: payload.conversationId,
        targetUserId: request.targetUserId,
      };
    },
    crypto_group_process_skdm_sealed: ({ request }) => {
      const sessionHandle = request.sessionHandle;
      // as natively: the distribution opens like a pairwise message
      if (!engine.sessions.has(sessionHandle)) return rejectNative({ kind: 'no_bound_peer_identity' });
      const { handle, payload } = openFakeSkdm(request.ciphertextB64);
      if (handle !== sessionHandle) return rejectNative({ kind: 'decrypt_failed' });
      const conversationId = request.conversationId;
      if (payload?.conversationId !== conversationId) return rejectNative({ kind: 'invalid_skdm' });
      const state = load(conversationId);
      if (!('epoch' in state)) return state;
      const before = state.epoch;
      if (payload.groupEpoch < before) return rejectNative({ kind: 'epoch_mismatch', expected: String(before), got: String(payload.groupEpoch) });
      if (payload.groupEpoch > before) newEpoch(state, payload.groupEpoch);
      state.remote.set(payload.senderUserId, { epoch: state.epoch, n: payload.chainN });
      state.accepted.add(payload.senderUserId);
      return { ok: true, groupEpoch: state.epoch, senderUserId: payload.senderUserId, epochAdopted: state.epoch > before };
    },
    crypto_group_encrypt: ({ request }) => {
      const conversationId = request.conversationId;
      const state = load(conversationId);
      if (!('epoch' in state)) return state;
      if (state.own === null) return rejectNative({ kind: 'sender_key_not_found' });
      const n = state.own;
      state.own += 1;
      return {
        ciphertextB64: groupCiphertext(state.localUserId, state.epoch, n, request.plaintext),
        groupEpoch: state.epoch,
        contentType: 'signal_sender_key',
      };
    },
    crypto_group_decrypt: ({ request }) => {
      const state = load(request.conversationId);
      if (!('epoch' in state)) return state;
      let parts: string[];
      try {
        parts = decode(request.ciphertextB64).split('|');
      } catch {
        return { status: 'decrypt_failed', plaintext: null, groupEpoch: state.epoch, expectedEpoch: null, gotEpoch: null };
      }
      const [magic, sender, epoch, n, ...text] = parts;
      if (magic !== 'TSK1' || sender !== request.senderUserId) return { status: 'decrypt_failed', plaintext: null, groupEpoch: state.epoch, expectedEpoch: null, gotEpoch: null };
      if (Number(epoch) !== state.epoch || request.groupEpoch !== state.epoch) {
        return { status: 'epoch_mismatch', plaintext: null, groupEpoch: state.epoch, expectedEpoch: null, gotEpoch: null };
      }
      const chain = state.remote.get(sender);
      if (!chain) return { status: 'sender_key_missing', plaintext: null, groupEpoch: state.epoch, expectedEpoch: null, gotEpoch: null };
      if (Number(n) < chain.n) return { status: 'decrypt_failed', plaintext: null, groupEpoch: state.epoch, expectedEpoch: null, gotEpoch: null };
      chain.n = Number(n) + 1;
      return { status: 'ok', plaintext: text.join('|'), groupEpoch: state.epoch, expectedEpoch: null, gotEpoch: null };
    },
    crypto_group_wipe_local: ({ conversationId }) => {
      const had = groups.states.delete(conversationId) || groups.unloadable.delete(conversationId);
      return { conversationId, deletedBlob: had, clearedMembership: had };
    },
  };
  engine.shell.answerAll(answers);
  return groups;
}
