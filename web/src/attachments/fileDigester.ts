// The SHA-256 of a file's plaintext, taken while the page encrypts the same bytes. This web view
// runs one global's WebCrypto operations one after another, so the digest goes to the WebCrypto
// of another global: an empty frame of the page's own origin, hidden, on the same thread, handed
// the page's bytes as they are (nothing copied, no messages). The frame is added on first use and
// removed after a quiet minute. Where no such frame can be had, or its digest fails, the page
// computes the digest itself.

/** Removes the frame this long after its last digest. */
export const DIGEST_FRAME_IDLE_MS = 60_000;

/** Marks the digest frame in the document. */
export const DIGEST_FRAME_ATTRIBUTE = 'data-file-digest';

export interface FileDigester {
  /** The SHA-256 of `bytes`; fails only when the page's own WebCrypto fails. */
  sha256(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array<ArrayBuffer>>;
  /** Removes the frame; a later digest adds another. */
  close(): void;
}

const inPage = async (bytes: Uint8Array<ArrayBuffer>) => new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));

const pageDocument = (): Document | undefined => (typeof document === 'undefined' ? undefined : document);

/** `doc`: the document the frame goes into; none (as in Node) leaves the digest to the page. */
export function createFileDigester(doc: Document | undefined = pageDocument()): FileDigester {
  let frame: HTMLIFrameElement | null = null;
  let broken = doc === undefined;
  let pending = 0;
  let closing = false;
  let idle: ReturnType<typeof setTimeout> | null = null;

  const remove = () => {
    if (idle !== null) clearTimeout(idle);
    idle = null;
    frame?.remove();
    frame = null;
    closing = false;
  };
  const frameCrypto = (): SubtleCrypto | null => {
    if (broken || doc === undefined) return null;
    if (frame === null) {
      const made = doc.createElement('iframe');
      made.hidden = true;
      made.tabIndex = -1;
      made.setAttribute('aria-hidden', 'true');
      made.setAttribute(DIGEST_FRAME_ATTRIBUTE, '');
      doc.body.appendChild(made);
      frame = made;
    }
    const inner = frame.contentWindow as { crypto?: { subtle?: SubtleCrypto } } | null;
    const subtle = inner?.crypto?.subtle;
    if (subtle !== undefined) return subtle;
    broken = true;
    remove();
    return null;
  };

  return {
    async sha256(bytes) {
      const subtle = frameCrypto();
      if (subtle === null) return inPage(bytes);
      if (idle !== null) clearTimeout(idle);
      idle = null;
      pending += 1;
      try {
        return new Uint8Array(await subtle.digest('SHA-256', bytes));
      } catch {
        // A frame that failed once is not trusted again.
        broken = true;
        return await inPage(bytes);
      } finally {
        pending -= 1;
        // A frame is removed only with no digest in it: its removal would end that digest.
        if (pending === 0) {
          if (broken || closing) remove();
          else idle = setTimeout(remove, DIGEST_FRAME_IDLE_MS);
        }
      }
    },
    close() {
      if (pending === 0) remove();
      else closing = true;
    },
  };
}
