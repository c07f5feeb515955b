import { afterEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, offContract, rejectWith } from '../testing/fakeShell';
import { PreviewCache, type LinkPreview, unfurlCached } from './previewCache';

const preview = (url: string): LinkPreview => ({ url, title: `Title of ${url}`, description: null, imageUrl: null, siteName: null });

function countingCache() {
  const lookup = vi.fn((url: string) => Promise.resolve(preview(url)));
  return { lookup, cache: new PreviewCache(lookup) };
}

describe('preview cache', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('the 81st URL removes the first even when it was looked up again; the first is then asked again', async () => {
    const { lookup, cache } = countingCache();
    const urls = Array.from({ length: 81 }, (_, index) => `https://a.example/${String(index)}`);
    await cache.unfurl(urls[0] ?? '');
    for (const url of urls.slice(1, 40)) await cache.unfurl(url);
    await cache.unfurl(urls[0] ?? '');
    for (const url of urls.slice(40)) await cache.unfurl(url);
    expect(lookup).toHaveBeenCalledTimes(81);
    expect(cache.keys()).toHaveLength(80);
    expect(cache.keys()[0]).toBe(urls[1]);
    await cache.unfurl(urls[0] ?? '');
    expect(lookup).toHaveBeenCalledTimes(82);
    expect(cache.keys()).not.toContain(urls[1]);
  });

  it('shares one lookup between concurrent requests of one normalised URL', async () => {
    const { lookup, cache } = countingCache();
    const [first, second] = await Promise.all([cache.unfurl(' HTTPS://A.example '), cache.unfurl('https://a.example/')]);
    expect(lookup).toHaveBeenCalledExactlyOnceWith('https://a.example/');
    expect(first).toBe(second);
  });

  it('keeps a failed lookup as null and does not ask again', async () => {
    const lookup = vi.fn(() => Promise.reject(new Error('blocked destination')));
    const cache = new PreviewCache(lookup);
    expect(await cache.unfurl('https://10.0.0.1/')).toBeNull();
    expect(await cache.unfurl('https://10.0.0.1/')).toBeNull();
    expect(lookup).toHaveBeenCalledTimes(1);
  });

  it.each([['javascript:alert(1)'], ['not a url'], ['file:///etc/passwd']])('%s yields null and is not cached', async (url) => {
    const { lookup, cache } = countingCache();
    expect(await cache.unfurl(url)).toBeNull();
    expect(lookup).not.toHaveBeenCalled();
    expect(cache.keys()).toEqual([]);
  });

  it('the page-wide cache asks unfurl_url with the normalised URL and reads text fields only', async () => {
    const shell = installFakeShell({
      unfurl_url: (args: { url: string }) =>
        args.url.includes('fail')
          ? rejectWith('preview refused')
          : offContract({ url: args.url, title: 'T', description: 7, siteName: null }),
    });
    expect(await unfurlCached('https://Page.example')).toEqual({
      url: 'https://page.example/',
      title: 'T',
      description: null,
      imageUrl: null,
      siteName: null,
    });
    expect(await unfurlCached('https://page.example/fail')).toBeNull();
    expect(shell.calls).toEqual([
      { cmd: 'unfurl_url', args: { url: 'https://page.example/' } },
      { cmd: 'unfurl_url', args: { url: 'https://page.example/fail' } },
    ]);
  });
});
