// What became of one arriving envelope, and the one reading of it: every run of envelopes (a sync
// page, live envelopes, envelopes opened again once their sender's key was trusted) hands each
// decision to `applyDecision` with its own policy for each kind.
import type { Envelope } from '../../contract/serverContract';

export type Decision =
  /** Its line opened, and is stored and shown: the cursor may pass it. */
  | { kind: 'stored' }
  /** Nothing of it is to be kept (handled before, a replay, a key it carried): the cursor may pass it. */
  | { kind: 'passedOver' }
  /** No retry will open it: its undecryptable line is shown or left out, and the cursor may pass it. */
  | { kind: 'undecryptable'; reason: string }
  /** A later try may open it: the cursor stays before it, and it is fetched again. */
  | { kind: 'held' }
  /** A group envelope waiting for its sender's key: it holds the cursor, but not the envelopes after it. */
  | { kind: 'parked' }
  /** Not tried (nobody is signed in, or its run stopped before it): fetched again, and no try counted. */
  | { kind: 'untried' };

export const STORED: Decision = { kind: 'stored' };
export const PASSED_OVER: Decision = { kind: 'passedOver' };
export const HELD: Decision = { kind: 'held' };
export const PARKED: Decision = { kind: 'parked' };
export const UNTRIED: Decision = { kind: 'untried' };

/** Whether the cursor may pass the envelope. */
export function passes(decision: Decision): boolean {
  return decision.kind === 'stored' || decision.kind === 'passedOver' || decision.kind === 'undecryptable';
}

/** What a run does with its envelopes' decisions; each answers whether the run goes on after the envelope. */
export interface DecisionPolicy {
  /** The cursor may pass the envelope (stored, passed over or undecryptable). */
  passed(envelope: Envelope): boolean;
  held(envelope: Envelope): boolean;
  parked(envelope: Envelope): boolean;
  untried(envelope: Envelope): boolean;
}

/** Applies one envelope's decision through the run's policy; false stops the run after it. */
export function applyDecision(envelope: Envelope, decision: Decision, policy: DecisionPolicy): boolean {
  switch (decision.kind) {
    case 'stored':
    case 'passedOver':
    case 'undecryptable':
      return policy.passed(envelope);
    case 'held':
      return policy.held(envelope);
    case 'parked':
      return policy.parked(envelope);
    case 'untried':
      return policy.untried(envelope);
  }
}
