import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { type FakeEngine, installFakeEngine, nativeHandle } from '../testing/fakeEngine';
import { type FakeGroups, groupCiphertext, installFakeGroups, sealedSkdm } from '../testing/fakeGroupEngine';
import { rejectWith } from '../testing/fakeShell';
import { installMemoryStorage } from '../testing/memoryStorage';
import { nativeText } from '../testing/nativeRejections';
import { decodeSignalPayload } from './signalPayload';
import { EPOCH_REFUSED, GroupCrypto, healthFromGroupState, sanitizeGroupPathId } from './groupCrypto';
import { PairwiseSessions } from './pairwise';

const ME = 'a0000000-0000-4000-8000-000000000001';
const BOB = 'b0000000-0000-4000-8000-000000000001';
const CAROL = 'c0000000-0000-4000-8000-000000000001';
const DAVE = 'd0000000-0000-4000-8000-000000000001';
const CONV = 'f0000000-0000-4000-8000-000000000001';
const device = (user: string) => `${user.slice(0, 8)}-dev`;

let engine: FakeEngine;
let groups: FakeGroups;
let sent: { conversationId: string; recipients: { deviceId: string; ciphertext: string }[] }[];

const client = {
  sendMessage: (input: (typeof sent)[number]) => {
    sent.push(input);
    return `req-${String(sent.length)}`;
  },
};

/** Bob's first line of `epoch`, "hi", opened on this device. */
const openFromBob = (crypto: GroupCrypto, epoch: number) =>
  crypto.openGroupCiphertext({
    conversationId: CONV,
    senderUserId: BOB,
    ciphertextB64: groupCiphertext(BOB, epoch, 0, 'hi'),
    groupEpoch: epoch,
    localUserId: ME,
  });

function makeCrypto(): GroupCrypto {
  const sessions = new PairwiseSessions({
    fetchActiveDevice: (_base, _token, userId) => Promise.resolve({ userId, deviceId: device(userId), registrationId: 1 }),
    fetchPeerBundle: (_base, _token, userId) =>
      Promise.resolve({
        userId,
        deviceId: device(userId),
        bundle: {
          identityKey: 'aWs=',
          registrationId: 1,
          signedPreKey: { keyId: 1, publicKey: 'c3Br', signature: 'c2ln' },
          oneTimePreKey: { keyId: 1, publicKey: `opk-${userId}` },
        },
      }),
  });
  const crypto = new GroupCrypto(sessions);
  crypto.useAccount(ME);
  return crypto;
}

const distribute = (crypto: GroupCrypto, targetUserIds?: string[]) =>
  crypto.distributeSkdmToAccepted({
    conversationId: CONV,
    apiBaseUrl: 'http://s',
    accessToken: 't',
    client,
    ...(targetUserIds ? { targetUserIds } : {}),
  });

const recipientsOf = () => sent.map((send) => send.recipients[0]?.deviceId);

beforeEach(() => {
  installMemoryStorage();
  engine = installFakeEngine();
  groups = installFakeGroups(engine);
  sent = [];
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('healthFromGroupState', () => {
  it.each([
    [{ hasOwnSenderKey: true, ownKeyJustMinted: false }, {}, 'ok'],
    [{ hasOwnSenderKey: true, ownKeyJustMinted: true }, {}, 'pending_peers'],
    [{ hasOwnSenderKey: true, ownKeyJustMinted: false }, { pendingTargets: 1 }, 'pending_peers'],
    [{ hasOwnSenderKey: false, ownKeyJustMinted: false }, {}, 'needs_recovery'],
    [{ hasOwnSenderKey: true, ownKeyJustMinted: false }, { uncleanBoot: true }, 'needs_recovery'],
  ])('%o with %o is %s', (state, options, health) => {
    expect(healthFromGroupState(state, options)).toBe(health);
  });

  it('files groups under the store name', () => {
    expect(sanitizeGroupPathId('a/b c.d_e-f')).toBe('a_b_c_d_e-f');
  });
});

describe('ensureGroupCrypto', () => {
  it('never re-makes a state that exists but does not open', async () => {
    groups.unloadable.add(CONV);
    await expect(makeCrypto().ensureGroupCrypto({ conversationId: CONV, localUserId: ME })).rejects.toThrow(
      `GROUP_BLOB_UNLOADABLE|${CONV}|`,
    );
    expect(groups.count('crypto_group_init')).toBe(0);
  });

  // A state the native store does not list: what the reading of it answers decides.
  it.each<[string, string, string | null, number]>([
    ['no state: one is made', nativeText({ kind: 'group_not_initialized', detail: CONV }), null, 1],
    ['a state that does not open: never re-made', nativeText({ kind: 'group_blob_unloadable', detail: `${CONV}:aead` }), `GROUP_BLOB_UNLOADABLE|${CONV}|`, 1],
    ['another failure: the store is opened again, then it fails', nativeText({ kind: 'local_store_error', detail: 'disk full' }), 'local store error: disk full', 2],
    ['the message form of a code-line kind is another failure', `group crypto not initialized: ${CONV}`, `group crypto not initialized: ${CONV}`, 2],
  ])('a state that reads with a failure, %s', async (_case, failure, thrown, reads) => {
    engine.shell.answer('crypto_group_get_state', rejectWith(failure));
    const ensured = makeCrypto().ensureGroupCrypto({ conversationId: CONV, localUserId: ME });
    if (thrown === null) await expect(ensured).resolves.toMatchObject({ created: true });
    else await expect(ensured).rejects.toThrow(thrown);
    expect(groups.count('crypto_group_init')).toBe(thrown === null ? 1 : 0);
    expect(groups.count('crypto_group_get_state')).toBe(reads);
  });

  it('creates a missing group with the seed; a restored state is neither re-seeded nor soft-accepted', async () => {
    const crypto = makeCrypto();
    const made = await crypto.ensureGroupCrypto({ conversationId: CONV, localUserId: ME, initialMemberIds: [BOB, ME, ''] });
    expect(made).toMatchObject({ created: true, ownKeyJustMinted: true, acceptedMemberIds: [ME, BOB].sort() });
    const restored = await crypto.ensureGroupCrypto({ conversationId: CONV, localUserId: ME, initialMemberIds: [CAROL] });
    expect(restored).toMatchObject({ created: false, acceptedMemberIds: [ME, BOB].sort() });
    expect(groups.count('crypto_group_soft_accept_members')).toBe(1);
  });
});

describe('distributeSkdmToAccepted', () => {
  beforeEach(async () => {
    await makeCrypto().ensureGroupCrypto({ conversationId: CONV, localUserId: ME, initialMemberIds: [BOB, CAROL, DAVE] });
  });

  it('reaches each target once per epoch; a member added meanwhile gets the same snapshot', async () => {
    const crypto = makeCrypto();
    expect((await distribute(crypto, [BOB])).sent).toBe(1);
    expect((await distribute(crypto, [BOB])).sent).toBe(0);
    expect((await distribute(crypto, [BOB, CAROL])).sent).toBe(1);
    expect(recipientsOf()).toEqual([device(BOB), device(CAROL)]);
    expect(groups.count('crypto_group_create_skdm_for_targets')).toBe(1);
    expect(engine.shell.calls.filter((c) => c.cmd === 'crypto_group_seal_skdm').map((c) => (c.args as { request: { skdmHandle: string } }).request.skdmHandle)).toEqual(['skdm_1', 'skdm_1']);
  });

  it('uses a new session\'s handshake but keeps a working session (no forced fresh session)', async () => {
    const crypto = makeCrypto();
    const bob = nativeHandle(BOB, device(BOB));
    engine.sessions.set(bob, { peerUserId: BOB, peerDeviceId: device(BOB) });
    await distribute(crypto, [BOB, CAROL]);
    const [toBob, toCarol] = sent.map((send) => decodeSignalPayload(send.recipients[0]?.ciphertext ?? ''));
    expect(toBob).toMatchObject({ kind: 'skdm', conversationId: CONV });
    expect(toBob?.senderEkPublicB64).toBeUndefined();
    expect(toCarol).toMatchObject({ kind: 'skdm', senderEkPublicB64: 'ZXBo', receiverOpkPublicB64: `opk-${CAROL}` });
    expect(engine.sessions.has(bob)).toBe(true);
    const dropped = engine.shell.calls.filter((c) => c.cmd === 'crypto_drop_peer_sessions').map((c) => (c.args as { peerUserId: string }).peerUserId);
    expect(dropped).not.toContain(BOB);
  });

  it('keeps the targets not yet reached across a restart; a new epoch starts over', async () => {
    const first = makeCrypto();
    engine.fail.establish = 'bundle fetch failed';
    const failed = await distribute(first, [BOB, CAROL]);
    expect(failed.errors).toHaveLength(2);
    expect(first.pendingTargets(CONV)).toEqual([BOB, CAROL]);
    delete engine.fail.establish;
    const restarted = makeCrypto();
    expect(restarted.pendingTargets(CONV)).toEqual([BOB, CAROL]);
    expect((await distribute(restarted, [BOB, CAROL])).sent).toBe(2);
    expect(restarted.pendingTargets(CONV)).toEqual([]);
    await restarted.acceptGroupMemberLocal(CONV, BOB);
    expect((await distribute(restarted, [BOB, CAROL])).sent).toBe(2);
  });

  it('hands each key over only after a store commit sent after its seal has ended; members share commits', async () => {
    const crypto = makeCrypto();
    const calls = engine.shell.calls;
    const commitsAt = () => calls.flatMap((call, at) => (call.cmd === 'local_store_commit' ? [at] : []));
    // where in the calls each commit that has ended was sent (answers run in the order sent)
    const ended: number[] = [];
    let started = 0;
    engine.shell.answer('local_store_commit', async () => {
      const at = commitsAt()[started++] ?? -1;
      await new Promise((resolve) => setTimeout(resolve, 2));
      ended.push(at);
      return null;
    });
    const durableAtSend: boolean[] = [];
    const watching = {
      sendMessage: (input: (typeof sent)[number]) => {
        const user = [BOB, CAROL, DAVE].find((id) => device(id) === input.recipients[0]?.deviceId);
        const sealAt = calls.findIndex(
          (call) => call.cmd === 'crypto_group_seal_skdm' && (call.args as { request: { targetUserId: string } }).request.targetUserId === user,
        );
        durableAtSend.push(sealAt >= 0 && ended.some((at) => at > sealAt));
        return client.sendMessage(input);
      },
    };
    const result = await crypto.distributeSkdmToAccepted({ conversationId: CONV, apiBaseUrl: 'http://s', accessToken: 't', client: watching, targetUserIds: [BOB, CAROL, DAVE] });
    expect(result.sent).toBe(3);
    expect(durableAtSend).toEqual([true, true, true]);
    expect(engine.count('local_store_commit')).toBeLessThanOrEqual(2);
    for (const cmd of ['crypto_establish_session', 'crypto_group_seal_skdm']) {
      const asked = calls.filter((call) => call.cmd === cmd).map((call) => (call.args as { request: { writeAtCommit?: boolean } }).request.writeAtCommit);
      expect(asked).toEqual([true, true, true]);
    }
    // the handshakes carry the local identity key, asked for once
    expect(engine.count('crypto_export_upload_bundle')).toBe(1);
  });

  it('hands no key over when the store commit fails', async () => {
    engine.fail.commit = 'local store error: disk full';
    const result = await distribute(makeCrypto(), [BOB, CAROL]);
    expect(result.sent).toBe(0);
    expect(sent).toEqual([]);
    expect(result.errors.every((text) => text.includes('disk full'))).toBe(true);
  });

  it('sends nothing and reports nothing without targets', async () => {
    expect(await distribute(makeCrypto(), [])).toEqual({ sent: 0, errors: [], pending: [] });
    expect(sent).toEqual([]);
  });
});

describe('membership and epochs', () => {
  it('a confirm of a member accepted before still starts a new epoch', async () => {
    const crypto = makeCrypto();
    await crypto.ensureGroupCrypto({ conversationId: CONV, localUserId: ME, initialMemberIds: [BOB] });
    expect(await crypto.acceptGroupMemberLocal(CONV, BOB)).toEqual({ groupEpoch: 2, newlyAccepted: false, epochReset: true });
    // a member accepted now: the native answer as it came
    expect(await crypto.acceptGroupMemberLocal(CONV, CAROL)).toEqual({
      groupEpoch: 3,
      newlyAccepted: true,
      epochReset: true,
      acceptedMemberIds: [ME, BOB, CAROL],
      hasOwnSenderKey: true,
    });
  });

  it('refuses an installed epoch above the wire limit and re-makes the state after the old epoch', async () => {
    const crypto = makeCrypto();
    await crypto.ensureGroupCrypto({ conversationId: CONV, localUserId: ME, initialMemberIds: [BOB, CAROL] });
    const bob = nativeHandle(BOB, device(BOB));
    engine.sessions.set(bob, { peerUserId: BOB, peerDeviceId: device(BOB) });
    const result = await crypto.processInboundSkdm({
      conversationId: CONV,
      localUserId: ME,
      sessionHandle: bob,
      sealedB64: sealedSkdm(bob, CONV, BOB, 2 ** 63),
      senderUserId: BOB,
    });
    expect(result).toEqual({ ok: false, epochAdopted: false, error: EPOCH_REFUSED, stateRecreated: true });
    expect(groups.states.get(CONV)).toMatchObject({ epoch: 2, accepted: new Set([ME, CAROL]) });
  });

  it('a state made again after a wipe follows a member\'s newer epoch at that epoch + 1', async () => {
    const crypto = makeCrypto();
    await crypto.ensureGroupCrypto({ conversationId: CONV, localUserId: ME, initialMemberIds: [BOB] });
    await distribute(crypto, [BOB]);
    await crypto.wipeLocalGroupCrypto(CONV);
    await crypto.ensureGroupCrypto({ conversationId: CONV, localUserId: ME, initialMemberIds: [BOB] });
    const opened = await openFromBob(crypto, 5);
    expect(opened).toMatchObject({ status: 'epoch_mismatch', stateRecreated: true, groupEpoch: 6 });
    expect(groups.states.get(CONV)?.epoch).toBe(6);
  });

  it('a state that never was wiped keeps its epoch on a mismatch (the member\'s key is still on its way)', async () => {
    const crypto = makeCrypto();
    await crypto.ensureGroupCrypto({ conversationId: CONV, localUserId: ME, initialMemberIds: [BOB] });
    const opened = await openFromBob(crypto, 5);
    expect(opened).toEqual({ status: 'epoch_mismatch', error: 'epoch_mismatch', groupEpoch: 1 });
  });

  it.each([
    ['not a group ciphertext', 'AQID', 'decrypt_failed'],
    ['a sender without a key', groupCiphertext(BOB, 1, 0, 'x'), 'sender_key_missing'],
  ])('%s gives no message', async (_name, ciphertextB64, status) => {
    const crypto = makeCrypto();
    await crypto.ensureGroupCrypto({ conversationId: CONV, localUserId: ME });
    expect(await crypto.openGroupCiphertext({ conversationId: CONV, senderUserId: BOB, ciphertextB64, groupEpoch: 1 })).toMatchObject({ status });
  });
});
