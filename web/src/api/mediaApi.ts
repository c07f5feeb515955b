// Encrypted message media: upload of the ciphertext bytes and their download with the record.
import { MediaBlob } from '../contract/serverContract';
import { base64ToBytes, bytesToBase64 } from '../lib/base64';
import { readWriteError } from './errorReaders';
import { fetchRecord, fetchValidated, pathPart } from './request';

export interface MediaUploadInput {
  conversationId: string;
  mime: string;
  /** The encrypted bytes. */
  ciphertext: Uint8Array;
}

export async function uploadMessageMedia(
  apiBaseUrl: string,
  accessToken: string,
  input: MediaUploadInput,
): Promise<MediaBlob> {
  const body = {
    purpose: 'message',
    conversationId: input.conversationId,
    mime: input.mime,
    data: bytesToBase64(input.ciphertext),
  };
  return await fetchValidated(apiBaseUrl, { method: 'POST', path: '/v1/media', token: accessToken, body }, readWriteError, MediaBlob);
}

export interface DownloadedMedia {
  meta: MediaBlob;
  ciphertext: Uint8Array;
}

const MEDIA_BLOB_KEYS = ['id', 'purpose', 'conversationId', 'mime', 'sizeBytes', 'createdAt'] as const;

export async function downloadMessageMedia(
  apiBaseUrl: string,
  accessToken: string,
  blobId: string,
): Promise<DownloadedMedia> {
  const call = { method: 'GET', path: `/v1/media/${pathPart(blobId)}`, token: accessToken };
  const answer = await fetchRecord(apiBaseUrl, call, readWriteError);
  const fields: Record<string, unknown> = {};
  for (const key of MEDIA_BLOB_KEYS) if (key in answer) fields[key] = answer[key];
  const meta = MediaBlob.parse(fields);
  const data = answer.data;
  if (typeof data !== 'string') throw new TypeError('media answer without data');
  return { meta, ciphertext: base64ToBytes(data) };
}
