import { afterEach, describe, expect, it, vi } from 'vitest';

import type { ApiHttpRequest } from '../contract/nativeCommands';
import { type FakeShell, installFakeShell, rejectWith } from '../testing/fakeShell';
import {
  acceptCall,
  acceptContactRequest,
  addConversationMember,
  AuthApiError,
  authLogin,
  authLogout,
  authRefresh,
  authRegister,
  bridgedFetch,
  CallsApiError,
  createCall,
  createGroupConversation,
  downloadMessageMedia,
  endCall,
  fetchActiveDevice,
  fetchPeerBundle,
  getServerConfig,
  KeysApiError,
  leaveConversation,
  listContacts,
  listConversations,
  putKeyBundle,
  rejectContactRequest,
  removeConversationMember,
  sendContactRequest,
  updateMyProfile,
  uploadMessageMedia,
} from './index';

const BASE = 'http://127.0.0.1:9';
const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const ID2 = '7c9e6679-7425-40de-944b-e07fc1f90ae7';

interface Answer {
  status: number;
  body?: string;
  headers?: Record<string, string>;
}

let shell: FakeShell;

/** Every api_http_request is answered with the given answer (or rejected with a text). */
function serve(answer: Answer | string): void {
  shell = installFakeShell({
    api_http_request: () =>
      typeof answer === 'string'
        ? rejectWith(answer)
        : { status: answer.status, headers: answer.headers ?? {}, body: answer.body ?? '' },
  });
}

const json = (status: number, value: unknown): Answer => ({ status, body: JSON.stringify(value) });

function lastRequest(): ApiHttpRequest {
  const call = shell.calls.at(-1);
  return (call?.args as { req: ApiHttpRequest }).req;
}

async function failure(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (reason) {
    return reason;
  }
  throw new Error('expected a failure');
}

afterEach(() => {
  vi.unstubAllGlobals();
});

const tokens = { accessToken: 'at', refreshToken: 'rt', expiresIn: 900 };
const session = { userId: ID, deviceId: ID2, sessionId: ID, username: 'alice', displayName: 'Alice' };
const conversation = { id: ID, type: 'group', title: 'Team', members: [{ userId: ID2, role: 'owner' }] };
const callRecord = { id: ID, conversationId: ID2, createdBy: ID2, media: 'audio', status: 'ringing', roomName: 'room' };
const callJoin = { call: callRecord, token: 'tok', livekitUrl: 'ws://127.0.0.1:7880' };
const blob = { id: ID, purpose: 'message', conversationId: ID2, mime: 'image/png', sizeBytes: 3 };
const upload = {
  identityKey: 'aWs=',
  registrationId: 7,
  signedPreKey: { keyId: 1, publicKey: 'c3Br', signature: 'c2ln' },
  oneTimePreKeys: [{ keyId: 2, publicKey: 'b3Br' }],
};

describe('bridgedFetch', () => {
  it('hands the request to the native bridge in its shape and reads the answer back', async () => {
    serve({ status: 201, body: '{"a":1}', headers: { 'content-type': 'application/json' } });
    const response = await bridgedFetch(`${BASE}/v1/x`, { headers: { accept: 'application/json', 'x-b': '2' } });
    expect(shell.calls[0]).toEqual({
      cmd: 'api_http_request',
      args: {
        req: { method: 'GET', url: `${BASE}/v1/x`, headers: [['accept', 'application/json'], ['x-b', '2']], body: null },
      },
    });
    expect(response.ok).toBe(true);
    expect(response.status).toBe(201);
    expect(response.header('Content-Type')).toBe('application/json');
    expect(await response.json()).toEqual({ a: 1 });
  });

  it.each([
    [199, false],
    [200, true],
    [299, true],
    [300, false],
    [404, false],
  ])('counts status %i as ok: %s', async (status, ok) => {
    serve({ status });
    expect((await bridgedFetch(`${BASE}/v1`)).ok).toBe(ok);
  });

  it('reads a 204 answer as an empty body', async () => {
    serve({ status: 204, body: 'ignored' });
    expect(await (await bridgedFetch(`${BASE}/v1`)).text()).toBe('');
  });

  it('turns a failed command into "Load failed (<url>): <text>"', async () => {
    serve('request failed: connection refused');
    const error = await failure(bridgedFetch(`${BASE}/v1/config`));
    expect(error).toBeInstanceOf(TypeError);
    expect((error as Error).message).toBe(`Load failed (${BASE}/v1/config): request failed: connection refused`);
  });
});

describe('requests of each endpoint', () => {
  const A = 'accept';
  const B = 'authorization';
  const C = 'content-type';
  it.each([
    ['authLogin', () => authLogin(BASE, { username: 'alice', password: 'p'.repeat(10) }), json(200, { tokens, session }), 'POST', '/v1/auth/login', [C, A], { username: 'alice', password: 'p'.repeat(10), deviceName: 'Desktop' }],
    ['authLogin with device', () => authLogin(BASE, { username: 'alice', password: 'pw', deviceName: 'Laptop', deviceId: ID }), json(200, { tokens, session }), 'POST', '/v1/auth/login', [C, A], { username: 'alice', password: 'pw', deviceName: 'Laptop', deviceId: ID }],
    ['authRegister', () => authRegister(BASE, { username: 'alice', password: 'pw', displayName: 'Alice' }), json(201, { tokens, session }), 'POST', '/v1/auth/register', [C, A], { username: 'alice', password: 'pw', displayName: 'Alice', deviceName: 'Desktop' }],
    ['authRegister with invite', () => authRegister(BASE, { username: 'alice', password: 'pw', displayName: 'Alice', inviteCode: 'inv' }), json(201, { tokens, session }), 'POST', '/v1/auth/register', [C, A], { username: 'alice', password: 'pw', displayName: 'Alice', inviteCode: 'inv', deviceName: 'Desktop' }],
    ['authRefresh', () => authRefresh(BASE, 'rt'), json(200, { tokens, session }), 'POST', '/v1/auth/refresh', [C, A], { refreshToken: 'rt' }],
    ['authLogout', () => authLogout(BASE, 'tok'), { status: 204 }, 'POST', '/v1/auth/logout', [C, A, B], {}],
    ['putKeyBundle', () => putKeyBundle(BASE, 'tok', upload), json(200, { ok: true, unusedOneTimePreKeyCount: 1, maxOneTimePreKeyId: 2 }), 'PUT', '/v1/keys/bundle', [C, A, B], upload],
    ['fetchPeerBundle', () => fetchPeerBundle(BASE, 'tok', 'a/b'), json(200, { userId: ID, deviceId: ID2, bundle: { identityKey: 'aWs=', registrationId: 1, signedPreKey: upload.signedPreKey } }), 'GET', '/v1/keys/bundle/a%2Fb', [A, B], undefined],
    ['fetchActiveDevice', () => fetchActiveDevice(BASE, 'tok', ID), json(200, { userId: ID, deviceId: ID2, registrationId: 0 }), 'GET', `/v1/keys/active-device/${ID}`, [A, B], undefined],
    ['getServerConfig', () => getServerConfig(BASE, 'tok'), json(200, { protocolVersion: 1, registrationMode: 'open', featureFlags: {}, limits: {} }), 'GET', '/v1/config', [A, B], undefined],
    ['createCall', () => createCall(BASE, 'tok', ID2), json(201, callJoin), 'POST', '/v1/calls', [C, A, B], { conversationId: ID2, media: 'audio' }],
    ['acceptCall', () => acceptCall(BASE, 'tok', ID), json(200, callJoin), 'POST', `/v1/calls/${ID}/accept`, [A, B], undefined],
    ['endCall', () => endCall(BASE, 'tok', ID), json(200, { call: callRecord }), 'POST', `/v1/calls/${ID}/end`, [A, B], undefined],
    ['listConversations', () => listConversations(BASE, 'tok'), json(200, { conversations: [] }), 'GET', '/v1/conversations', [A, B], undefined],
    ['createGroupConversation', () => createGroupConversation(BASE, 'tok', 'Team', [ID2]), json(201, conversation), 'POST', '/v1/conversations', [C, A, B], { type: 'group', title: 'Team', memberUserIds: [ID2] }],
    ['addConversationMember', () => addConversationMember(BASE, 'tok', ID, { username: 'bob' }), json(200, { conversation, members: [] }), 'POST', `/v1/conversations/${ID}/members`, [C, A, B], { username: 'bob' }],
    ['removeConversationMember', () => removeConversationMember(BASE, 'tok', ID, ID2), json(200, { conversation, members: [], deleted: false }), 'DELETE', `/v1/conversations/${ID}/members/${ID2}`, [A, B], undefined],
    ['updateMyProfile', () => updateMyProfile(BASE, 'tok', { displayName: 'Al' }), json(200, { id: ID, username: 'alice', displayName: 'Al' }), 'PATCH', '/v1/users/me', [C, A, B], { displayName: 'Al' }],
    ['listContacts', () => listContacts(BASE, 'tok'), json(200, { contacts: [] }), 'GET', '/v1/contacts', [A, B], undefined],
    ['sendContactRequest', () => sendContactRequest(BASE, 'tok', 'bob'), json(201, {}), 'POST', '/v1/contacts/request', [C, A, B], { username: 'bob' }],
    ['acceptContactRequest', () => acceptContactRequest(BASE, 'tok', ID), json(200, {}), 'POST', `/v1/contacts/request/${ID}/accept`, [A, B], undefined],
    ['rejectContactRequest', () => rejectContactRequest(BASE, 'tok', ID), { status: 204 }, 'POST', `/v1/contacts/request/${ID}/reject`, [B], undefined],
    ['uploadMessageMedia', () => uploadMessageMedia(BASE, 'tok', { conversationId: ID2, mime: 'image/png', ciphertext: new Uint8Array([1, 2, 3]) }), json(201, blob), 'POST', '/v1/media', [C, A, B], { purpose: 'message', conversationId: ID2, mime: 'image/png', data: 'AQID' }],
    ['downloadMessageMedia', () => downloadMessageMedia(BASE, 'tok', ID), json(200, { ...blob, data: 'AQID' }), 'GET', `/v1/media/${ID}`, [A, B], undefined],
  ] as const)('%s', async (_name, run, answer, method, path, headerNames, body) => {
    serve(answer);
    await run();
    const req = lastRequest();
    expect(req.method).toBe(method);
    expect(req.url).toBe(BASE + path);
    const headers = req.headers ?? [];
    expect(headers.map(([name]) => name).sort()).toEqual([...headerNames].sort());
    for (const [name, value] of headers) {
      if (name === 'authorization') expect(value).toBe('Bearer tok');
      else expect(value).toBe('application/json');
    }
    expect(req.body == null ? undefined : JSON.parse(req.body)).toEqual(body);
  });

  it('requests at the origin when the base URL ends in "/"', async () => {
    serve(json(200, { conversations: [] }));
    await listConversations(`${BASE}/`, 'tok');
    expect(lastRequest().url).toBe(`${BASE}/v1/conversations`);
  });
});

describe('error answers', () => {
  it.each([
    ['a 502 with plain text', { status: 502, body: 'Bad gateway' }, 'request_error', 'Bad gateway', 502],
    ['a 401 with a JSON error', json(401, { code: 'auth_failed', message: 'Wrong password' }), 'auth_failed', 'Wrong password', 401],
    ['a 500 with an empty body', { status: 500 }, 'request_error', 'HTTP 500', 500],
    ['a 403 with a JSON body without fields', json(403, { detail: 1 }), 'request_error', 'HTTP 403', 403],
  ])('sign-in answered %s fails with that code, message and status', async (_case, answer, code, message, status) => {
    serve(answer);
    const error = await failure(authLogin(BASE, { username: 'alice', password: 'pw' }));
    expect(error).toBeInstanceOf(AuthApiError);
    expect(error).toMatchObject({ name: 'AuthApiError', code, message, status });
  });

  it('reports an unreachable server as network_error with status 0', async () => {
    serve('request failed: connection refused');
    const error = await failure(authRefresh(BASE, 'rt'));
    expect(error).toMatchObject({
      code: 'network_error',
      status: 0,
      message: `Could not reach ${BASE}/v1/auth/refresh (Load failed (${BASE}/v1/auth/refresh): request failed: connection refused)`,
    });
  });

  it('refuses a successful sign-in answer that is not JSON', async () => {
    serve({ status: 200, body: 'welcome' });
    const error = await failure(authLogin(BASE, { username: 'alice', password: 'pw' }));
    expect(error).not.toBeInstanceOf(AuthApiError);
    expect((error as Error).name).toBe('ZodError');
  });

  it('reads the same 409 body per endpoint group', async () => {
    const conflict = { status: 409, body: '{"code":"conflict"}' };
    serve(conflict);
    const keys = await failure(putKeyBundle(BASE, 'tok', upload));
    expect(keys).toBeInstanceOf(KeysApiError);
    expect(keys).toMatchObject({ code: 'conflict', message: 'HTTP 409', status: 409 });
    serve(conflict);
    const calls = await failure(createCall(BASE, 'tok', ID));
    expect(calls).toBeInstanceOf(CallsApiError);
    expect(calls).toMatchObject({ code: 'conflict', message: '{"code":"conflict"}', status: 409 });
  });

  it.each([
    ['keys, plain text', () => fetchPeerBundle(BASE, 't', ID), { status: 404, body: 'gone' }, { name: 'KeysApiError', code: 'request_error', message: 'gone' }],
    ['keys, empty', () => fetchPeerBundle(BASE, 't', ID), { status: 404 }, { code: 'request_error', message: 'HTTP 404' }],
    ['calls, plain text', () => acceptCall(BASE, 't', ID), { status: 410, body: 'gone' }, { name: 'CallsApiError', code: 'request_error', message: 'gone' }],
    ['calls, empty', () => endCall(BASE, 't', ID), { status: 500 }, { code: 'request_error', message: 'HTTP 500' }],
    ['calls, JSON with empty fields', () => getServerConfig(BASE, 't'), json(500, { code: '', message: '' }), { code: 'request_error', message: '{"code":"","message":""}' }],
    ['calls, JSON message', () => getServerConfig(BASE, 't'), json(403, { code: 'forbidden', message: 'Calls are off' }), { code: 'forbidden', message: 'Calls are off' }],
  ])('reads a %s error body', async (_case, run, answer, expected) => {
    serve(answer);
    expect(await failure(run())).toMatchObject(expected);
  });

  it.each([
    ['list, empty body', () => listConversations(BASE, 't'), { status: 500 }, 'HTTP 500'],
    ['list, body text', () => listContacts(BASE, 't'), json(401, { code: 'unauthorized' }), '{"code":"unauthorized"}'],
    ['write, code only', () => createGroupConversation(BASE, 't', 'T', [ID]), json(400, { code: 'validation_error' }), 'validation_error'],
    ['write, message first', () => updateMyProfile(BASE, 't', { displayName: 'x' }), json(400, { code: 'c', message: 'm' }), 'm'],
    ['write, not JSON', () => sendContactRequest(BASE, 't', 'bob'), { status: 404, body: 'nope' }, 'HTTP 404'],
    ['status only', () => rejectContactRequest(BASE, 't', ID), json(404, { message: 'not read' }), 'HTTP 404'],
  ])('gives a plain error for %s', async (_case, run, answer, text) => {
    serve(answer);
    const error = await failure(run());
    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(KeysApiError);
    expect((error as Error).message).toBe(text);
  });
});

describe('answers', () => {
  it.each([
    [{ userId: ID, deviceId: ID2, registrationId: 0, extra: true }, null],
    [{ userId: ID, registrationId: 1 }, 'Invalid active-device response'],
    [{ userId: ID, deviceId: '', registrationId: 1 }, 'Invalid active-device response'],
    [{ userId: ID, deviceId: ID2, registrationId: null }, 'Invalid active-device response'],
    [{ userId: ID, deviceId: ID2, registrationId: '7' }, 'Invalid active-device response'],
    [{ userId: ID, deviceId: ID2, registrationId: 1.5 }, 'Invalid active-device response'],
    [{ userId: ID, deviceId: ID2, registrationId: {} }, 'Invalid active-device response'],
  ])('checks an active device %j by hand', async (answer, problem) => {
    serve(json(200, answer));
    if (problem === null) {
      expect(await fetchActiveDevice(BASE, 't', ID)).toEqual({ userId: ID, deviceId: ID2, registrationId: 0 });
    } else {
      expect(await failure(fetchActiveDevice(BASE, 't', ID))).toMatchObject({
        name: 'KeysApiError',
        code: 'validation_error',
        message: problem,
        status: 500,
      });
    }
  });

  it('drops extra keys of a media download but refuses them in an upload answer', async () => {
    serve(json(200, { ...blob, ownerId: ID2, data: 'AQI-_w' }));
    const download = await downloadMessageMedia(BASE, 't', ID);
    expect(download.meta).toEqual(blob);
    expect([...download.ciphertext]).toEqual([1, 2, 62, 255]);
    serve(json(201, { ...blob, ownerId: ID2 }));
    expect(
      await failure(uploadMessageMedia(BASE, 't', { conversationId: ID2, mime: 'image/png', ciphertext: new Uint8Array(1) })),
    ).toMatchObject({ name: 'ZodError' });
  });

  it('passes a malformed ended call on as it came', async () => {
    serve(json(200, { call: { id: 5, weird: true } }));
    expect(await endCall(BASE, 't', ID)).toEqual({ id: 5, weird: true });
  });

  it('answers membership changes with the validated conversation and the members as sent', async () => {
    serve(json(200, { conversation, members: ['as', 'sent'], deleted: 'yes' }));
    expect(await removeConversationMember(BASE, 't', ID, ID2)).toEqual({
      conversation,
      members: ['as', 'sent'],
      deleted: false,
    });
    serve(json(200, { conversation: { ...conversation, members: [] }, members: [], deleted: true }));
    expect(await leaveConversation(BASE, 't', ID, ID2)).toEqual({ deleted: true });
  });

  it('fails a successful answer that is not JSON with the JSON reader error', async () => {
    serve({ status: 200, body: '<html>' });
    expect(await failure(listConversations(BASE, 't'))).toBeInstanceOf(SyntaxError);
  });
});
