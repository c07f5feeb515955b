import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { CallKeyStore, pageCallKeyStore } from './callKeyStore';
import { checkRoomKeyInstalled, decodeRoomKey, generateRoomKey } from './roomKey';

const KEY = 'A'.repeat(43) + '=';

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});

afterEach(() => {
  vi.useRealTimers();
});

/** Records how a promise settled, without leaving a rejection unhandled. */
function settle<T>(promise: Promise<T>) {
  const state: { value?: T; error?: string } = {};
  promise.then(
    (value) => (state.value = value),
    (reason: unknown) => (state.error = reason instanceof Error ? reason.message : String(reason)),
  );
  return state;
}

describe('room keys', () => {
  it('makes 32 random bytes as 44 characters of padded base64 and reads them back', () => {
    const { roomKeyBytes, roomKeyB64 } = generateRoomKey();
    expect(roomKeyBytes).toHaveLength(32);
    expect(roomKeyB64).toMatch(/^[A-Za-z0-9+/]{43}=$/);
    expect(decodeRoomKey(roomKeyB64)).toEqual(roomKeyBytes);
    expect(generateRoomKey().roomKeyB64).not.toBe(roomKeyB64);
  });

  it.each([['AAAA'], ['A'.repeat(46) + '==']])('refuses %s as a room key', (text) => {
    expect(() => decodeRoomKey(text)).toThrow('roomKey must be 32 bytes');
  });

  it.each([
    [{ roomKeyB64: KEY }, { ok: true, roomKeyB64: KEY }],
    [{ roomKeyB64: '' }, { ok: false, reason: 'connect refused: roomKey not installed (E2EE required)' }],
    [{}, { ok: false, reason: 'connect refused: roomKey not installed (E2EE required)' }],
  ])('checks %j', (input, result) => {
    expect(checkRoomKeyInstalled(input)).toEqual(result);
  });
});

describe('CallKeyStore', () => {
  it('is one store per page under the global property', () => {
    const scope = globalThis as Record<string, unknown>;
    const store = pageCallKeyStore();
    expect(scope.__tessarinCallKeyStore).toBe(store);
    expect(pageCallKeyStore()).toBe(store);
    const already = new CallKeyStore();
    scope.__tessarinCallKeyStore = already;
    expect(pageCallKeyStore()).toBe(already);
    delete scope.__tessarinCallKeyStore;
  });

  it.each([
    ['', KEY],
    ['call-1', ''],
  ])('stores nothing and wakes nobody for call %j key %j', (callId, key) => {
    const store = new CallKeyStore();
    const waiting = settle(store.waitForKey('call-1'));
    store.install(callId, key);
    expect(store.has('call-1')).toBe(false);
    expect(store.hasWaiters('call-1')).toBe(true);
    store.clearAll();
    return Promise.resolve().then(() => {
      expect(waiting.value).toBeUndefined();
    });
  });

  it('wakes every waiter with the installed key', async () => {
    const store = new CallKeyStore();
    const first = store.waitForKey('c');
    const second = store.waitForKey('c', 1000);
    store.install('c', KEY);
    await expect(Promise.all([first, second])).resolves.toEqual([KEY, KEY]);
    expect(store.hasWaiters('c')).toBe(false);
  });

  it('forgets a key 120 s after its install or its last touch', () => {
    const store = new CallKeyStore();
    store.install('c', KEY);
    vi.advanceTimersByTime(100_000);
    store.touch('c');
    vi.advanceTimersByTime(119_999);
    expect(store.get('c')).toBe(KEY);
    vi.advanceTimersByTime(1);
    expect(store.get('c')).toBeUndefined();
    store.touch('c');
    expect(store.has('c')).toBe(false);
  });

  it('times a waiter out on its own and keeps the others', async () => {
    const store = new CallKeyStore();
    const short = settle(store.waitForKey('c', 1000));
    const long = settle(store.waitForKey('c', 5000));
    await vi.advanceTimersByTimeAsync(1000);
    expect(short.error).toBe('encryption setup timed out');
    expect(store.hasWaiters('c')).toBe(true);
    store.install('c', KEY);
    await vi.advanceTimersByTimeAsync(0);
    expect(long.value).toBe(KEY);
  });

  it('polls at 0 s and after each 4 s slice, and gives up after 45 s', async () => {
    const store = new CallKeyStore();
    const pollTimes: number[] = [];
    const start = Date.now();
    const wait = settle(store.waitForKeyWithPoll('c', { onPoll: () => pollTimes.push(Date.now() - start) }));
    await vi.advanceTimersByTimeAsync(45_000);
    expect(wait.error).toBe('encryption setup timed out');
    expect(pollTimes).toEqual([0, 4000, 8000, 12_000, 16_000, 20_000, 24_000, 28_000, 32_000, 36_000, 40_000, 44_000]);
    expect(store.hasWaiters('c')).toBe(false);
  });

  it('takes a key that arrives in the middle of a slice at once', async () => {
    const store = new CallKeyStore();
    const wait = settle(store.waitForKeyWithPoll('c'));
    await vi.advanceTimersByTimeAsync(5_000);
    store.install('c', KEY);
    await vi.advanceTimersByTimeAsync(0);
    expect(wait.value).toBe(KEY);
  });

  it('ends a polling wait at once when the call is cleared', async () => {
    const store = new CallKeyStore();
    const onPoll = vi.fn();
    const wait = settle(store.waitForKeyWithPoll('c', { onPoll }));
    await vi.advanceTimersByTimeAsync(6_000);
    store.clear('c');
    await vi.advanceTimersByTimeAsync(0);
    expect(wait.error).toBe('call ended before encryption key arrived');
    expect(onPoll).toHaveBeenCalledTimes(2);
  });

  it('clears everything, rejecting waiters of calls without key', async () => {
    const store = new CallKeyStore();
    store.install('a', KEY);
    const waiting = settle(store.waitForKey('b'));
    store.clearAll();
    await vi.advanceTimersByTimeAsync(0);
    expect(waiting.error).toBe('call key store cleared');
    expect(store.has('a')).toBe(false);
    expect(store.hasWaiters('b')).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});
