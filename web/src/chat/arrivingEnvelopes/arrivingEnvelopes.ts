// What happens to one arriving envelope, live or by sync: the checks before its opening (a copy
// handled before, a ciphertext shown already), its opening, and its outcome applied (its line
// stored and shown, a call key installed, a sender key's follow-ups, an identity change and the
// envelopes held for it) into a Decision. The runs of envelopes take the decisions.
import type { Envelope } from '../../contract/serverContract';
import type { GroupCrypto } from '../../e2ee/groupCrypto';
import type { IdentityChangeRecord } from '../../e2ee/identityChange';
import type { PairwiseSessions } from '../../e2ee/pairwise';
import { noteStep, timedStep } from '../catchUpTiming';
import type { ChatHistory } from '../chatHistory';
import { log } from '../chatLog';
import type { ChatAccount, ConversationMessage } from '../chatTypes';
import type { GroupPort } from '../groupPort';
import { HandledEnvelopes, handledKey } from '../handledEnvelopes';
import { isUnopenedPlaceholder } from '../placeholderLines';
import { sealedDigestOf } from '../shownCiphertexts';
import { type Decision, HELD, PARKED, PASSED_OVER, STORED, UNTRIED } from './decision';
import { HeldForTrust } from './heldForTrust';
import { type InboundContext, type InboundOutcome, settleLastTry } from './inboundOutcome';
import type { PreparedEnvelope } from './openingAhead';
import { processInboundEnvelope } from './pairwiseOpening';

/** What the handling of an arriving envelope works with, and whom it tells. */
export interface ArrivalHost {
  readonly history: ChatHistory;
  readonly sessions: PairwiseSessions;
  readonly groupCrypto: GroupCrypto;
  /** The peer of each known direct conversation. */
  readonly directPeers: ReadonlyMap<string, string>;
  localUserId(): string | null;
  groupPort(): GroupPort | null;
  now(): number;
  /** A peer presented a new identity key: the user is asked. */
  identityChanged(record: IdentityChangeRecord): void;
  installCallKey(callId: string, roomKey: string, senderUserId: string): void;
  /** An arriving line was stored and merged into the state. */
  arrived(line: ConversationMessage): void;
  /** A sender key was installed: the group envelopes waiting for one are tried again. */
  senderKeyInstalled(): void;
}

/** What a run passes: nothing more of it is kept, a line it carried included. */
function passing(outcome: InboundOutcome, stored: boolean): Decision {
  const line = outcome.message;
  if (stored && line?.status === 'received') return STORED;
  const reason = outcome.error ?? (line?.status === 'blocked' ? line.body : undefined);
  return reason === undefined ? PASSED_OVER : { kind: 'undecryptable', reason };
}

export class ArrivingEnvelopes {
  private readonly heldForTrust = new HeldForTrust();
  /** The envelope ids handled without a stored line, kept across starts. */
  private handled: HandledEnvelopes | null = null;

  constructor(private readonly host: ArrivalHost) {}

  /** Everything of the previous account is forgotten; the account's handled list is read. */
  useAccount(account: ChatAccount | null): void {
    this.heldForTrust.clear();
    this.handled = account ? new HandledEnvelopes(handledKey(account.userId, account.deviceId)) : null;
  }

  /** The envelopes the peer sent while its new key was not trusted, in the server's order; no longer kept. */
  takeHeldForTrust(peerUserId: string): Envelope[] {
    return this.heldForTrust.take(peerUserId);
  }

  /** `lastTry`: the envelope was held before, and this is its last try (see settleLastTry). */
  decide = async (envelope: Envelope, lastTry = false): Promise<Decision> => {
    const prepared = await this.prepare(envelope, lastTry);
    return 'decision' in prepared ? prepared.decision : prepared.finish();
  };

  private isDuplicate(envelope: Envelope): boolean {
    return this.host.history.knownEnvelopeIds.get(envelope.id) === false || this.handled?.has(envelope.id) === true;
  }

  private markHandled(envelope: Envelope): void {
    this.handled?.add(envelope.id);
  }

  /**
   * The first half of an envelope: every check and its opening. What the opening gave is stored
   * and shown by `finish`, which a run may call while it opens the next envelope. `inTurn` sends
   * the envelope's opening once the envelopes before it have sent theirs.
   */
  prepare = async (envelope: Envelope, lastTry = false, inTurn?: InboundContext['inTurn']): Promise<PreparedEnvelope> => {
    const localUserId = this.host.localUserId();
    if (localUserId === null) {
      log('processEnvelope skipped — no localUserId');
      return { decision: UNTRIED };
    }
    const history = this.host.history;
    if (this.isDuplicate(envelope)) return { decision: PASSED_OVER };
    const sealedDigest = sealedDigestOf(envelope);
    // the stored lines name the ciphertexts shown before this start
    if (sealedDigest !== null) await timedStep('hydrate', () => history.hydrate());
    const shownBy = history.shownCiphertexts.shownBy(sealedDigest, envelope.id);
    if (shownBy !== undefined) {
      log(`ciphertext shown already by ${shownBy.slice(0, 8)} — replayed envelope passed over`, envelope.id.slice(0, 8));
      this.markHandled(envelope);
      return { decision: PASSED_OVER };
    }
    try {
      await history.openStore();
    } catch (reason) {
      // without the store nothing can be opened or kept: hold, without blaming the peer
      console.warn('[tessarin] local store unavailable — holding envelope', reason);
      return { decision: HELD };
    }
    const outcome = await timedStep('open', () =>
      processInboundEnvelope(envelope, {
        sessions: this.host.sessions,
        localUserId,
        groupCrypto: this.host.groupCrypto,
        groups: this.host.groupPort(),
        now: () => this.host.now(),
        log: (message) => {
          log(message);
        },
        ...(inTurn ? { inTurn } : {}),
      }),
    );
    if (sealedDigest !== null && outcome.message?.status === 'received') outcome.message.sealedDigest = sealedDigest;
    const settled = lastTry ? settleLastTry(outcome) : outcome;
    if (settled !== outcome) log(`held envelope ${envelope.id.slice(0, 8)} still does not open — shown as undecryptable`, outcome.error);
    return { finish: () => this.applyOutcome(envelope, settled) };
  };

  /** Applies what the opening gave: its line, and what follows from a sender key or a new group state. */
  private async applyOutcome(envelope: Envelope, outcome: InboundOutcome): Promise<Decision> {
    const decision = await this.applyLines(envelope, outcome);
    const groups = this.host.groupPort();
    if (outcome.skdmProcessed === true && outcome.skdmConversationId !== undefined) {
      if (groups) void groups.afterInboundSkdm(outcome.skdmConversationId, envelope.senderId, outcome.skdmEpochAdopted === true);
      this.host.senderKeyInstalled();
    }
    if (outcome.groupStateRecreated !== undefined && groups) void groups.distributeForced(outcome.groupStateRecreated);
    return outcome.groupWaiting === true && decision.kind === 'held' ? PARKED : decision;
  }

  private async applyLines(envelope: Envelope, outcome: InboundOutcome): Promise<Decision> {
    const advance = outcome.advanceCursor !== false;
    if (outcome.identityChange) {
      this.heldForTrust.hold(outcome.identityChange.peerUserId, envelope);
      this.host.identityChanged(outcome.identityChange);
    } else if (!outcome.message && !advance && this.heldForTrust.waitsFor(envelope.senderId)) {
      this.heldForTrust.hold(envelope.senderId, envelope);
    }
    if (outcome.callKey) {
      this.host.installCallKey(outcome.callKey.callId, outcome.callKey.roomKey, envelope.senderId);
      log(`call_key installed ${outcome.callKey.callId.slice(0, 8)}`);
    }
    const line = outcome.message;
    if (line) {
      const peer = this.host.directPeers.get(line.conversationId);
      if (peer !== undefined && peer !== line.peerUserId) {
        // the conversation id is the server's word, not sealed: a line there from anyone but
        // the conversation's peer is not shown
        console.warn('[tessarin] inbound line from outside the conversation dropped', envelope.id.slice(0, 8));
      } else if (isUnopenedPlaceholder(line) && outcome.showBlocked !== true) {
        log('envelope open blocked', outcome.error);
      } else {
        if (line.status === 'blocked') log('envelope open blocked', outcome.error);
        if (!(await timedStep('store', () => this.host.history.persistMessage(line)))) return HELD;
        const mergeStart = performance.now();
        this.host.history.mergeIntoState([line]);
        noteStep('merge', mergeStart);
        if (line.direction === 'in') this.host.arrived(line);
        return advance ? passing(outcome, true) : HELD;
      }
    } else if (outcome.error !== undefined && !outcome.callKey) {
      log('open envelope failed', outcome.error);
    }
    if (advance) this.markHandled(envelope);
    return advance ? passing(outcome, false) : HELD;
  }
}
