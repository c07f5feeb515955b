// The native engine answers a pairwise ciphertext it has opened already again with the same text
// (so that a stop between opening and storing the line loses nothing). A server that pushes such
// a ciphertext once more, as it was or under a new envelope id and client message id, must not
// make a second line of it. Each stored line therefore names the ciphertext it was opened from,
// in the same record as the line itself, and a ciphertext already shown under another envelope
// is passed over. A line that was never stored (the crash case) names nothing, so the envelope
// that brings its ciphertext again is opened and shown.
import type { Envelope } from '../contract/serverContract';
import { decodeSignalPayload } from '../e2ee/signalPayload';

/**
 * What names the sealed message inside a pairwise envelope (null for any other envelope): its
 * length, its first characters (the message number) and its last 24, which hold its whole
 * 16-byte authentication tag. Only a ciphertext that opened names a stored line, and another
 * ciphertext with the same tag does not open, so the name cannot stand for a different line.
 */
export function sealedDigestOf(envelope: Envelope): string | null {
  if (envelope.contentType !== 'signal') return null;
  let sealedB64: string;
  try {
    sealedB64 = decodeSignalPayload(envelope.ciphertext).sealedB64;
  } catch {
    return null;
  }
  if (sealedB64.length <= 32) return sealedB64;
  return `${String(sealedB64.length)}:${sealedB64.slice(0, 8)}:${sealedB64.slice(-24)}`;
}

/** Name of a shown ciphertext → the envelope whose line shows it. */
export class ShownCiphertexts {
  private readonly byDigest = new Map<string, string>();

  note(digest: string | undefined, envelopeId: string | undefined): void {
    if (digest !== undefined && envelopeId !== undefined) this.byDigest.set(digest, envelopeId);
  }

  /** The other envelope whose line shows this ciphertext already, if any. */
  shownBy(digest: string | null, envelopeId: string): string | undefined {
    if (digest === null) return undefined;
    const shown = this.byDigest.get(digest);
    return shown !== undefined && shown !== envelopeId ? shown : undefined;
  }

  clear(): void {
    this.byDigest.clear();
  }
}
