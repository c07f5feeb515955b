import { afterEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, rejectWith } from '../testing/fakeShell';
import { fetchRemoteBytes, openExternalLink } from './remoteFiles';

describe('remote files', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('fetches through fetch_http_bytes and decodes the bytes, whatever the status', async () => {
    const shell = installFakeShell({
      fetch_http_bytes: (args: { url: string }) =>
        args.url.endsWith('missing')
          ? { status: 404, contentType: null, dataB64: '', sizeBytes: 0 }
          : { status: 200, contentType: 'IMAGE/PNG', dataB64: 'iVBORw==', sizeBytes: 4 },
    });
    expect(await fetchRemoteBytes('https://a.example/i.png')).toEqual({
      status: 200,
      contentType: 'IMAGE/PNG',
      bytes: new Uint8Array([0x89, 0x50, 0x4e, 0x47]),
    });
    expect(await fetchRemoteBytes('https://a.example/missing')).toEqual({ status: 404, contentType: null, bytes: new Uint8Array() });
    expect(shell.calls[0]).toEqual({ cmd: 'fetch_http_bytes', args: { url: 'https://a.example/i.png' } });
  });

  it('a failed fetch fails with the command\'s text', async () => {
    installFakeShell({ fetch_http_bytes: rejectWith('response too large') });
    await expect(fetchRemoteBytes('https://a.example/big')).rejects.toBe('response too large');
  });

  it('opens only http(s) links, normalised, through open_external_url', async () => {
    const shell = installFakeShell({ open_external_url: null });
    await openExternalLink('  HTTPS://Example.COM  ');
    await expect(openExternalLink('javascript:alert(1)')).rejects.toThrow('Only http(s) links can be opened');
    await expect(openExternalLink('file:///etc/passwd')).rejects.toThrow('Only http(s) links can be opened');
    await expect(openExternalLink('not a url')).rejects.toThrow(TypeError);
    expect(shell.calls).toEqual([{ cmd: 'open_external_url', args: { url: 'https://example.com/' } }]);
  });
});
