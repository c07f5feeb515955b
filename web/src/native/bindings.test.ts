import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { LOCAL_IDENTITY, OPENED_STORE } from '../testing/contractAnswers';
import { type FakeAnswers, installFakeShell, rejectWith } from '../testing/fakeShell';
import * as bindings from './index';
import { cryptoCommands } from './cryptoCommands';
import { describeError, parseIdentityChangeError } from './errorTexts';

afterEach(() => {
  vi.unstubAllGlobals();
});

const sourceRoot = fileURLToPath(new URL('..', import.meta.url));

/** Every front-end source file but the tests, by its path under src/. */
function sourceFiles(folder = ''): string[] {
  return readdirSync(join(sourceRoot, folder), { withFileTypes: true }).flatMap((entry) => {
    const path = folder === '' ? entry.name : `${folder}/${entry.name}`;
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

describe('cryptoCommands', () => {
  it('is a frozen table of 43 distinct crypto and store commands', () => {
    const names = Object.values(cryptoCommands);
    expect(Object.isFrozen(cryptoCommands)).toBe(true);
    expect(names).toHaveLength(43);
    expect(new Set(names).size).toBe(43);
    for (const name of names) expect(name).toMatch(/^(crypto_|local_store_)[a-z_]+$/);
  });

  it('is the one place that spells its command names (the generated contract aside)', () => {
    const spelled = new Map<string, string[]>();
    for (const file of sourceFiles()) {
      if (file === 'native/cryptoCommands.ts' || file === 'contract/nativeCommands.ts') continue;
      const text = readFileSync(join(sourceRoot, file), 'utf8');
      const names = Object.values(cryptoCommands).filter((name) => new RegExp(`['"\`]${name}['"\`]`).test(text));
      if (names.length > 0) spelled.set(file, names);
    }
    expect(Object.fromEntries(spelled)).toEqual({});
  });
});

describe('wrappers', () => {
  const request = { localHandle: 'id_local', remoteBundle: { identityPublicB64: 'a', signedPrekeyPublicB64: 'b', oneTimePrekeyPublicB64: null }, initiator: true, peerUserId: 'u', peerDeviceId: 'd', acceptIdentityChange: false };
  const record = { id: 'm1', conversationId: 'c1', serverTs: 5, sendState: 'sent', payload: '{}' };
  const cases = [
    [() => bindings.ping('n1'), 'crypto_ping', { request: { nonce: 'n1' } }],
    [() => bindings.exportUploadBundle('h'), 'crypto_export_upload_bundle', { handle: 'h' }],
    [() => bindings.generateOpkBatch('h'), 'crypto_generate_opk_batch', { request: { handle: 'h', count: 50 } }],
    [() => bindings.generateOpkBatch('h', 7), 'crypto_generate_opk_batch', { request: { handle: 'h', count: 7 } }],
    [() => bindings.unusedOpkCount('h'), 'crypto_unused_opk_count', { handle: 'h' }],
    [() => bindings.advanceOpkWatermark('h', 42), 'crypto_advance_opk_watermark', { request: { handle: 'h', nextKeyId: 42 } }],
    [() => bindings.clearIdentity('h'), 'crypto_clear_identity', { handle: 'h' }],
    [() => bindings.clearAllIdentities(), 'crypto_clear_all_identities', {}],
    [() => bindings.establishSession(request), 'crypto_establish_session', { request }],
    [() => bindings.spikeRoundtrip('hi'), 'crypto_spike_roundtrip', { plaintext: 'hi' }],
    [() => bindings.sealMessage('s', 'p'), 'crypto_seal_message', { request: { sessionHandle: 's', plaintext: 'p' } }],
    [() => bindings.openMessage({ sessionHandle: 's', ciphertextB64: 'c', peerUserId: 'u', claimedIdentityPublicB64: 'k' }), 'crypto_open_message', { request: { sessionHandle: 's', ciphertextB64: 'c', peerUserId: 'u', claimedIdentityPublicB64: 'k' } }],
    [() => bindings.localStoreInit(), 'local_store_init', { request: {} }],
    [() => bindings.ensureLocalStore(), 'local_store_init', { request: {} }],
    [() => bindings.localStoreWipe(), 'local_store_wipe', { request: { deleteDek: false } }],
    [() => bindings.localStoreWipe(true), 'local_store_wipe', { request: { deleteDek: true } }],
    [() => bindings.localStorePutMessage(record), 'local_store_put_message', { request: record }],
    [() => bindings.localStoreListMessages('c1'), 'local_store_list_messages', { conversationId: 'c1' }],
    [() => bindings.localStoreListConversations(), 'local_store_list_conversations', {}],
    [() => bindings.localStoreListNewestMessages('c1', 100), 'local_store_list_newest_messages', { conversationId: 'c1', limit: 100 }],
    [() => bindings.localStoreCommit(), 'local_store_commit', {}],
    [() => bindings.listSessions(), 'crypto_list_sessions', {}],
    [() => bindings.dropSession('s'), 'crypto_drop_session', { sessionHandle: 's' }],
    [() => bindings.dropPeerSessions('u'), 'crypto_drop_peer_sessions', { peerUserId: 'u' }],
    [() => bindings.peerIdentityLookup('u'), 'crypto_peer_identity_lookup', { peerUserId: 'u' }],
    [() => bindings.peerIdentityAcceptChange('u'), 'crypto_peer_identity_accept_change', { peerUserId: 'u' }],
    [() => bindings.peerIdentityRejectChange('u'), 'crypto_peer_identity_reject_change', { peerUserId: 'u' }],
    [() => bindings.offlineRoundtripDemo('x'), 'crypto_offline_roundtrip_demo', { plaintext: 'x' }],
    [() => bindings.groupInit('c', 'me', ['a']), 'crypto_group_init', { request: { conversationId: 'c', localUserId: 'me', initialMemberIds: ['a'] } }],
    [() => bindings.groupAcceptMember('c', 'a'), 'crypto_group_accept_member', { request: { conversationId: 'c', userId: 'a' } }],
    [() => bindings.groupSoftAcceptMembers('c', ['a']), 'crypto_group_soft_accept_members', { request: { conversationId: 'c', userIds: ['a'] } }],
    [() => bindings.groupUnacceptMember('c', 'a'), 'crypto_group_unaccept_member', { conversationId: 'c', userId: 'a' }],
    [() => bindings.groupGetState('c'), 'crypto_group_get_state', { conversationId: 'c' }],
    [() => bindings.groupResetEpoch('c'), 'crypto_group_reset_epoch', { conversationId: 'c' }],
    [() => bindings.groupListSkdmTargets('c'), 'crypto_group_list_skdm_targets', { request: { conversationId: 'c' } }],
    [() => bindings.groupCreateSkdmForTargets('c', ['a']), 'crypto_group_create_skdm_for_targets', { request: { conversationId: 'c', targetUserIds: ['a'] } }],
    [() => bindings.groupSealSkdm('k', 's', 'a'), 'crypto_group_seal_skdm', { request: { skdmHandle: 'k', sessionHandle: 's', targetUserId: 'a' } }],
    [() => bindings.groupProcessSkdmSealed('c', 's', 'x'), 'crypto_group_process_skdm_sealed', { request: { conversationId: 'c', sessionHandle: 's', ciphertextB64: 'x' } }],
    [() => bindings.groupEncrypt('c', 'p'), 'crypto_group_encrypt', { request: { conversationId: 'c', plaintext: 'p' } }],
    [() => bindings.groupDecrypt({ conversationId: 'c', senderUserId: 'a', ciphertextB64: 'x', groupEpoch: 3 }), 'crypto_group_decrypt', { request: { conversationId: 'c', senderUserId: 'a', ciphertextB64: 'x', groupEpoch: 3 } }],
    [() => bindings.groupWipeLocal('c'), 'crypto_group_wipe_local', { conversationId: 'c' }],
    [() => bindings.groupListLocalIds(), 'crypto_group_list_local_ids', {}],
  ] as const;
  it.each(cases)('%#: %s sends %s with exactly its arguments', async (run, command, args) => {
    const answer = { some: 'answer' };
    const shell = installFakeShell({ [command]: answer });
    await expect(run()).resolves.toEqual(answer);
    expect(shell.calls).toEqual([{ cmd: command, args }]);
  });

  it('sends the names of the table; the rows without a wrapper stay in it', () => {
    // (the identity wrapper, which caches the handle, has tests of its own below)
    const sent = new Set<string>([...cases.map(([, command]) => command), cryptoCommands.generateIdentity]);
    const beyond = ['local_store_list_newest_messages', 'local_store_commit'];
    const tabled = new Set<string>(Object.values(cryptoCommands));
    expect([...sent].filter((name) => !tabled.has(name) && !beyond.includes(name))).toEqual([]);
    const unwrapped = Object.entries(cryptoCommands).filter(([, name]) => !sent.has(name)).map(([key]) => key);
    expect(unwrapped).toEqual(['exportPublicBundle', 'encrypt', 'decrypt', 'peerIdentityTrust', 'groupAssertSkdmTarget']);
  });

  it('passes the native error text through unchanged', async () => {
    installFakeShell({ crypto_seal_message: rejectWith('session not found: sess_x__default') });
    await expect(bindings.sealMessage('sess_x__default', 'p')).rejects.toBe('session not found: sess_x__default');
  });

  it('knows whether the desktop shell is present', () => {
    expect(bindings.isDesktop()).toBe(false);
    installFakeShell();
    expect(bindings.isDesktop()).toBe(true);
  });
});

describe('error texts', () => {
  it.each([
    ['IDENTITY_KEY_CHANGED|bob|OLD=|NEW=', { kind: 'identity_key_changed', peerUserId: 'bob', storedIdentityPublicB64: 'OLD=', newIdentityPublicB64: 'NEW=' }],
    ['IDENTITY_KEY_CHANGED|bob|OLD=|NEW=|extra', { kind: 'identity_key_changed', peerUserId: 'bob', storedIdentityPublicB64: 'OLD=', newIdentityPublicB64: 'NEW=' }],
    ['IDENTITY_KEY_CHANGED|bob|OLD=', { kind: 'other', message: 'IDENTITY_KEY_CHANGED|bob|OLD=' }],
    ['identity_key_changed|bob|OLD=|NEW=', { kind: 'other', message: 'identity_key_changed|bob|OLD=|NEW=' }],
    ['x IDENTITY_KEY_CHANGED|bob|OLD=|NEW=', { kind: 'other', message: 'x IDENTITY_KEY_CHANGED|bob|OLD=|NEW=' }],
  ])('parses %s', (text, parsed) => {
    expect(parseIdentityChangeError(text)).toEqual(parsed);
  });

  const circular: Record<string, unknown> = {};
  circular.self = circular;
  it.each([
    [new Error('decrypt failed'), 'decrypt failed'],
    ['no session', 'no session'],
    [{ code: 1 }, '{"code":1}'],
    [42, '42'],
    [null, 'null'],
    [undefined, 'undefined'],
    [circular, '[object Object]'],
  ])('describes %s', (value, text) => {
    expect(describeError(value)).toBe(text);
  });
});

describe('the store opening', () => {
  const opened = { ok: true, rootPath: '/data/store', dekReady: true, alreadyReady: false, sessions: [] };
  const opens = (shell: { commandsCalled(): string[] }) => shell.commandsCalled().filter((cmd) => cmd === 'local_store_init').length;

  it('crosses the bridge once for overlapping and later asks, all answered alike', async () => {
    const shell = installFakeShell({ local_store_init: opened });
    const answers = await Promise.all([bindings.ensureLocalStore(), bindings.ensureLocalStore()]);
    answers.push(await bindings.ensureLocalStore());
    expect(answers).toEqual([opened, opened, opened]);
    expect(opens(shell)).toBe(1);
  });

  it('does not hold a failed opening', async () => {
    let calls = 0;
    const shell = installFakeShell({
      local_store_init: () => (++calls === 1 ? rejectWith('local store error: keyring: locked') : opened),
    });
    await expect(bindings.ensureLocalStore()).rejects.toBe('local store error: keyring: locked');
    await expect(bindings.ensureLocalStore()).resolves.toEqual(opened);
    await bindings.ensureLocalStore();
    expect(opens(shell)).toBe(2);
  });

  it.each<[string, FakeAnswers, () => Promise<unknown>, number]>([
    ['a wipe', { local_store_wipe: null }, () => bindings.localStoreWipe(), 2],
    ['a failed wipe', { local_store_wipe: rejectWith('io: busy') }, () => bindings.localStoreWipe(true), 2],
    ['a store error of another command', { crypto_seal_message: rejectWith('local store not initialized') }, () => bindings.sealMessage('s', 'p'), 2],
    ['a store error of a store command', { local_store_commit: rejectWith('local store error: io: full') }, () => bindings.localStoreCommit(), 2],
    ['another command\'s other failure', { crypto_seal_message: rejectWith('session not found: s') }, () => bindings.sealMessage('s', 'p'), 1],
    ['another command\'s success', { crypto_list_sessions: [] }, () => bindings.listSessions(), 1],
  ])('after %s the next ask opens the store as it should', async (_name, answers, step, expected) => {
    const shell = installFakeShell({ local_store_init: opened, ...answers });
    await bindings.ensureLocalStore();
    await step().catch(() => undefined);
    await bindings.ensureLocalStore();
    expect(opens(shell)).toBe(expected);
  });

  it('opens again after it was forgotten (a sign-out)', async () => {
    const shell = installFakeShell({ local_store_init: opened });
    await bindings.ensureLocalStore();
    bindings.forgetStoreOpening();
    await bindings.ensureLocalStore();
    expect(opens(shell)).toBe(2);
  });
});

describe('local identity', () => {
  beforeEach(() => {
    vi.resetModules();
  });

  async function freshModules() {
    const identity = await import('./localIdentity');
    const upload = await import('./keyBundleUpload');
    return { ...identity, ...upload };
  }

  it.each([
    [0, 49],
    [1, 49],
    [7, 43],
    [8, null],
    [30, null],
  ])('with %i unused prekeys tops up by %s', async (unused, topUp) => {
    const shell = installFakeShell({
      local_store_init: OPENED_STORE,
      crypto_generate_identity: LOCAL_IDENTITY,
      crypto_unused_opk_count: unused,
      crypto_generate_opk_batch: { oneTimePreKeys: [], unusedCount: 0 },
    });
    const { ensureLocalIdentity, currentIdentityHandle } = await freshModules();
    expect(currentIdentityHandle()).toBeNull();
    expect(await ensureLocalIdentity()).toBe('id_local');
    const batches = shell.calls.filter((call) => call.cmd === 'crypto_generate_opk_batch');
    expect(batches.map((call) => call.args)).toEqual(
      topUp === null ? [] : [{ request: { handle: 'id_local', count: topUp } }],
    );
    expect(currentIdentityHandle()).toBe('id_local');
  });

  it('ignores a store that does not open and a count that fails, and caches the handle', async () => {
    const shell = installFakeShell({
      local_store_init: rejectWith('app data folder not found'),
      crypto_generate_identity: LOCAL_IDENTITY,
      crypto_unused_opk_count: rejectWith('boom'),
      crypto_generate_opk_batch: { oneTimePreKeys: [], unusedCount: 49 },
    });
    const { ensureLocalIdentity } = await freshModules();
    expect(await ensureLocalIdentity()).toBe('id_local');
    expect(await ensureLocalIdentity()).toBe('id_local');
    expect(shell.commandsCalled()).toEqual([
      'local_store_init',
      'crypto_generate_identity',
      'crypto_unused_opk_count',
      'crypto_generate_opk_batch',
    ]);
  });

  it('shares one set-up between two overlapping first calls', async () => {
    const shell = installFakeShell({
      local_store_init: OPENED_STORE,
      crypto_generate_identity: LOCAL_IDENTITY,
      crypto_unused_opk_count: 0,
      crypto_generate_opk_batch: { oneTimePreKeys: [], unusedCount: 49 },
    });
    const { ensureLocalIdentity } = await freshModules();
    const [first, second] = await Promise.all([ensureLocalIdentity(), ensureLocalIdentity()]);
    expect([first, second]).toEqual(['id_local', 'id_local']);
    expect(shell.commandsCalled().filter((cmd) => cmd === 'crypto_generate_identity')).toHaveLength(1);
    expect(shell.commandsCalled().filter((cmd) => cmd === 'crypto_generate_opk_batch')).toHaveLength(1);
  });

  it('lets a failed set-up be tried again', async () => {
    let attempts = 0;
    installFakeShell({
      local_store_init: OPENED_STORE,
      crypto_generate_identity: () => (++attempts === 1 ? rejectWith('local store error: disk full') : LOCAL_IDENTITY),
      crypto_unused_opk_count: 10,
    });
    const { ensureLocalIdentity } = await freshModules();
    await expect(ensureLocalIdentity()).rejects.toBe('local store error: disk full');
    expect(await ensureLocalIdentity()).toBe('id_local');
  });

  it('clears the cached identity, or all identities when none is cached, and never fails', async () => {
    const shell = installFakeShell({
      local_store_init: OPENED_STORE,
      crypto_generate_identity: LOCAL_IDENTITY,
      crypto_unused_opk_count: 10,
      crypto_clear_identity: rejectWith('local store not initialized'),
      crypto_clear_all_identities: null,
    });
    const { ensureLocalIdentity, clearLocalIdentity, currentIdentityHandle } = await freshModules();
    await ensureLocalIdentity();
    await clearLocalIdentity();
    expect(currentIdentityHandle()).toBeNull();
    await clearLocalIdentity();
    expect(shell.calls.slice(-2)).toEqual([
      { cmd: 'crypto_clear_identity', args: { handle: 'id_local' } },
      { cmd: 'crypto_clear_all_identities', args: {} },
    ]);
  });
  it.each([
    ['while the identity is being made', 'crypto_generate_identity'],
    ['while its prekeys are being counted', 'crypto_unused_opk_count'],
  ])('lets a clear %s win over the running set-up', async (_when, slowCommand) => {
    let made = 0;
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    const answers: Record<string, unknown> = {
      local_store_init: OPENED_STORE,
      crypto_generate_identity: () => ({ handle: `id_${String(++made)}` }),
      crypto_unused_opk_count: 10,
      crypto_clear_identity: null,
      crypto_clear_all_identities: null,
    };
    const plain = answers[slowCommand] as (args: unknown) => unknown;
    answers[slowCommand] = async (args: unknown) => {
      if (made <= 1) await gate;
      return typeof plain === 'function' ? plain(args) : plain;
    };
    installFakeShell(answers);
    const { ensureLocalIdentity, clearLocalIdentity, currentIdentityHandle } = await freshModules();
    const running = ensureLocalIdentity();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await clearLocalIdentity();
    release();
    const handle = await running;
    expect(handle).toBe('id_2');
    expect(currentIdentityHandle()).toBe('id_2');
  });
});

describe('key bundle upload', () => {
  beforeEach(() => {
    vi.resetModules();
  });

  const key = (keyId: number) => ({ keyId, publicKey: `k${String(keyId)}=`, extra: 'dropped' });
  const bundleWith = (count: number) => ({
    identityKey: 'aWs=',
    registrationId: 9,
    signedPreKey: { keyId: 1, publicKey: 'c3Br', signature: 'c2ln' },
    oneTimePreKeys: Array.from({ length: count }, (_, i) => key(i + 1)),
  });

  interface UploadScript {
    bundleKeys: number;
    /** The server's unused count after each upload. */
    counts: number[];
    maxIds?: (number | null)[];
    /** Sizes of the batches the native side makes, in order. */
    batchSizes?: number[];
  }

  async function runUpload(script: UploadScript) {
    let upload = 0;
    let batch = 0;
    const bodies: { oneTimePreKeys: { keyId: number }[] }[] = [];
    const shell = installFakeShell({
      local_store_init: OPENED_STORE,
      crypto_generate_identity: LOCAL_IDENTITY,
      crypto_unused_opk_count: 20,
      crypto_export_upload_bundle: bundleWith(script.bundleKeys),
      crypto_advance_opk_watermark: ({ request }) => request.nextKeyId,
      crypto_generate_opk_batch: () => {
        const size = script.batchSizes?.[batch] ?? 50;
        batch += 1;
        return { oneTimePreKeys: Array.from({ length: size }, (_, i) => key(1000 * batch + i)), unusedCount: size };
      },
      api_http_request: (args: Record<string, unknown>) => {
        const req = args.req as { body: string };
        bodies.push(JSON.parse(req.body) as { oneTimePreKeys: { keyId: number }[] });
        const index = upload++;
        return {
          status: 200,
          headers: {},
          body: JSON.stringify({
            ok: true,
            unusedOneTimePreKeyCount: script.counts[index] ?? 0,
            maxOneTimePreKeyId: script.maxIds?.[index] ?? null,
          }),
        };
      },
    });
    const { uploadKeyBundle } = await import('./keyBundleUpload');
    const outcome = await uploadKeyBundle('http://127.0.0.1:9', 'tok');
    return { outcome, bodies, shell, batches: batch };
  }

  it.each([
    ['answered with 25 unused keys: no pass', { bundleKeys: 10, counts: [25] }, 1, 25],
    ['answered with 5: passes until 20 is reached', { bundleKeys: 10, counts: [5, 12, 21] }, 3, 21],
    ['the count stops growing', { bundleKeys: 10, counts: [5, 12, 12] }, 3, 12],
    ['a batch comes back empty', { bundleKeys: 10, counts: [5, 9], batchSizes: [50, 0] }, 2, 9],
    ['at most five passes', { bundleKeys: 10, counts: [1, 2, 3, 4, 5, 6, 7] }, 6, 6],
  ])('%s', async (_case, script, uploads, unusedOpkCount) => {
    const { outcome, bodies } = await runUpload(script);
    expect(outcome).toEqual({ uploaded: true, unusedOpkCount });
    expect(bodies).toHaveLength(uploads);
    for (const body of bodies.slice(1)) {
      expect(body).toMatchObject({ identityKey: 'aWs=', registrationId: 9, signedPreKey: { keyId: 1 } });
      expect(body.oneTimePreKeys[0]?.keyId).toBeGreaterThanOrEqual(1000);
    }
  });

  it('uploads at most the first 100 prekeys, each as keyId and publicKey only', async () => {
    const { bodies } = await runUpload({ bundleKeys: 150, counts: [100] });
    expect(bodies[0]?.oneTimePreKeys).toHaveLength(100);
    expect(bodies[0]?.oneTimePreKeys.at(-1)).toEqual({ keyId: 100, publicKey: 'k100=' });
  });

  it('advances the watermark past the highest stored key id, and not at all for null', async () => {
    const { shell } = await runUpload({ bundleKeys: 10, counts: [5, 30], maxIds: [41, null] });
    const advances = shell.calls.filter((call) => call.cmd === 'crypto_advance_opk_watermark').map((call) => call.args);
    expect(advances).toEqual([{ request: { handle: 'id_local', nextKeyId: 42 } }]);
  });

  it('refuses an upload without one-time prekeys', async () => {
    installFakeShell();
    const { putUpload } = await import('./keyBundleUpload');
    await expect(putUpload('http://127.0.0.1:9', 't', bundleWith(0), [])).rejects.toThrow(
      'putUpload requires at least one one-time prekey',
    );
  });

  it('ends with the server error of a failed upload', async () => {
    installFakeShell({
      local_store_init: OPENED_STORE,
      crypto_generate_identity: LOCAL_IDENTITY,
      crypto_unused_opk_count: 20,
      crypto_export_upload_bundle: bundleWith(3),
      api_http_request: { status: 401, headers: {}, body: '{"code":"unauthorized","message":"Token expired"}' },
    });
    const { uploadKeyBundle } = await import('./keyBundleUpload');
    await expect(uploadKeyBundle('http://127.0.0.1:9', 'tok')).rejects.toMatchObject({
      name: 'KeysApiError',
      code: 'unauthorized',
      status: 401,
    });
  });
});
