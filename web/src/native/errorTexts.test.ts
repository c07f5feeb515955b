import { describe, expect, it } from 'vitest';
import { nativeErrorForms } from '../contract/nativeErrors';
import { NativeFailure, readNativeError } from './errorTexts';

describe('reading a native rejection', () => {
  it.each([
    ['EPOCH_MISMATCH|3|5', { kind: 'epoch_mismatch', expected: '3', got: '5' }],
    ['SENDER_KEY_NOT_FOUND', { kind: 'sender_key_not_found' }],
    ['GROUP_NOT_INITIALIZED|conv_1', { kind: 'group_not_initialized', detail: 'conv_1' }],
    ['GROUP_BLOB_UNLOADABLE|conv_1|bad tag', { kind: 'group_blob_unloadable', detail: 'conv_1' }],
    ['MEMBER_NOT_ACCEPTED|carol', { kind: 'member_not_accepted', userId: 'carol' }],
    ['OPEN_BLOCKED|bob', { kind: 'open_blocked', peerUserId: 'bob' }],
    ['decrypt failed', { kind: 'decrypt_failed' }],
    ['session not found: sess_x__default', { kind: 'session_not_found', handle: 'sess_x__default' }],
    ['session has no bound peer identity', { kind: 'no_bound_peer_identity' }],
    ['local store not initialized', { kind: 'local_store_not_initialized' }],
    ['local store error: keyring set: locked', { kind: 'local_store_error', detail: 'keyring set: locked' }],
    ['call key timeout for call_1', { kind: 'call_key_timeout', callId: 'call_1' }],
    ['internal: boom', { kind: 'call_internal', detail: 'boom' }],
  ])('reads %s', (text, error) => {
    expect(readNativeError(text)).toEqual(error);
    expect(readNativeError(new Error(text))).toEqual(error);
  });

  // Only the whole text names a kind: a native text inside another, a code in other letters, a
  // code line short of its fields, or a kind with a code line given as its message is not one.
  it.each([
    'group decrypt failed',
    'decrypt failed twice',
    'epoch_mismatch|3|5',
    'EPOCH_MISMATCH|3',
    'SENDER_KEY_NOT_FOUND|x',
    'x GROUP_NOT_INITIALIZED|conv_1',
    'group crypto not initialized: conv_1',
    'no session',
    '',
  ])('leaves %j as another text', (text) => {
    expect(readNativeError(text)).toEqual({ kind: 'other', text });
  });

  it('reads a failure the page words around a native one as the native error it carries, and its text as another', () => {
    const text = 'session not found (will re-key on retry): session not found: sess_x__default';
    const wrapped = new NativeFailure(text, readNativeError('session not found: sess_x__default'));
    expect(readNativeError(wrapped)).toEqual({ kind: 'session_not_found', handle: 'sess_x__default' });
    expect(readNativeError(text)).toEqual({ kind: 'other', text });
  });

  it('reads every form from the text the native side would write for it', () => {
    for (const form of nativeErrorForms) {
      const values = Object.fromEntries(form.fields.map((name, index) => [name, `v${String(index)}`]));
      const text =
        form.code === null
          ? form.message.replace(/\{(\w+)\}/g, (_, name: string) => values[name] ?? '')
          : [form.code, ...form.fields.map((name) => values[name] ?? '')].join('|');
      expect(readNativeError(text)).toEqual({ kind: form.kind, ...values });
    }
  });
});
