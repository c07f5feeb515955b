// Images, link previews and emoji between installations of the real messenger against the real
// test server: what the sender picks is what the receiver sees (one to one and in a group of
// three), and the server only ever holds ciphertext.
import { createHash } from 'node:crypto';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { installStubBrowser, openedLinks, patternPng, type PageServer, startPreviewPage } from './media/fixtures';
import { befriend, createGroup, openGroup } from './groups/groupFlows';
import { includesAll, openChat, register, registerFriendsInChat, screenshot, sendLine, waitForBodies, waitForBuddyList } from './messenger/flows';
import type { Messenger } from './messenger/instance';
import type { Screen } from './messenger/screen';
import { alice, bob, carol } from './messenger/people';
import { Rig, useRig } from './messenger/rig';
import type { MessengerServer } from './messenger/testServer';

// The byte fetch and the link preview admit 127.0.0.1 only with this switch, which only the
// program built for tests honours.
process.env.TESSARIN_DESKTOP = process.env.TESSARIN_DESKTOP_TEST_SWITCHES ?? '';
process.env.TESSARIN_TEST_ALLOW_LOOPBACK = '1';
delete process.env.XDG_CONFIG_HOME;

const NINE_MIB = 9_437_184;

const rig = new Rig('media');
const picture = patternPng(13, 7);
let server: MessengerServer;
let page: PageServer;
let aliceApp: Messenger;
let bobApp: Messenger;
let carolApp: Messenger;
let bobBrowser: string;

/** Puts a file into the composer's file chooser, as picking one in the dialog would. */
async function attach(screen: Screen, file: { name: string; type: string; base64?: string; zeroBytes?: number }) {
  await screen.session.execute(
    `const [name, type, base64, zeroBytes] = arguments;
     const bytes = base64 !== null ? Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)) : new Uint8Array(zeroBytes);
     const transfer = new DataTransfer();
     transfer.items.add(new File([bytes], name, { type }));
     const input = document.querySelector('input[type=file]');
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    [file.name, file.type, file.base64 ?? null, file.zeroBytes ?? 0],
  );
}

async function typeDraft(screen: Screen, text: string) {
  await screen.paste('Message composer', text);
}

const composerValue = (screen: Screen) =>
  screen.session.execute<string>(`return document.querySelector('textarea[aria-label="Message composer"]').value;`);

async function waitForSent(screen: Screen, body: string, timeoutMs = 60_000) {
  await screen.waitUntil(
    `"${body}" to be sent`,
    async () => (await screen.messageLines()).some((line) => line.body === body && line.footer.includes('Sent')),
    timeoutMs,
  );
}

// In the page: the SHA-256 the stored line with this body carries in its attachment descriptor.
const STORED_DIGEST = `
const [body, done] = arguments;
(async () => {
  for (const conversationId of await window.__TESSARIN__.invoke('local_store_list_conversations', {})) {
    for (const record of await window.__TESSARIN__.invoke('local_store_list_messages', { conversationId })) {
      const line = JSON.parse(record.payload);
      if (line.body === body) return line.media?.sha256 ?? 'no descriptor';
    }
  }
  return 'not stored yet';
})().then(done, (error) => done('failed: ' + String(error)));`;

/** The digest a received image's descriptor carries, once its line is stored. */
async function storedDigest(screen: Screen, body: string): Promise<string> {
  let digest = '';
  await screen.waitUntil(`"${body}" to be stored`, async () => {
    digest = await screen.session.executeAsync<string>(STORED_DIGEST, [body]);
    return digest !== 'not stored yet';
  });
  return digest;
}

interface ShownImage {
  rgba: number[];
  src: string;
}

/** The pixels of the newest image shown in the open conversation, once it is decrypted and decoded. */
async function shownPixels(screen: Screen, selector = '[role=log] button[aria-label="View larger image"] img') {
  let shown = 'nothing yet' as ShownImage | string;
  await screen.waitUntil(`the image to be decrypted and decoded (${selector})`, async () => {
    shown = await screen.session.executeAsync<ShownImage | string>(
      `const [selector, done] = arguments;
       const all = document.querySelectorAll(selector);
       const img = all[all.length - 1];
       if (!img || !img.complete || img.naturalWidth === 0) { done('not yet'); return; }
       const canvas = document.createElement('canvas');
       canvas.width = img.naturalWidth; canvas.height = img.naturalHeight;
       const context = canvas.getContext('2d');
       context.drawImage(img, 0, 0);
       done({ rgba: Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data), src: img.src });`,
      [selector],
    );
    return typeof shown !== 'string';
  }, 30_000);
  if (typeof shown === 'string') throw new Error(shown);
  return shown;
}

useRig(
  rig,
  async () => {
    server = await rig.startServer();
    page = await startPreviewPage(patternPng(4, 4).png);
    bobBrowser = installStubBrowser(join(rig.root, 'bob'));
    [aliceApp, bobApp, carolApp] = await rig.startInstallations(
      ['media-alice', 'alice'],
      ['media-bob', 'bob'],
      ['media-carol', 'carol'],
    );
  },
  { beforeEnd: async () => page.close().catch(() => undefined) },
);

describe('images, links and emoji', { timeout: 180_000 }, () => {
  it('two friends open their conversation', async () => {
    await registerFriendsInChat(server.baseUrl, aliceApp.page, alice, bobApp.page, bob);
    await sendLine(aliceApp.page, 'pictures follow');
    await waitForBodies(bobApp.page, includesAll(['pictures follow']), 'Bob to read the first line');
  });

  it('a PNG arrives decrypted pixel for pixel, and the server holds only its ciphertext', async () => {
    await typeDraft(aliceApp.page, 'harbour pixels');
    await attach(aliceApp.page, { name: 'harbour.png', type: 'image/png', base64: picture.png.toString('base64') });
    await waitForSent(aliceApp.page, 'harbour pixels');
    await waitForBodies(bobApp.page, includesAll(['harbour pixels']), 'Bob to receive the image');
    const pixels = await shownPixels(bobApp.page);
    expect(pixels.rgba).toEqual(picture.rgba);
    expect(pixels.src).toMatch(/^blob:/);
    expect(await storedDigest(bobApp.page, 'harbour pixels')).toBe(createHash('sha256').update(picture.png).digest('hex'));

    const response = await fetch(`${server.baseUrl}/__test/media`);
    const blobs = (await response.json()) as { mime: string; data: string }[];
    expect(blobs).toHaveLength(1);
    const held = Buffer.from(blobs[0]?.data ?? '', 'base64');
    expect(held.length).toBe(picture.png.length + 16);
    expect(held.equals(picture.png.subarray(0, held.length))).toBe(false);
    expect(held.indexOf(picture.png.subarray(0, 8))).toBe(-1);
    expect(held.indexOf(Buffer.from('IDAT'))).toBe(-1);
    await screenshot(bobApp.page, 'media-image-received');
  });

  it('refuses an image one byte over 9 MiB with its text and sends one of exactly 9 MiB', async () => {
    await typeDraft(aliceApp.page, 'one byte too many');
    await attach(aliceApp.page, { name: 'big.jpg', type: 'image/jpeg', zeroBytes: NINE_MIB + 1 });
    await aliceApp.page.waitForText('Image too large (max ~9 MiB plaintext before encryption)');
    expect(await composerValue(aliceApp.page)).toBe('one byte too many');
    await typeDraft(aliceApp.page, 'exactly nine MiB');
    await attach(aliceApp.page, { name: 'big.jpg', type: 'image/jpeg', zeroBytes: NINE_MIB });
    await waitForSent(aliceApp.page, 'exactly nine MiB', 90_000);
    expect(await composerValue(aliceApp.page)).toBe('');
    await waitForBodies(bobApp.page, includesAll(['exactly nine MiB']), 'Bob to receive the 9 MiB image', 60_000);
    expect(await storedDigest(bobApp.page, 'exactly nine MiB')).toBe(createHash('sha256').update(Buffer.alloc(NINE_MIB)).digest('hex'));
  });

  it('a link to a page on 127.0.0.1 shows its preview card, and a click hands it to the browser as one argument', async () => {
    await sendLine(aliceApp.page, `notes at ${page.pageUrl}`);
    const card = await bobApp.page.waitFor('button', /Harbour notes/, 30_000);
    await bobApp.page.waitUntil('the card to show its description and thumbnail', async () =>
      bobApp.page.session.execute<boolean>(
        `const card = arguments[0];
         const img = card.querySelector('img');
         return card.innerText.includes('Tides and boats of the week') && !!img && img.src.startsWith('blob:') && img.naturalWidth === 4;`,
        [card],
      ),
    );
    await screenshot(bobApp.page, 'media-link-card');
    await bobApp.page.session.elementClick(card);
    await bobApp.page.waitUntil('the stub browser to be started', () => Promise.resolve(openedLinks(bobBrowser).length > 0), 20_000);
    expect(openedLinks(bobBrowser)).toEqual([new URL(page.pageUrl).href]);
  });

  it('the emoji picker inserts an emoji from every column, keeps its tabs on one row and its height across tabs', async () => {
    await aliceApp.page.click('button', 'Insert emoji');
    await aliceApp.page.waitFor('dialog', 'Emoji picker');
    await screenshot(aliceApp.page, 'media-emoji-picker');
    // The first row of Smileys ends with 😂, the second with 🤩: a click at the centre of each
    // button of the last column lands on that button, not on the grid's scroll bar.
    const grid = await aliceApp.page.waitFor('group', 'Smileys');
    const hits = await aliceApp.page.session.execute<{ emoji: string; hit: string }[]>(
      `const buttons = Array.from(arguments[0].querySelectorAll('button'));
       return buttons.slice(0, 16).map((button) => {
         const box = button.getBoundingClientRect();
         const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
         return { emoji: button.textContent, hit: hit?.closest('button')?.textContent ?? String(hit?.getAttribute('aria-label')) };
       });`,
      [grid],
    );
    expect(hits.map((h) => h.hit)).toEqual(hits.map((h) => h.emoji));
    expect([hits[7]?.emoji, hits[15]?.emoji]).toEqual(['😂', '🤩']);
    await aliceApp.page.click('button', '😂');
    await aliceApp.page.waitUntil('the last column’s emoji to reach the composer', async () => (await composerValue(aliceApp.page)) === '😂');

    // Every tab on one row, and the panel as high on every tab as on the first.
    const layout = () =>
      aliceApp.page.session.execute<{ tabTops: number[]; panelHeight: number }>(
        `const panel = document.querySelector('[role=dialog][aria-label="Emoji picker"]');
         const tabs = Array.from(panel.querySelectorAll('[role=tab]'));
         return { tabTops: tabs.map((tab) => Math.round(tab.getBoundingClientRect().top)), panelHeight: Math.round(panel.getBoundingClientRect().height) };`,
      );
    const first = await layout();
    expect(first.tabTops).toHaveLength(9);
    expect(new Set(first.tabTops).size).toBe(1);
    const heights: Record<string, number> = {};
    for (const label of ['Recent', 'Smileys', 'Gestures', 'Hearts', 'Animals', 'Food', 'Travel', 'Objects', 'Symbols']) {
      const [tab] = await aliceApp.page.findAll('tab', new RegExp(`${label}$`));
      if (!tab) throw new Error(`no tab ${label}`);
      await aliceApp.page.session.elementClick(tab);
      await aliceApp.page.waitFor('group', label === 'Recent' ? 'Recent emojis' : label);
      const now = await layout();
      expect(new Set(now.tabTops).size).toBe(1);
      heights[label] = now.panelHeight;
    }
    expect(new Set(Object.values(heights)).size, JSON.stringify(heights)).toBe(1);

    await aliceApp.page.click('tab', /Smileys$/);
    await aliceApp.page.click('button', '😀');
    await aliceApp.page.waitUntil('the emoji to reach the composer', async () => (await composerValue(aliceApp.page)) === '😂😀');
    await aliceApp.page.pressEnter('Message composer');
    await waitForBodies(bobApp.page, includesAll(['😂😀']), 'Bob to receive the emoji');
  });
  it('an image link is shown as the image, and a video link as its embedded player', async () => {
    const imageLink = new URL('/thumb.png', page.pageUrl).href;
    await sendLine(aliceApp.page, `look ${imageLink}`);
    await waitForBodies(bobApp.page, includesAll([`look ${imageLink}`]), 'Bob to receive the image link');
    const shown = await shownPixels(bobApp.page, '[role=log] button[aria-label="View larger image"] img[alt="Linked image"]');
    expect(shown.rgba).toEqual(patternPng(4, 4).rgba);
    expect(shown.src).toMatch(/^blob:/);

    await sendLine(aliceApp.page, 'watch https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42');
    await bobApp.page.waitUntil('the embedded player of the video', async () =>
      bobApp.page.session.execute<boolean>(`return document.querySelectorAll('[role=log] iframe').length > 0;`),
    );
    const frames = await bobApp.page.session.execute<{ src: string; title: string }[]>(
      `return Array.from(document.querySelectorAll('[role=log] iframe')).map((f) => ({ src: f.getAttribute('src'), title: f.title }));`,
    );
    expect(frames).toEqual([{ src: 'https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?rel=0', title: 'YouTube video' }]);
    await screenshot(bobApp.page, 'media-image-link-and-video');
  });
  it('after a restart without the loopback switch the recent emoji are kept and the private link has a card without preview', async () => {
    await aliceApp.stop();
    delete process.env.TESSARIN_TEST_ALLOW_LOOPBACK;
    try {
      await waitForBuddyList(await aliceApp.start());
    } finally {
      process.env.TESSARIN_TEST_ALLOW_LOOPBACK = '1';
    }
    await openChat(aliceApp.page, bob);
    await aliceApp.page.click('button', 'Insert emoji');
    await aliceApp.page.waitFor('dialog', 'Emoji picker');
    const recent = await aliceApp.page.session.execute<string[]>(
      `const grid = document.querySelector('[role=dialog][aria-label="Emoji picker"] [role=group][aria-label="Recent emojis"]');
       return grid ? Array.from(grid.querySelectorAll('button')).map((b) => b.textContent) : [];`,
    );
    expect(recent).toEqual(['😀', '😂']);
    await aliceApp.page.click('button', 'Insert emoji');
    await aliceApp.page.waitUntil('the picker to close', async () => !(await aliceApp.page.has('dialog', 'Emoji picker')));

    await sendLine(bobApp.page, `again ${page.pageUrl}`);
    await waitForBodies(aliceApp.page, includesAll([`again ${page.pageUrl}`]), 'Alice to receive the link again');
    const href = new URL(page.pageUrl).href;
    // The newest card: the older ones of this link are out of sight and load nothing yet.
    let card = { text: '', images: 0 };
    await aliceApp.page.waitUntil('the card of the private link to settle', async () => {
      card = await aliceApp.page.session.execute<{ text: string; images: number }>(
        `const cards = Array.from(document.querySelectorAll('[role=log] button[title]')).filter((b) => b.title === arguments[0]);
         const last = cards[cards.length - 1];
         return last ? { text: last.innerText, images: last.querySelectorAll('img').length } : { text: '', images: 0 };`,
        [href],
      );
      return card.text !== '' && !card.text.includes('Loading preview…');
    }, 30_000);
    expect(card.images).toBe(0);
    expect(card.text).not.toContain('Harbour notes');
    expect(card.text).not.toContain('Tides and boats of the week');
    expect(card.text.split('\n').map((line) => line.trim()).filter((line) => line !== '')).toEqual([
      '127.0.0.1',
      '127.0.0.1',
      href,
      'Open in browser',
    ]);
    await screenshot(aliceApp.page, 'media-private-link-without-preview');
  });

  it('a PNG sent into a group of three is shown decrypted pixel for pixel to both other members', async () => {
    await register(carolApp.page, server.baseUrl, carol);
    await befriend(aliceApp.page, carolApp.page, carol);
    await createGroup(aliceApp.page, 'Harbour crew', [bob, carol]);
    await aliceApp.page.waitForText('Group “Harbour crew” created');
    for (const app of [bobApp, carolApp]) await openGroup(app.page, 'Harbour crew');
    await sendLine(aliceApp.page, 'crew, a picture follows');
    for (const app of [bobApp, carolApp]) {
      await waitForBodies(app.page, includesAll(['crew, a picture follows']), `${app.name} to read the group line`, 60_000);
    }
    const crewPicture = patternPng(9, 5);
    await typeDraft(aliceApp.page, 'crew pixels');
    await attach(aliceApp.page, { name: 'crew.png', type: 'image/png', base64: crewPicture.png.toString('base64') });
    await waitForSent(aliceApp.page, 'crew pixels');
    for (const app of [bobApp, carolApp]) {
      await waitForBodies(app.page, includesAll(['crew pixels']), `${app.name} to receive the group image`, 60_000);
      const shown = await shownPixels(app.page);
      expect(shown.rgba).toEqual(crewPicture.rgba);
      expect(shown.src).toMatch(/^blob:/);
    }
    await screenshot(carolApp.page, 'media-group-image');
  });
});
