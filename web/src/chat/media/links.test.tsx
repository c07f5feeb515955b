import { act, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { bytesToBase64 } from '../../lib/base64';
import { installDomShell, removeDomShell } from '../../testing/domShell';
import { installIntersectionStub } from '../../testing/intersectionObserverStub';
import { stubObjectUrls } from '../../testing/objectUrlStub';
import { type FakeShell, rejectWith } from '../../testing/fakeShell';
import { MessageText } from '../MessageText';

let shell: FakeShell;
let blobs: Blob[];
const previews = new Map<string, Record<string, string | null>>();
const remote = new Map<string, { status: number; contentType: string | null; size: number }>();

// The whole suite runs side by side: give the fake answers time to arrive.
configure({ asyncUtilTimeout: 5_000 });

beforeEach(() => {
  blobs = stubObjectUrls();
  shell = installDomShell({
    open_external_url: null,
    unfurl_url: ({ url }: { url: string }) => previews.get(url) ?? rejectWith('request failed: refused'),
    fetch_http_bytes: ({ url }: { url: string }) => {
      const answer = remote.get(url);
      if (answer === undefined) return rejectWith('request failed: not found');
      return { status: answer.status, contentType: answer.contentType, dataB64: bytesToBase64(new Uint8Array(answer.size)) };
    },
  });
});

afterEach(() => {
  removeDomShell();
});

const opened = () => shell.calls.filter((call) => call.cmd === 'open_external_url').map((call) => (call.args as { url: string }).url);

describe('linked text', () => {
  it.each([
    ['see https://example.com.', [['https://example.com', 'https://example.com/']]],
    ['https://A.com/x https://a.com/xy', [['https://A.com/x', 'https://a.com/x'], ['https://a.com/xy', 'https://a.com/xy']]],
    ['at https://BÜCHER.example/straße, then', [['https://BÜCHER.example/straße', 'https://xn--bcher-kva.example/stra%C3%9Fe']]],
    ['(https://en.wikipedia.org/wiki/Foo_(bar)).', [['https://en.wikipedia.org/wiki/Foo_(bar)', 'https://en.wikipedia.org/wiki/Foo_(bar)']]],
  ])('%s links the written addresses and opens the normalised ones', async (text, expected) => {
    const { container } = render(<MessageText text={text} />);
    const body = container.querySelector('[dir=auto]');
    expect(body?.textContent).toBe(text);
    const buttons = Array.from(body?.querySelectorAll('button') ?? []);
    expect(buttons.map((button) => button.textContent)).toEqual(expected.map(([raw]) => raw));
    for (const button of buttons) fireEvent.click(button);
    await waitFor(() => {
      expect(opened()).toEqual(expected.map(([, url]) => url));
    });
  });

  it('a peer text around a link is text, never markup', () => {
    const { container } = render(<MessageText text={'<b>bold</b> https://markup.example/ <img src=x>'} />);
    expect(container.querySelector('[dir=auto] b, [dir=auto] img, a, script')).toBeNull();
    expect(container.querySelector('[dir=auto]')?.textContent).toBe('<b>bold</b> https://markup.example/ <img src=x>');
  });

  it('text without addresses stays one text and a short emoji run is large', () => {
    const { container } = render(<MessageText text="😀🎉👍" />);
    expect(container.querySelector('button')).toBeNull();
    expect(container.querySelector<HTMLElement>('[dir=auto]')?.style.fontSize).toBe('1.75rem');
  });
});

describe('link cards', () => {
  it('a site shows its preview with a thumbnail, and the card opens the site', async () => {
    previews.set('https://site.example/page', {
      url: 'https://site.example/page',
      title: 'A page',
      description: 'What it is about',
      imageUrl: 'https://site.example/thumb.png',
      siteName: 'Site',
    });
    remote.set('https://site.example/thumb.png', { status: 200, contentType: 'Image/PNG; charset=binary', size: 10 });
    render(<MessageText text="look https://site.example/page" />);
    const card = await screen.findByRole('button', { name: /A page/ });
    await waitFor(() => {
      expect(card.querySelector('img')?.getAttribute('src')).toMatch(/^blob:/);
    });
    expect(blobs[0]?.type).toBe('image/png');
    expect(card.textContent).toContain('What it is about');
    expect(card.textContent).toContain('Open in browser');
    fireEvent.click(card);
    await waitFor(() => {
      expect(opened()).toEqual(['https://site.example/page']);
    });
  });

  it.each([
    [0, 200, 'image/jpeg', false],
    [10, 404, 'image/jpeg', false],
    [10, 200, 'text/html', false],
    [10, 200, null, true],
  ])('a thumbnail of %i bytes, status %i, type %s is shown: %s', async (size, status, contentType, shown) => {
    const page = `https://thumbs.example/${String(size)}-${String(status)}-${String(contentType)}`;
    previews.set(page, { url: page, title: 'Thumb', description: null, imageUrl: `${page}.img`, siteName: null });
    remote.set(`${page}.img`, { status, contentType, size });
    render(<MessageText text={page} />);
    const card = await screen.findByRole('button', { name: /Thumb/ });
    await waitFor(() => {
      expect(card.textContent).not.toContain('Loading preview…');
    });
    expect(card.querySelector('img') !== null).toBe(shown);
  });

  it('a refused preview shows the host, the address and "Open in browser"', async () => {
    render(<MessageText text="https://www.refused.example/x" />);
    const card = await screen.findByRole('button', { name: /Open in browser/ });
    await waitFor(() => {
      expect(card.textContent).toBe('refused.examplerefused.examplehttps://www.refused.example/xOpen in browser');
    });
  });

  it('an image address is fetched and shown as an image; what is not an image falls back to its card', async () => {
    remote.set('https://img.example/cat.PNG', { status: 200, contentType: 'IMAGE/PNG', size: 4 });
    remote.set('https://img.example/page.png', { status: 200, contentType: 'text/html; charset=utf-8', size: 4 });
    render(<MessageText text="https://img.example/cat.PNG and https://img.example/page.png" />);
    const image = await screen.findByRole('img', { name: 'Linked image' });
    expect(image.getAttribute('src')).toMatch(/^blob:/);
    expect(blobs.map((blob) => blob.type)).toEqual(['image/png']);
    expect(await screen.findByRole('button', { name: /Image \(open in browser\)/ })).toBeTruthy();
  });

  it('a YouTube address gives the privacy-enhanced player with its title', async () => {
    previews.set('https://www.youtube.com/watch?v=dQw4w9WgXcQ', { url: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ', title: 'A song', description: null, imageUrl: null, siteName: null });
    const { container } = render(<MessageText text="https://youtu.be/dQw4w9WgXcQ" />);
    const frame = container.querySelector('iframe');
    expect(frame?.getAttribute('src')).toBe('https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?rel=0');
    expect(frame?.getAttribute('loading')).toBe('lazy');
    expect(frame?.getAttribute('referrerpolicy')).toBe('strict-origin-when-cross-origin');
    await waitFor(() => {
      expect(frame?.getAttribute('title')).toBe('YouTube: A song');
    });
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await waitFor(() => {
      expect(opened()).toEqual(['https://www.youtube.com/watch?v=dQw4w9WgXcQ']);
    });
  });

  it('a link-preview message shows its card, and its text only when it is not the address', async () => {
    const link = { url: 'https://preview.example/', title: 'Given title' };
    const { container, rerender } = render(<MessageText text="https://preview.example/" link={link} />);
    expect(container.querySelector('[dir=auto]')).toBeNull();
    expect(await screen.findByRole('button', { name: /Given title/ })).toBeTruthy();
    rerender(<MessageText text="read this" link={link} />);
    expect(container.querySelector('[dir=auto]')?.textContent).toBe('read this');
    await act(() => Promise.resolve());
  });

  it('a card, a linked image and a video fetch nothing until they come on screen', async () => {
    const sight = installIntersectionStub();
    try {
      previews.set('https://late.example/page', { url: 'https://late.example/page', title: 'Late page', description: null, imageUrl: null, siteName: null });
      remote.set('https://late.example/cat.png', { status: 200, contentType: 'image/png', size: 4 });
      render(<MessageText text="https://late.example/page https://late.example/cat.png https://youtu.be/LateVideo01" />);
      await act(() => Promise.resolve());
      expect(sight.observed()).toHaveLength(3);
      expect(shell.commandsCalled().filter((cmd) => cmd === 'unfurl_url' || cmd === 'fetch_http_bytes')).toEqual([]);
      act(() => {
        sight.showAll();
      });
      expect(await screen.findByRole('img', { name: 'Linked image' })).toBeTruthy();
      expect(await screen.findByRole('button', { name: /Late page/ })).toBeTruthy();
      const looked = () => shell.calls.filter((call) => call.cmd === 'unfurl_url').map((call) => (call.args as { url: string }).url);
      await waitFor(() => {
        expect(looked().sort()).toEqual(['https://late.example/page', 'https://www.youtube.com/watch?v=LateVideo01']);
      });
      expect(sight.observed()).toEqual([]);
    } finally {
      sight.remove();
    }
  });
});
