import { describe, expect, it } from 'vitest';

import { base64ToBytes, bytesToBase64 } from './base64';

describe('base64', () => {
  it.each([
    ['AQID', [1, 2, 3]],
    ['AQI=', [1, 2]],
    ['AQI', [1, 2]],
    ['AQ==', [1]],
    ['AQ', [1]],
    ['-_8', [251, 255]],
    ['+/8=', [251, 255]],
    ['', []],
  ])('reads %s', (text, bytes) => {
    expect([...base64ToBytes(text)]).toEqual(bytes);
  });

  it.each([['A'], ['AQ*D'], ['AQ==AQ=='], ['AQ='], ['AQID='], ['AQI=='], ['AQ==='], ['=='], [`${'A'.repeat(43)}==`], [`${'A'.repeat(43)}=` + '=']])('refuses %s', (text) => {
    expect(() => base64ToBytes(text)).toThrow();
  });

  it('refuses a 32-byte key with one padding character too many', () => {
    const key = bytesToBase64(new Uint8Array(32).fill(7));
    expect(base64ToBytes(key)).toHaveLength(32);
    expect(() => base64ToBytes(`${key}=`)).toThrow();
  });

  it('writes the standard alphabet with padding, also for large inputs', () => {
    expect(bytesToBase64(new Uint8Array([251, 255]))).toBe('+/8=');
    const big = new Uint8Array(70_000).map((_, i) => i % 251);
    const back = base64ToBytes(bytesToBase64(big));
    expect(back.length).toBe(big.length);
    expect(back.every((byte, i) => byte === big[i])).toBe(true);
  });
});
