import { describe, expect, it } from 'vitest';

import { remoteImageBlobType, sendableImageType } from './imageTypes';
import { previewThumbnailType } from './previewThumbnail';

describe('image types', () => {
  it.each([
    ['image/png', 'image/png'],
    ['IMAGE/JPEG', 'image/jpeg'],
    [' image/webp ', 'image/webp'],
    ['image/gif', 'image/gif'],
    ['image/svg+xml', null],
    ['text/html', null],
    ['image/png; charset=x', null],
    ['', null],
  ])('sendable or drawable from decrypted bytes: %s → %s', (mime, expected) => {
    expect(sendableImageType(mime)).toBe(expected);
  });

  it.each([
    [null, 'image/jpeg'],
    ['image/png; charset=x', 'image/png'],
    ['IMAGE/PNG', 'image/png'],
    ['Application/Octet-Stream', 'image/jpeg'],
    ['text/html', null],
    ['TEXT/HTML', null],
    ['', null],
  ])('a fetched image with content type %s is drawn as %s', (contentType, expected) => {
    expect(remoteImageBlobType(contentType)).toBe(expected);
  });
});

describe('preview thumbnail', () => {
  const remote = (size: number, status = 200, contentType: string | null = 'image/png') => ({
    status,
    contentType,
    bytes: new Uint8Array(size),
  });
  it.each([
    ['2,097,151 bytes', remote(2_097_151), 'image/png'],
    ['2,097,152 bytes', remote(2_097_152), null],
    ['1 byte', remote(1), 'image/png'],
    ['no bytes', remote(0), null],
    ['status 299', remote(10, 299), 'image/png'],
    ['status 199', remote(10, 199), null],
    ['status 300', remote(10, 300), null],
    ['no content type', remote(10, 200, null), 'image/jpeg'],
    ['an HTML answer', remote(10, 200, 'Text/HTML'), null],
  ])('%s → %s', (_name, answer, expected) => {
    expect(previewThumbnailType(answer)).toBe(expected);
  });
});
