// A small stand-in for the native crypto engine and message store behind the fake shell: it
// keeps sessions by handle, seals by tagging the text with the session handle, spends one-time
// prekeys once, and stores message records per conversation. Switches make commands fail.
import { bytesToBase64, base64ToBytes } from '../lib/base64';
import { installFakeShell, rejectWith, type FakeShell } from './fakeShell';
import { rejectNative } from './nativeRejections';

export interface FakeEngine {
  shell: FakeShell;
  sessions: Map<string, { peerUserId: string; peerDeviceId: string }>;
  records: Map<string, Map<string, Record<string, unknown>>>;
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
    local_store_init: () => (engine.fail.init ? rejectWith(engine.fail.init) : { ok: true, sessions: [] }),
    crypto_generate_identity: { handle: 'id_local', identityPublicB64: 'bG9jYWw=' },
    crypto_unused_opk_count: 50,
    crypto_export_upload_bundle: { identityKey: 'bG9jYWw=', registrationId: 1, signedPreKey: {}, oneTimePreKeys: [] },
    crypto_list_sessions: () =>
      [...engine.sessions].map(([handle, session]) => ({ handle, ...session, persistKey: handle })),
    crypto_drop_session: ({ sessionHandle }: { sessionHandle: string }) => engine.sessions.delete(sessionHandle),
    crypto_drop_peer_sessions: ({ peerUserId }: { peerUserId: string }) => {
      let dropped = 0;
      for (const [handle, session] of engine.sessions) {
        if (session.peerUserId === peerUserId) {
          engine.sessions.delete(handle);
          dropped++;
        }
      }
      return dropped;
    },
    crypto_establish_session: ({ request }: { request: Record<string, unknown> }) => {
      if (engine.fail.establish) return rejectWith(engine.fail.establish);
      const peerUserId = request.peerUserId as string;
      const peerDeviceId = request.peerDeviceId as string;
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
      if (request.initiator === false) {
        const opk = request.remoteOpkPublicB64 as string | null;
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
        accepted: true,
      };
    },
    crypto_seal_message: ({ request }: { request: { sessionHandle: string; plaintext: string } }) => {
      if (!engine.sessions.has(request.sessionHandle)) return rejectNative({ kind: 'session_not_found', handle: request.sessionHandle });
      return { ciphertextB64: sealedFor(request.sessionHandle, request.plaintext) };
    },
    crypto_open_message: ({ request }: { request: { sessionHandle: string; ciphertextB64: string; peerUserId: string } }) => {
      if (engine.fail.open) return rejectWith(engine.fail.open);
      const change = engine.pendingIdentity.get(request.peerUserId);
      if (change) {
        return {
          status: 'identity_changed',
          plaintext: null,
          peerUserId: request.peerUserId,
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
      return { status: 'ok', plaintext: rest.join('|'), peerUserId: request.peerUserId, storedIdentityPublicB64: null, newIdentityPublicB64: null };
    },
    crypto_peer_identity_lookup: ({ peerUserId }: { peerUserId: string }) => {
      const change = engine.pendingIdentity.get(peerUserId);
      return change
        ? { status: 'changed', record: { peerUserId, identityPublicB64: change.trusted, trusted: true, pendingIdentityPublicB64: change.pending } }
        : { status: 'unknown', record: null };
    },
    crypto_peer_identity_accept_change: ({ peerUserId }: { peerUserId: string }) => {
      engine.pendingIdentity.delete(peerUserId);
      return {};
    },
    local_store_put_message: ({ request }: { request: Record<string, unknown> }) => {
      if (engine.fail.put) return rejectWith(engine.fail.put);
      const conversationId = request.conversationId as string;
      const folder = engine.records.get(conversationId) ?? new Map<string, Record<string, unknown>>();
      folder.set(request.id as string, request);
      engine.records.set(conversationId, folder);
      return null;
    },
    local_store_commit: () => (engine.fail.commit ? rejectWith(engine.fail.commit) : null),
    local_store_list_conversations: () => [...engine.records.keys()],
    local_store_list_messages: ({ conversationId }: { conversationId: string }) =>
      [...(engine.records.get(conversationId)?.values() ?? [])].sort((a, b) => (a.serverTs as number) - (b.serverTs as number)),
    local_store_list_newest_messages: ({ conversationId, limit }: { conversationId: string; limit: number }) =>
      [...(engine.records.get(conversationId)?.values() ?? [])]
        .sort((a, b) => (a.serverTs as number) - (b.serverTs as number))
        .slice(-limit || Number.MAX_SAFE_INTEGER),
  });
  return {
    ...engine,
    shell,
    count: (cmd: string) => shell.commandsCalled().filter((called) => called === cmd).length,
  };
}
