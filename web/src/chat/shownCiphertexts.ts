// The native engine answers a pairwise ciphertext it has opened already again with the same text
// (so that a stop between opening and storing the line loses nothing). A group ciphertext opens
// only once: its sender's chain moves past it, so a second opening fails. A server that pushes
// such a ciphertext once more, as it was or under a new envelope id and client message id, must
// not make a second line of it (nor, for a group line, an undecryptable one). Each stored line
// therefore names the ciphertext it was opened from, in the same record as the line itself, and
// a ciphertext already shown is passed over. A line that was never stored (the crash case) names
// nothing, so the envelope that brings its ciphertext again is opened (a pairwise one is shown;
// a group one, whose chain has moved on, becomes an undecryptable line with its reason).
import type { Envelope } from '../contract/serverContract';
import { decodeSignalPayload } from '../e2ee/signalPayload';

/** A group ciphertext's head in base64: its magic, epoch and message counter (16 bytes). */
const GROUP_HEAD_CHARS = 24;
const GROUP_NAME = 'group:';

/**
 * What names the sealed message inside an envelope (null when it does not decode): its
 * length, its first characters (the message number) and its last 24, which hold its whole
 * 16-byte authentication tag. A group ciphertext is named with its sender and conversation
 * (whose chain and additional data open it) and its whole head. Only a ciphertext that opened
 * names a stored line, and another ciphertext with the same tag does not open, so the name
 * cannot stand for a different line.
 */
export function sealedDigestOf(envelope: Envelope): string | null {
  if (envelope.contentType === 'signal_sender_key') {
    const sealedB64 = envelope.ciphertext;
    const from = `${GROUP_NAME}${envelope.conversationId}:${envelope.senderId}:`;
    if (sealedB64.length <= GROUP_HEAD_CHARS + 24) return from + sealedB64;
    return `${from}${String(sealedB64.length)}:${sealedB64.slice(0, GROUP_HEAD_CHARS)}:${sealedB64.slice(-24)}`;
  }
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

  /**
   * The envelope whose stored line shows this ciphertext already, if any. A pairwise envelope
   * may come again under its own id and opens to the same line; a group one would not open
   * again, so its own stored line counts as well.
   */
  shownBy(digest: string | null, envelopeId: string): string | undefined {
    if (digest === null) return undefined;
    const shown = this.byDigest.get(digest);
    if (shown === undefined || (shown === envelopeId && !digest.startsWith(GROUP_NAME))) return undefined;
    return shown;
  }

  clear(): void {
    this.byDigest.clear();
  }
}
