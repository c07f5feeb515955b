import { act, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { encryptFileBytes } from '../../attachments';
import { bytesToBase64 } from '../../lib/base64';
import { installDomShell, removeDomShell } from '../../testing/domShell';
import { installIntersectionStub } from '../../testing/intersectionObserverStub';
import { stubObjectUrls } from '../../testing/objectUrlStub';
import type { FakeShell } from '../../testing/fakeShell';
import type { MediaDescriptor } from '../chatTypes';
import { MessageBubble } from '../MessageBubble';

const BLOB_ID = '7d1f0a52-3b4c-4d5e-8f60-718293a4b5c6';
const CONVERSATION = '9a0b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d';
let token: string | null;

vi.mock('../../auth', () => ({
  useAuth: () => ({ apiBaseUrl: 'http://server.test', getAccessToken: () => Promise.resolve(token) }),
}));

let shell: FakeShell;
let blobs: Blob[];
let stored: Uint8Array;
const PLAIN = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);

// The whole suite runs side by side: give the fake answers time to arrive.
configure({ asyncUtilTimeout: 5_000 });

beforeEach(() => {
  token = 'tok';
  blobs = stubObjectUrls();
  shell = installDomShell({
    api_http_request: () => ({
      status: 200,
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        id: BLOB_ID,
        purpose: 'message',
        conversationId: CONVERSATION,
        mime: 'application/octet-stream',
        sizeBytes: stored.length,
        data: bytesToBase64(stored),
      }),
    }),
  });
});

afterEach(() => {
  removeDomShell();
});

async function descriptorFor(plain: Uint8Array, fields: Partial<MediaDescriptor> = {}): Promise<MediaDescriptor> {
  const encrypted = await encryptFileBytes(new Uint8Array(plain));
  stored = encrypted.ciphertext;
  return {
    blobId: BLOB_ID,
    mime: 'image/png',
    size: encrypted.ciphertext.length,
    sha256: encrypted.sha256Hex,
    fileKey: encrypted.fileKeyB64,
    fileNonce: encrypted.fileNonceB64,
    ...fields,
  };
}

const bytesOf = (blob: Blob) =>
  new Promise<Uint8Array>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => {
      resolve(new Uint8Array(reader.result as ArrayBuffer));
    };
    reader.readAsArrayBuffer(blob);
  });

const imageLine = (media: MediaDescriptor, body = '📷 Image') => ({
  id: 'm1',
  direction: 'in' as const,
  body,
  ts: 1_700_000_000_000,
  kind: 'image',
  media,
});

describe('encrypted image', () => {
  it('downloads, decrypts and shows the image as its own type; the placeholder caption is not repeated', async () => {
    const media = await descriptorFor(PLAIN, { mime: 'IMAGE/PNG' });
    const { container } = render(<MessageBubble message={imageLine(media)} />);
    expect(screen.getByText('Decrypting image…')).toBeTruthy();
    const image = await screen.findByRole('img', { name: 'Image' });
    expect(image.getAttribute('src')).toBe('blob:tessarin/1');
    expect(blobs[0]?.type).toBe('image/png');
    const [shown] = blobs;
    if (shown === undefined) throw new Error('no blob made');
    expect(await bytesOf(shown)).toEqual(PLAIN);
    expect(container.textContent).not.toContain('📷 Image');
    const request = shell.calls.find((call) => call.cmd === 'api_http_request')?.args as { req: { url: string } };
    expect(request.req.url).toBe(`http://server.test/v1/media/${BLOB_ID}`);
  });

  it.each<[string, Partial<MediaDescriptor> | ((media: MediaDescriptor) => Partial<MediaDescriptor>), RegExp, boolean]>([
    ['an SVG type', { mime: 'image/svg+xml' }, /^Couldn’t load image: unsupported image type$/, false],
    ['an HTML type', { mime: 'text/html' }, /^Couldn’t load image: unsupported image type$/, false],
    ['a key that is not text', { fileKey: 7 as unknown as string }, /^Couldn’t load image: the attachment reference is incomplete$/, false],
    ['the nonce of another file', () => ({ fileNonce: bytesToBase64(new Uint8Array(12)) }), /^Couldn’t load image: .+/, true],
  ])('refuses %s', async (_case, change, text, downloads) => {
    const media = await descriptorFor(PLAIN);
    const changed = { ...media, ...(typeof change === 'function' ? change(media) : change) };
    render(<MessageBubble message={imageLine(changed)} />);
    expect(await screen.findByText(text)).toBeTruthy();
    expect(blobs).toEqual([]);
    expect(shell.commandsCalled().includes('api_http_request')).toBe(downloads);
  });

  it('downloads nothing until the image comes on screen', async () => {
    const sight = installIntersectionStub();
    try {
      render(<MessageBubble message={imageLine(await descriptorFor(PLAIN))} />);
      await act(() => Promise.resolve());
      expect(screen.getByText('Decrypting image…')).toBeTruthy();
      expect(sight.observed()).toHaveLength(1);
      expect(shell.commandsCalled().includes('api_http_request')).toBe(false);
      act(() => {
        sight.showAll();
      });
      expect(await screen.findByRole('img', { name: 'Image' })).toBeTruthy();
      expect(shell.commandsCalled().filter((cmd) => cmd === 'api_http_request')).toHaveLength(1);
    } finally {
      sight.remove();
    }
  });

  it('says "Not signed in" without an access token', async () => {
    token = null;
    render(<MessageBubble message={imageLine(await descriptorFor(PLAIN))} />);
    expect(await screen.findByText('Couldn’t load image: Not signed in')).toBeTruthy();
  });

  it('shows a caption under the image and opens the lightbox, which Escape closes and an image click does not', async () => {
    render(<MessageBubble message={imageLine(await descriptorFor(PLAIN), 'at the lake')} />);
    fireEvent.click(await screen.findByRole('button', { name: 'View larger image' }));
    const dialog = screen.getByRole('dialog', { name: 'Image preview' });
    const large = dialog.querySelector('img');
    if (large === null) throw new Error('no image in the lightbox');
    expect(large.getAttribute('alt')).toBe('at the lake');
    fireEvent.click(large);
    expect(screen.queryByRole('dialog', { name: 'Image preview' })).not.toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Image preview' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'View larger image' }));
    fireEvent.click(screen.getByRole('dialog', { name: 'Image preview' }));
    expect(screen.queryByRole('dialog', { name: 'Image preview' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'View larger image' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog', { name: 'Image preview' })).toBeNull();
    await waitFor(() => {
      expect(screen.getByText('at the lake')).toBeTruthy();
    });
  });
});
