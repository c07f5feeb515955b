// Opening the envelopes of a sync page ahead of their decisions: which may open while the ones
// before them are still being opened or stored, how many at once, and the turns that send their
// openings to the native side in envelope order.
import type { Envelope } from '../contract/serverContract';
import { decodeSignalPayload } from '../e2ee/signalPayload';

/**
 * How many envelopes of a sync page may be in flight at once. Each is one round trip to the
 * native side; kept well below the answers a session keeps for messages it opened.
 */
export const OPEN_AHEAD = 16;

/** A group's sender within one epoch, as the page's group envelopes name it. */
export function groupSenderKey(envelope: Envelope): string {
  return `${envelope.conversationId}|${envelope.senderId}|${String(envelope.groupEpoch ?? 0)}`;
}

/**
 * Whether `next` may be opened while the envelopes `before` it are still being opened or stored.
 * A pairwise message that is no handshake and no sender key: its opening only steps its session
 * on, and should the catch-up stop at a line before it, it is fetched again and answered from
 * the session's answers kept for messages it already opened. A group line of a sender whose
 * line of the same epoch this page has already opened (`openedGroupSenders`): the group's state,
 * its epoch and the sender's key are there, so its opening changes nothing but the sender's
 * chain; a group opening cannot be answered again, so its line is stored even should the page
 * stop before it. Never a copy of an envelope in flight.
 */
export function opensAhead(
  next: Envelope,
  before: readonly Envelope[],
  openedGroupSenders: ReadonlySet<string> = new Set(),
): boolean {
  if (before.some((one) => one.id === next.id || one.ciphertext === next.ciphertext)) return false;
  if (next.contentType === 'signal_sender_key') return openedGroupSenders.has(groupSenderKey(next));
  try {
    return decodeSignalPayload(next.ciphertext).kind === 'message';
  } catch {
    return false;
  }
}

/** Calls `send` and then, whatever it did, `after`: the command is on its way once `send` returns. */
function sendThen<T>(send: () => Promise<T>, after: () => void): Promise<T> {
  try {
    return send();
  } finally {
    after();
  }
}

/** One envelope's place in the order its page's openings are sent in. */
export interface OpeningTurn {
  inTurn: <T>(open: () => Promise<T>) => Promise<T>;
  /** The envelope sends no opening (any more): the next one may send its own. */
  passed: () => void;
}

/**
 * The turns of one page's envelopes, one taken per envelope in envelope order: whatever each
 * awaits before its opening (the store, the session's look-up), each waits for the one before.
 */
export function openingTurns(): () => OpeningTurn {
  let lastSent: Promise<void> = Promise.resolve();
  return () => {
    const before = lastSent;
    let passed = (): void => undefined;
    lastSent = new Promise((resolve) => (passed = resolve));
    return {
      inTurn: async (open) => {
        await before;
        return sendThen(open, passed);
      },
      passed,
    };
  };
}
