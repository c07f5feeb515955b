// A small stand-in for the native crypto engine and message store behind the fake shell: it
// keeps sessions by handle, seals by tagging the text with the session handle, spends one-time
// prekeys once, and stores message records per conversation. Switches make commands fail.
import type { PeerIdentityRecord, PutLocalMessageRequest } from '../contract/nativeCommands';
import { bytesToBase64, base64ToBytes } from '../lib/base64';
import { LOCAL_IDENTITY, OPENED_STORE } from './contractAnswers';
import { installFakeShell, rejectWith, type FakeShell } from './fakeShell';
import { rejectNative } from './nativeRejections';

export interface FakeEngine {
  shell: FakeShell;
  sessions: Map<string, { peerUserId: string; peerDeviceId: string }>;
  records: Map<string, Map<string, PutLocalMessageRequest>>;
  spentOpks: Set<string>;
  pendingIdentity: Map<string, { trusted: string; pending: string }>;
  fail: { put?: string; init?: string; open?: string; establish?: string; commit?: string };
  count(cmd: string): number;
}

const encode = (text: string) => bytesToBase64(new TextEncoder().encode(text));
const decode = (b64: string) => new TextDecoder().decode(base64ToBytes(b64));

/** What a peer's engine would seal for us through the session named `handle`. */
export const sealedFor = (handle: string, plaintext: string) => encode(`${handle}|${plaintext}`);

/** The native key agreement's detail for a one-time prekey it does not hold (spent or never made). */
export const SPENT_OPK = 'OPK not found locally (already used or never uploaded \u2014 re-upload keys)';

/** The peer's identity as the native side keeps it: trusted, with a new key pending or none. */
function identityRecord(peerUserId: string, trusted: string, pending: string | null): PeerIdentityRecord {
  return {
    peerUserId,
    identityPublicB64: trusted,
    deviceId: null,
    trusted: true,
    safetyAckedAt: null,
    pendingIdentityPublicB64: pending,
  };
}

export function nativeHandle(peerUserId: string, peerDeviceId: string): string {
  return `sess_${`${peerUserId}__${peerDeviceId}`.replace(/[^A-Za-z0-9_-]/g, '_')}`;
}

export function installFakeEngine(): FakeEngine {
  const engine: Omit<FakeEngine, 'shell' | 'count'> = {
    sessions: new Map(),
    records: new Map(),
    spentOpks: new Set(),
    pendingIdentity: new Map(),
    fail: {},
  };
  const shell = installFakeShell({
    local_store_init: () => (engine.fail.init ? rejectWith(engine.fail.init) : OPENED_STORE),
    crypto_generate_identity: LOCAL_IDENTITY,
    crypto_unused_opk_count: 50,
    crypto_export_upload_bundle: {
      identityKey: 'bG9jYWw=',
      registrationId: 1,
      signedPreKey: { keyId: 1, publicKey: 'c3Br', signature: 'c2ln' },
      oneTimePreKeys: [],
    },
    crypto_list_sessions: () =>
      [...engine.sessions].map(([handle, session]) => ({ handle, ...session, persistKey: handle })),
    crypto_drop_session: ({ sessionHandle }) => engine.sessions.delete(sessionHandle),
    crypto_drop_peer_sessions: ({ peerUserId }) => {
      let dropped = 0;
      for (const [handle, session] of engine.sessions) {
        if (session.peerUserId === peerUserId) {
          engine.sessions.delete(handle);
          dropped++;
        }
      }
      return dropped;
    },
    crypto_establish_session: ({ request }) => {
      if (engine.fail.establish) return rejectWith(engine.fail.establish);
      const peerUserId = request.peerUserId ?? '';
      const peerDeviceId = request.peerDeviceId ?? '';
      // as natively: the trust check comes before anything is consumed
      const change = engine.pendingIdentity.get(peerUserId);
      if (change && request.acceptIdentityChange !== true) {
        return rejectNative({
          kind: 'identity_key_changed',
          peerUserId,
          storedIdentityPublicB64: change.trusted,
          newIdentityPublicB64: change.pending,
        });
      }
      if (!request.initiator) {
        const opk = request.remoteOpkPublicB64 ?? null;
        if (opk !== null) {
          if (engine.spentOpks.has(opk)) return rejectNative({ kind: 'internal_crypto_error', detail: SPENT_OPK });
          engine.spentOpks.add(opk);
        }
      }
      const handle = nativeHandle(peerUserId, peerDeviceId);
      engine.sessions.set(handle, { peerUserId, peerDeviceId });
      return {
        sessionHandle: handle,
        ephemeralPublicB64: 'ZXBo',
        peerIdentityPublicB64: 'cGVlcg==',
        tofuStatus: 'trusted',
      };
    },
    crypto_seal_message: ({ request }) => {
      if (!engine.sessions.has(request.sessionHandle)) return rejectNative({ kind: 'session_not_found', handle: request.sessionHandle });
      return { ciphertextB64: sealedFor(request.sessionHandle, request.plaintext) };
    },
    crypto_open_message: ({ request }) => {
      if (engine.fail.open) return rejectWith(engine.fail.open);
      const peerUserId = request.peerUserId ?? null;
      const change = peerUserId === null ? undefined : engine.pendingIdentity.get(peerUserId);
      if (change) {
        return {
          status: 'identity_changed',
          plaintext: null,
          peerUserId,
          storedIdentityPublicB64: change.trusted,
          newIdentityPublicB64: change.pending,
        };
      }
      // as natively: an unknown handle has no bound identity to check the peer against
      if (!engine.sessions.has(request.sessionHandle)) return rejectNative({ kind: 'no_bound_peer_identity' });
      let text: string;
      try {
        text = decode(request.ciphertextB64);
      } catch {
        return rejectNative({ kind: 'decrypt_failed' });
      }
      const [handle, ...rest] = text.split('|');
      if (handle !== request.sessionHandle) return rejectNative({ kind: 'decrypt_failed' });
      return { status: 'ok', plaintext: rest.join('|'), peerUserId, storedIdentityPublicB64: null, newIdentityPublicB64: null };
    },
    crypto_peer_identity_lookup: ({ peerUserId }) => {
      const change = engine.pendingIdentity.get(peerUserId);
      return change
        ? { status: 'changed', record: identityRecord(peerUserId, change.trusted, change.pending) }
        : { status: 'unknown', record: null };
    },
    crypto_peer_identity_accept_change: ({ peerUserId }) => {
      const change = engine.pendingIdentity.get(peerUserId);
      engine.pendingIdentity.delete(peerUserId);
      return identityRecord(peerUserId, change?.pending ?? '', null);
    },
    local_store_put_message: ({ request }) => {
      if (engine.fail.put) return rejectWith(engine.fail.put);
      const folder = engine.records.get(request.conversationId) ?? new Map<string, PutLocalMessageRequest>();
      folder.set(request.id, request);
      engine.records.set(request.conversationId, folder);
      return null;
    },
    local_store_commit: () => (engine.fail.commit ? rejectWith(engine.fail.commit) : null),
    local_store_list_conversations: () => [...engine.records.keys()],
    local_store_list_messages: ({ conversationId }) =>
      [...(engine.records.get(conversationId)?.values() ?? [])].sort((a, b) => a.serverTs - b.serverTs),
    local_store_list_newest_messages: ({ conversationId, limit }) =>
      [...(engine.records.get(conversationId)?.values() ?? [])]
        .sort((a, b) => a.serverTs - b.serverTs)
        .slice(-limit || Number.MAX_SAFE_INTEGER),
  });
  return {
    ...engine,
    shell,
    count: (cmd: string) => shell.commandsCalled().filter((called) => called === cmd).length,
  };
}
