// Encryption of one attachment in the page: every file gets a fresh AES-256-GCM key and a fresh
// 12-byte nonce from the page's random source; the 16-byte tag is appended, no additional data.
import { base64ToBytes, bytesToBase64 } from '../lib/base64';
import type { FileDigester } from './fileDigester';

export { base64ToBytes, bytesToBase64 };

export const FILE_NONCE_BYTES = 12;
export const FILE_TAG_BYTES = 16;

/** Bytes over a plain ArrayBuffer, as WebCrypto takes them. */
export type FileBytes = Uint8Array<ArrayBuffer>;

export interface EncryptedFile {
  ciphertext: FileBytes;
  fileKeyB64: string;
  fileNonceB64: string;
  /** SHA-256 of the plaintext, 64 lower-case hexadecimal digits. */
  sha256Hex: string;
}

export interface EncryptedFileInput {
  ciphertext: FileBytes;
  fileKeyB64: string;
  fileNonceB64: string;
}

function toHex(bytes: Uint8Array): string {
  let hex = '';
  for (const byte of bytes) hex += byte.toString(16).padStart(2, '0');
  return hex;
}

interface Sealed {
  ciphertext: FileBytes;
  rawKey: FileBytes;
  nonce: FileBytes;
}

async function seal(plaintext: FileBytes): Promise<Sealed> {
  const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, true, ['encrypt']);
  const nonce = crypto.getRandomValues(new Uint8Array(FILE_NONCE_BYTES));
  const ciphertext = new Uint8Array(
    await crypto.subtle.encrypt({ name: 'AES-GCM', iv: nonce, tagLength: FILE_TAG_BYTES * 8 }, key, plaintext),
  );
  const rawKey = new Uint8Array(await crypto.subtle.exportKey('raw', key));
  return { ciphertext, rawKey, nonce };
}

/**
 * Encrypts while the digest of the same bytes runs beside it (by the digester, or in the page
 * without one). Fails only when the platform's cryptography fails.
 */
export async function encryptFileBytes(plaintext: FileBytes, digester?: FileDigester): Promise<EncryptedFile> {
  const digesting: Promise<Uint8Array> = digester
    ? digester.sha256(plaintext)
    : crypto.subtle.digest('SHA-256', plaintext).then((digest) => new Uint8Array(digest));
  let sealed: Sealed;
  try {
    sealed = await seal(plaintext);
  } catch (reason) {
    digesting.catch(() => undefined);
    throw reason;
  }
  try {
    const digest = await digesting;
    return {
      ciphertext: sealed.ciphertext,
      fileKeyB64: bytesToBase64(sealed.rawKey),
      fileNonceB64: bytesToBase64(sealed.nonce),
      sha256Hex: toHex(digest),
    };
  } finally {
    sealed.rawKey.fill(0);
  }
}

/** Fails with the platform's decryption error on a wrong key or nonce or a damaged blob. */
export async function decryptFileBytes(input: EncryptedFileInput): Promise<FileBytes> {
  const rawKey = new Uint8Array(base64ToBytes(input.fileKeyB64));
  const nonce = new Uint8Array(base64ToBytes(input.fileNonceB64));
  try {
    const key = await crypto.subtle.importKey('raw', rawKey, { name: 'AES-GCM' }, false, ['decrypt']);
    const plaintext = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: nonce, tagLength: FILE_TAG_BYTES * 8 },
      key,
      input.ciphertext,
    );
    return new Uint8Array(plaintext);
  } finally {
    rawKey.fill(0);
  }
}
