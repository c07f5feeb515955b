import { describe, expect, it } from 'vitest';

import { base64ToBytes, decryptFileBytes, encryptFileBytes } from './fileCrypto';

const bytes = (text: string) => new TextEncoder().encode(text);

describe('file encryption', () => {
  it.each([
    [0, 16],
    [1, 17],
    [1000, 1016],
  ])('a %i-byte file gives %i bytes of ciphertext and decrypts back', async (size, expected) => {
    const plaintext = crypto.getRandomValues(new Uint8Array(size));
    const encrypted = await encryptFileBytes(plaintext);
    expect(encrypted.ciphertext).toHaveLength(expected);
    expect(encrypted.fileKeyB64).toMatch(/^[A-Za-z0-9+/]{43}=$/);
    expect(encrypted.fileNonceB64).toMatch(/^[A-Za-z0-9+/]{16}$/);
    expect(base64ToBytes(encrypted.fileKeyB64)).toHaveLength(32);
    expect(base64ToBytes(encrypted.fileNonceB64)).toHaveLength(12);
    expect(await decryptFileBytes(encrypted)).toEqual(plaintext);
  });

  it('two encryptions of one file differ in key, nonce and ciphertext and share the digest', async () => {
    const [first, second] = await Promise.all([encryptFileBytes(bytes('abc')), encryptFileBytes(bytes('abc'))]);
    expect(first.fileKeyB64).not.toBe(second.fileKeyB64);
    expect(first.fileNonceB64).not.toBe(second.fileNonceB64);
    expect(first.ciphertext).not.toEqual(second.ciphertext);
    expect(first.sha256Hex).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
    expect(second.sha256Hex).toBe(first.sha256Hex);
  });

  it('fails with another file\'s nonce or key, or a damaged blob', async () => {
    const mine = await encryptFileBytes(bytes('the image'));
    const other = await encryptFileBytes(bytes('another image'));
    const damaged = mine.ciphertext.slice();
    damaged[0] = (damaged[0] ?? 0) ^ 1;
    await expect(decryptFileBytes({ ...mine, fileNonceB64: other.fileNonceB64 })).rejects.toThrow();
    await expect(decryptFileBytes({ ...mine, fileKeyB64: other.fileKeyB64 })).rejects.toThrow();
    await expect(decryptFileBytes({ ...mine, ciphertext: damaged })).rejects.toThrow();
    await expect(decryptFileBytes({ ...mine, ciphertext: mine.ciphertext.slice(0, 15) })).rejects.toThrow();
  });

  it('reads a URL-safe key and nonce without padding', async () => {
    const encrypted = await encryptFileBytes(bytes('x'));
    const urlSafe = (b64: string) => b64.replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    const plaintext = await decryptFileBytes({
      ciphertext: encrypted.ciphertext,
      fileKeyB64: urlSafe(encrypted.fileKeyB64),
      fileNonceB64: urlSafe(encrypted.fileNonceB64),
    });
    expect(new TextDecoder().decode(plaintext)).toBe('x');
  });
});
