// Opening a run of envelopes (a sync page, or live envelopes that arrived together) ahead of
// their decisions: which may open while the ones before them are still being opened or stored,
// how many at once, the turns that send their openings to the native side in envelope order, and
// the run itself, whose decisions are taken one at a time in envelope order.
import type { Envelope } from '../../contract/serverContract';
import { decodeSignalPayload } from '../../e2ee/signalPayload';
import { timedStep } from '../catchUpTiming';
import { PAGE_SLICE_MS, yieldToWindow } from '../windowTurns';
import { type Decision, passes, UNTRIED } from './decision';

/** An envelope checked and opened: either decided already, or with its line still to store. */
export type PreparedEnvelope = { decision: Decision } | { finish: () => Promise<Decision> };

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

/** What a run of envelopes asks of its owner. */
export interface OpeningRun {
  /** Checks and opens one envelope, sending its opening through `inTurn`. */
  prepare(envelope: Envelope, inTurn: OpeningTurn['inTurn']): Promise<PreparedEnvelope>;
  /** Takes what became of one envelope, in envelope order; false stops the run after it. */
  settle(envelope: Envelope, decision: Decision): boolean;
  /**
   * The groups' senders (groupSenderKey) whose lines opened: grown by the run. A set kept beyond
   * one run lets the next one open those senders' lines ahead from its first.
   */
  openedGroupSenders?: Set<string>;
}

/** An envelope of a run being opened or stored while later ones open. */
interface InFlight {
  envelope: Envelope;
  decision: Promise<Decision>;
}

/**
 * Opens and applies the envelopes in their order. Plain pairwise messages, and a group's lines of
 * a sender already opened (see opensAhead), open ahead of the decisions: up to OPEN_AHEAD
 * envelopes are in flight at once, their lines are stored in envelope order as their openings come
 * back, and the decisions are taken one at a time, in envelope order. The window gets its turn
 * (input, painting) between envelopes once a slice of work has run for a frame's share.
 */
export async function openInOrder(envelopes: readonly Envelope[], run: OpeningRun): Promise<void> {
  const openedGroupSenders = run.openedGroupSenders ?? new Set<string>();
  const inFlight: InFlight[] = [];
  // set at the first decision that stops the run
  const state = { stopped: false };
  // resolves once the envelope launched last has begun storing its line (or will not)
  let lastBegun: Promise<void> = Promise.resolve();
  const settleOldest = async (): Promise<void> => {
    const oldest = inFlight.shift();
    if (oldest === undefined) return;
    const decision = await oldest.decision;
    if (oldest.envelope.contentType === 'signal_sender_key') {
      const sender = groupSenderKey(oldest.envelope);
      if (decision.kind === 'stored') openedGroupSenders.add(sender);
      // a line of the sender that is held: its next ones wait for the ones before them again
      else if (!passes(decision)) openedGroupSenders.delete(sender);
    }
    if (!run.settle(oldest.envelope, decision)) state.stopped = true;
  };
  const launch = (envelope: Envelope, prepared: Promise<PreparedEnvelope>): void => {
    const before = lastBegun;
    let begun = (): void => undefined;
    lastBegun = new Promise((resolve) => (begun = resolve));
    const decision = (async (): Promise<Decision> => {
      let result: PreparedEnvelope;
      try {
        result = await prepared;
        await before;
      } finally {
        begun();
      }
      if ('decision' in result) return result.decision;
      // the run stopped at a line before this one: a pairwise line opened is not stored, and
      // fetched again; a group line is stored, its opening could not be answered again
      if (state.stopped && envelope.contentType !== 'signal_sender_key') return UNTRIED;
      return result.finish();
    })();
    // awaited in its turn; a failure is taken there, not reported as unhandled meanwhile
    decision.catch(() => undefined);
    inFlight.push({ envelope, decision });
  };
  // the openings are sent in envelope order, whatever each envelope awaits before its own
  const nextTurn = openingTurns();
  let sliceStart = performance.now();
  for (const envelope of envelopes) {
    if (performance.now() - sliceStart >= PAGE_SLICE_MS) {
      await timedStep('yield', yieldToWindow);
      sliceStart = performance.now();
    }
    const ahead = opensAhead(
      envelope,
      inFlight.map((one) => one.envelope),
      openedGroupSenders,
    );
    // anything else waits for every envelope before it; a plain message for room in the window
    while (!state.stopped && inFlight.length > 0 && (!ahead || inFlight.length >= OPEN_AHEAD)) await settleOldest();
    if (state.stopped) break;
    const turn = nextTurn();
    const prepared = timedStep('envelope', () => run.prepare(envelope, turn.inTurn));
    void prepared.finally(turn.passed).catch(() => undefined);
    // an envelope that does not open ahead is opened before the next one is looked at
    if (!ahead) await prepared.catch(() => undefined);
    launch(envelope, prepared);
  }
  while (!state.stopped && inFlight.length > 0) await settleOldest();
  // a run that stopped still waits for the work it started before it ends
  await Promise.allSettled(inFlight.map((one) => one.decision));
}
