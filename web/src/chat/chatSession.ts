// The signed-in chat state outside React: the snapshot and its listeners, the life cycle with
// the account and the connection, the decision of each inbound envelope (one at a time, through
// the envelope queue; live ones in batches of those that arrive together) and the identity
// change. The history is kept by `ChatHistory`, the sync cursor, the catch-up and the live
// batches by `CatchUpSync`, sending by `ChatSender`.
import { listConversations } from '../api/conversationsApi';
import { CallKeyStore } from '../calls/callKeyStore';
import type { Envelope } from '../contract/serverContract';
import { GroupCrypto } from '../e2ee/groupCrypto';
import type { IdentityChangeRecord } from '../e2ee/identityChange';
import { PairwiseSessions } from '../e2ee/pairwise';
import { SnapshotStore } from '../lib/snapshotStore';
import { describeError } from '../native/errorTexts';
import { peerIdentityAcceptChange, peerIdentityLookup } from '../native/sessions';
import { ensureLocalStore } from '../native/store';
import type { MessageSentEvent, SyncBatchEvent } from '../realtime/realtimeTypes';
import type { ArrivingMessage } from '../settings';
import { announceOnDesktop, arrivalNotice } from './arrivalNotice';
import { CatchUpSync, type Decision, log, positionOf, type PreparedEnvelope } from './catchUpSync';
import { noteStep, timedStep } from './catchUpTiming';
import { ChatHistory } from './chatHistory';
import type { ChatAccount, ChatAuthPort, ChatClient, ChatCore, ChatRealtimePort } from './chatPorts';
import type { ChatActions, ChatSnapshot, ConversationMessage, SendGroupTextInput, SendImageInput, SendTextInput } from './chatTypes';
import { EnvelopeQueue } from './envelopeQueue';
import type { GroupPort, GroupSendPort } from './groupPort';
import { HandledEnvelopes, handledKey } from './handledEnvelopes';
import { LiveArrivals } from './liveArrivals';
import { type InboundContext, type InboundOutcome, processInboundEnvelope, settleLastTry } from './inboundDecisions';
import { isUnopenedPlaceholder } from './placeholderLines';
import { sealedDigestOf } from './shownCiphertexts';
import { ChatSender } from './sending';
import { comparePositions } from './syncCursor';

export type { ChatAuthPort, ChatClient, ChatRealtimePort } from './chatPorts';
export { HOLD_LIMIT, SYNC_RETRY_MS, SYNC_WATCHDOG_MS } from './catchUpSync';
export { FIRST_PAGE_LINES } from './chatHistory';

export interface ChatSessionOptions {
  sessions?: PairwiseSessions;
  listConversations?: typeof listConversations;
  now?: () => number;
  /** What an arriving line raises on the desktop (by default the notification and attention). */
  announceArrival?: (message: ArrivingMessage) => void;
  /** Where an arriving call key is installed: the page's room-key store (by default one of its own). */
  callKeys?: CallKeyStore;
}

/**
 * While a sync page is applied, the window hears of the state at most this often (and once at
 * the end of the page): a catch-up of a thousand lines would otherwise render the whole window
 * a thousand times.
 */
export const CATCH_UP_NOTIFY_MS = 100;
/**
 * The longest a send keeps the window from hearing of its pending line while it seals the line
 * and hands it to the connection (see `holdViews`).
 */
export const SEND_VIEW_HOLD_MS = 32;
/** Profile changes are gathered this long: the contact list is read again once per gathering. */
export const PROFILE_REFRESH_MS = 250;

/** Envelopes kept per peer while an identity change waits for the user. */
export const HELD_FOR_TRUST_LIMIT = 200;

const INITIAL: ChatSnapshot = {
  messagesByConversation: {},
  syncStatus: 'idle',
  syncError: null,
  lastSyncAt: null,
  identityChange: null,
  sendError: null,
  groups: [],
  profileRefreshNonce: 0,
};

export class ChatSession extends SnapshotStore<ChatSnapshot> implements ChatActions, ChatCore {
  readonly sessions: PairwiseSessions;
  readonly sender: ChatSender;
  readonly groupCrypto: GroupCrypto;
  private groups: GroupPort | null = null;
  private groupSending: GroupSendPort | null = null;
  readonly history: ChatHistory;
  private readonly catchUp: CatchUpSync;
  private readonly queue = new EnvelopeQueue();
  private readonly arrivals: LiveArrivals;
  private readonly fetchConversations: typeof listConversations;
  readonly now: () => number;
  private readonly announceArrival: (message: ArrivingMessage) => void;
  readonly callKeys: CallKeyStore;
  private senderNames: ReadonlyMap<string, string> = new Map();

  private currentAccount: ChatAccount | null = null;
  /**
   * Envelopes of a peer whose identity key changed, kept while the change waits for the user:
   * the one that carried the new key and those that could not open without it. Trusting the
   * key opens them again, in order.
   */
  private readonly heldForTrust = new Map<string, Envelope[]>();
  private handled: HandledEnvelopes | null = null;
  /** The peer of each known direct conversation. */
  readonly directPeers = new Map<string, string>();
  private lastClient: ChatClient | null = null;
  private lastAuthenticated = false;
  private unsubscribers: (() => void)[] = [];
  private attached = false;
  /** Set while a sync page is applied: changes reach the listeners at most every CATCH_UP_NOTIFY_MS. */
  private coalescing = false;
  private notifyTimer: ReturnType<typeof setTimeout> | null = null;
  /** The newest arrival of the sync page being applied: a page raises one notice, not one per line. */
  private pageArrival: ArrivingMessage | null = null;
  /** Set while live lines are applied together: each still raises its own notice. */
  private announceEach = false;
  private profileRefreshTimer: ReturnType<typeof setTimeout> | null = null;
  /** Holds in force (see `holdViews`), and whether the state changed under them. */
  private viewHolds = 0;
  private changedUnderHold = false;

  constructor(
    readonly auth: ChatAuthPort,
    readonly realtime: ChatRealtimePort | null,
    options: ChatSessionOptions = {},
  ) {
    super(INITIAL);
    this.sessions = options.sessions ?? new PairwiseSessions();
    this.fetchConversations = options.listConversations ?? listConversations;
    this.now = options.now ?? (() => Date.now());
    this.announceArrival = options.announceArrival ?? announceOnDesktop;
    this.callKeys = options.callKeys ?? new CallKeyStore();
    this.sender = new ChatSender(this);
    this.groupCrypto = new GroupCrypto(this.sessions);
    this.history = new ChatHistory(this);
    this.catchUp = new CatchUpSync(this);
    this.arrivals = new LiveArrivals(this.queue, (batch) =>
      this.coalesced(() => this.catchUp.applyLiveBatch(batch), { announceEach: true }),
    );
  }

  // Snapshot

  update(change: Partial<ChatSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    if (this.viewHolds > 0) {
      this.changedUnderHold = true;
      return;
    }
    if (!this.coalescing) {
      this.notify();
      return;
    }
    this.notifyTimer ??= setTimeout(() => {
      this.notifyTimer = null;
      this.notify();
    }, CATCH_UP_NOTIFY_MS);
  }

  private notify(): void {
    if (this.notifyTimer !== null) clearTimeout(this.notifyTimer);
    this.notifyTimer = null;
    this.changedUnderHold = false;
    this.emit();
  }

  /**
   * The window hears of the changes so far now, also in the middle of a batch (a live batch
   * shows its stored lines before it commits them).
   */
  showChanges(): void {
    if (this.notifyTimer !== null) this.notify();
  }

  /**
   * Keeps the window from hearing of changes until the answer is called, or SEND_VIEW_HOLD_MS
   * have passed: a send's round trips to the native side are answered on the page's thread, and
   * a render and paint of the window started between them would hold each answer up.
   */
  holdViews(): () => void {
    this.viewHolds += 1;
    let held = true;
    const release = () => {
      if (!held) return;
      held = false;
      clearTimeout(timer);
      this.viewHolds -= 1;
      if (this.viewHolds > 0 || !this.changedUnderHold) return;
      this.changedUnderHold = false;
      if (!this.coalescing) this.notify();
      else
        this.notifyTimer ??= setTimeout(() => {
          this.notifyTimer = null;
          this.notify();
        }, CATCH_UP_NOTIFY_MS);
    };
    const timer = setTimeout(release, SEND_VIEW_HOLD_MS);
    return release;
  }

  private takePageArrival(): ArrivingMessage | null {
    const arrival = this.pageArrival;
    this.pageArrival = null;
    return arrival;
  }

  /**
   * Runs `work` with the listeners told of its changes in slices, and once at its end; its lines
   * raise one notice, for the newest, unless `announceEach`.
   */
  private async coalesced(work: () => Promise<void>, { announceEach = false } = {}): Promise<void> {
    if (this.coalescing) {
      await work();
      return;
    }
    this.coalescing = true;
    this.announceEach = announceEach;
    this.pageArrival = null;
    try {
      await work();
    } finally {
      this.coalescing = false;
      this.announceEach = false;
      if (this.notifyTimer !== null) this.notify();
      const arrival = this.takePageArrival();
      if (arrival !== null) this.announceArrival(arrival);
    }
  }

  account(): ChatAccount | null {
    return this.currentAccount;
  }

  localUserId(): string | null {
    return this.auth.getSnapshot().session?.userId ?? null;
  }

  client(): ChatClient | null {
    return this.realtime?.getSnapshot().client ?? null;
  }

  /** Group membership attaches itself here (null detaches it). */
  setGroupPort(port: GroupPort | null): void {
    this.groups = port;
  }

  groupPort(): GroupPort | null {
    return this.groups;
  }

  setGroupSendPort(port: GroupSendPort | null): void {
    this.groupSending = port;
  }

  groupSendPort(): GroupSendPort | null {
    return this.groupSending;
  }

  isAuthenticated(): boolean {
    return this.client()?.isAuthenticated() === true;
  }

  // Life cycle

  attach(): void {
    if (this.attached) return;
    this.attached = true;
    this.unsubscribers = [
      this.auth.subscribe(() => {
        this.followAccount();
      }),
    ];
    if (this.realtime) {
      this.unsubscribers.push(
        this.realtime.registerMessageHandlers({
          onMessageIncoming: (envelope) => {
            this.onMessageIncoming(envelope);
          },
          onMessageSent: (event) => {
            this.onMessageSent(event);
          },
          onSyncBatch: (batch) => {
            this.onSyncBatch(batch);
          },
          onProfileUpdated: () => {
            this.profileRefreshTimer ??= setTimeout(() => {
              this.profileRefreshTimer = null;
              this.update({ profileRefreshNonce: this.snapshot.profileRefreshNonce + 1 });
            }, PROFILE_REFRESH_MS);
          },
          onError: (error, code, reqId) => {
            this.onError(error, code, reqId);
          },
          onDisconnected: () => {
            this.sender.onDisconnected();
          },
        }),
        this.realtime.subscribe(() => {
          this.followConnection();
        }),
      );
    }
    this.followAccount();
  }

  /** Sign-out (or unmount): everything of this session is forgotten; the stores stay. */
  detach(): void {
    this.attached = false;
    for (const unsubscribe of this.unsubscribers) unsubscribe();
    this.unsubscribers = [];
    this.resetAccount();
    this.currentAccount = null;
    this.lastClient = null;
    this.lastAuthenticated = false;
  }

  private resetAccount(): void {
    this.sessions.forgetPeerLocal();
    this.sender.reset();
    this.groupCrypto.clearSkdmPrekeyOnce();
    this.groupCrypto.useAccount(null);
    this.catchUp.reset();
    this.history.reset();
    this.heldForTrust.clear();
    this.handled = null;
    this.directPeers.clear();
    if (this.profileRefreshTimer !== null) clearTimeout(this.profileRefreshTimer);
    this.profileRefreshTimer = null;
    this.snapshot = INITIAL;
    this.notify();
  }

  private followAccount(): void {
    const session = this.auth.getSnapshot().session;
    const next = session ? { userId: session.userId, deviceId: session.deviceId } : null;
    if (next?.userId === this.currentAccount?.userId && next?.deviceId === this.currentAccount?.deviceId) return;
    this.resetAccount();
    this.currentAccount = next;
    if (next) {
      this.catchUp.useAccount(next);
      this.handled = new HandledEnvelopes(handledKey(next.userId, next.deviceId));
      this.groupCrypto.useAccount(next.userId);
      void this.refreshGroups();
      this.lastClient = null;
      this.followConnection();
    }
  }

  private followConnection(): void {
    const client = this.client();
    const authenticated = this.isAuthenticated();
    if (client === this.lastClient && authenticated === this.lastAuthenticated) return;
    this.lastClient = client;
    this.lastAuthenticated = authenticated;
    void this.catchUp.startSync();
  }

  // Lines and their persistence (see ChatHistory)

  messagesFor = (conversationId: string): readonly ConversationMessage[] => this.history.messagesFor(conversationId);

  /** Merges lines into the state (no storing). */
  mergeIntoState(lines: readonly ConversationMessage[]): void {
    this.history.mergeIntoState(lines);
  }

  /** Replaces the conversation lists given (already merged) in the state. */
  replaceLines(changes: Record<string, ConversationMessage[]>): void {
    this.history.replaceLines(changes);
  }

  /** Writes one line to the native store; false (logged) when that failed. */
  persistMessage(line: ConversationMessage): Promise<boolean> {
    return this.history.persistMessage(line);
  }

  /** Merges the lines into the state and stores each; resolves to whether all were stored. */
  addMessages(lines: readonly ConversationMessage[]): Promise<boolean> {
    return this.history.addMessages(lines);
  }

  loadLocalHistory = (conversationId: string): Promise<number> => this.history.loadLocalHistory(conversationId);

  // Sync (see CatchUpSync)

  /** For tests and the developer panels. */
  currentCursor(): string | null {
    return this.catchUp.currentCursor();
  }

  requestCatchUpSync = (): void => {
    this.catchUp.requestCatchUpSync();
  };

  /** Puts a task of its own on the envelope queue: live envelopes that arrive later wait for it. */
  private enqueue(task: () => Promise<void>): void {
    this.arrivals.close();
    void this.queue.enqueue(task);
  }

  private onSyncBatch(batch: SyncBatchEvent): void {
    this.enqueue(() => this.coalesced(() => this.catchUp.applySyncBatch(batch)));
  }

  private onMessageIncoming(envelope: Envelope): void {
    if (envelope.contentType === 'signal_sender_key') {
      log(
        `ws group ciphertext ${envelope.id.slice(0, 8)} from ${envelope.senderId.slice(0, 8)} epoch ${String(envelope.groupEpoch)}`,
      );
    }
    this.arrivals.add(envelope);
  }

  // Deciding one envelope

  private isDuplicate(envelope: Envelope): boolean {
    return this.history.knownEnvelopeIds.get(envelope.id) === false || this.handled?.has(envelope.id) === true;
  }

  private markHandled(envelope: Envelope): void {
    this.handled?.add(envelope.id);
  }

  /** `lastTry`: the envelope was held before, and this is its last try (see settleLastTry). */
  processEnvelope = async (envelope: Envelope, lastTry = false): Promise<Decision> => {
    const prepared = await this.prepareEnvelope(envelope, lastTry);
    return 'decision' in prepared ? prepared.decision : prepared.finish();
  };

  /**
   * The first half of an envelope: every check and its opening. What the opening gave is stored
   * and shown by `finish`, which the catch-up may run while it opens the next envelope.
   */
  prepareEnvelope = async (
    envelope: Envelope,
    lastTry = false,
    inTurn?: InboundContext['inTurn'],
  ): Promise<PreparedEnvelope> => {
    const localUserId = this.localUserId();
    if (localUserId === null) {
      log('processEnvelope skipped — no localUserId');
      return { decision: { ready: false, advance: false } };
    }
    if (this.isDuplicate(envelope)) return { decision: { ready: true, advance: true } };
    const sealedDigest = sealedDigestOf(envelope);
    // the stored lines name the ciphertexts shown before this start
    if (sealedDigest !== null) await timedStep('hydrate', () => this.history.hydrate());
    const shownBy = this.history.shownCiphertexts.shownBy(sealedDigest, envelope.id);
    if (shownBy !== undefined) {
      log(`ciphertext shown already by ${shownBy.slice(0, 8)} — replayed envelope passed over`, envelope.id.slice(0, 8));
      this.markHandled(envelope);
      return { decision: { ready: true, advance: true } };
    }
    try {
      await this.history.openStore();
    } catch (reason) {
      // without the store nothing can be opened or kept: hold, without blaming the peer
      console.warn('[tessarin] local store unavailable — holding envelope', reason);
      return { decision: { ready: true, advance: false } };
    }
    const outcome = await timedStep('open', () =>
      processInboundEnvelope(envelope, {
        sessions: this.sessions,
        localUserId,
        groupCrypto: this.groupCrypto,
        groups: this.groups,
        now: this.now,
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

  /** Keeps the envelope for a second opening once the peer's new key is trusted. */
  private holdForTrust(peerUserId: string, envelope: Envelope): void {
    const held = this.heldForTrust.get(peerUserId) ?? [];
    if (held.some((one) => one.id === envelope.id)) return;
    if (held.length >= HELD_FOR_TRUST_LIMIT) held.shift();
    held.push(envelope);
    this.heldForTrust.set(peerUserId, held);
  }

  private async applyOutcome(envelope: Envelope, outcome: InboundOutcome): Promise<Decision> {
    const decision = await this.applyLines(envelope, outcome);
    const groups = this.groups;
    if (outcome.skdmProcessed === true && outcome.skdmConversationId !== undefined) {
      if (groups) void groups.afterInboundSkdm(outcome.skdmConversationId, envelope.senderId, outcome.skdmEpochAdopted === true);
      this.catchUp.retryParked();
    }
    if (outcome.groupStateRecreated !== undefined && groups) void groups.distributeForced(outcome.groupStateRecreated);
    if (outcome.groupWaiting === true && !decision.advance) decision.parked = true;
    return decision;
  }

  private async applyLines(envelope: Envelope, outcome: InboundOutcome): Promise<Decision> {
    const advance = outcome.advanceCursor !== false;
    if (outcome.identityChange) {
      this.holdForTrust(outcome.identityChange.peerUserId, envelope);
      this.update({ identityChange: outcome.identityChange });
    } else if (!outcome.message && !advance && this.heldForTrust.has(envelope.senderId)) {
      this.holdForTrust(envelope.senderId, envelope);
    }
    if (outcome.callKey) {
      this.callKeys.install(outcome.callKey.callId, outcome.callKey.roomKey, envelope.senderId);
      log(`call_key installed ${outcome.callKey.callId.slice(0, 8)}`);
    }
    const line = outcome.message;
    if (line) {
      const peer = this.directPeers.get(line.conversationId);
      if (peer !== undefined && peer !== line.peerUserId) {
        // the conversation id is the server's word, not sealed: a line there from anyone but
        // the conversation's peer is not shown
        console.warn('[tessarin] inbound line from outside the conversation dropped', envelope.id.slice(0, 8));
      } else if (isUnopenedPlaceholder(line) && outcome.showBlocked !== true) {
        log('envelope open blocked', outcome.error);
      } else {
        if (line.status === 'blocked') log('envelope open blocked', outcome.error);
        if (!(await timedStep('store', () => this.persistMessage(line)))) return { ready: true, advance: false };
        const mergeStart = performance.now();
        this.mergeIntoState([line]);
        noteStep('merge', mergeStart);
        if (line.direction === 'in') {
          const notice = arrivalNotice(line, this.snapshot.groups, this.senderNames);
          if (this.coalescing && !this.announceEach) this.pageArrival = notice;
          else this.announceArrival(notice);
        }
        return { ready: true, advance, opened: line.status === 'received' };
      }
    } else if (outcome.error !== undefined && !outcome.callKey) {
      log('open envelope failed', outcome.error);
    }
    if (advance) this.markHandled(envelope);
    return { ready: true, advance };
  }

  /** The display names the window knows, for the sender of a notification. */
  noteSenderNames = (names: ReadonlyMap<string, string>): void => {
    this.senderNames = names;
  };

  /** The display name (else user name) the window knows for the user. */
  nameOf(userId: string): string | undefined {
    return this.senderNames.get(userId);
  }

  // Realtime answers

  private onMessageSent(event: MessageSentEvent): void {
    this.sender.onMessageSent(event);
  }

  private onError(error: Error, _code?: string, reqId?: string): void {
    if (reqId !== undefined && this.sender.onError(error, reqId)) return;
    if (reqId === undefined) this.catchUp.onConnectionError(error.message);
  }

  // Identity change

  acceptIdentityChange = async (peerUserId: string): Promise<boolean> => {
    const shown = this.snapshot.identityChange;
    let pending: string | null = null;
    let trusted = '';
    try {
      await ensureLocalStore();
      const lookup = await peerIdentityLookup(peerUserId);
      pending = lookup.record?.pendingIdentityPublicB64 ?? null;
      trusted = lookup.record?.identityPublicB64 ?? '';
    } catch (reason) {
      console.warn('[tessarin] peer identity lookup failed', describeError(reason));
      return false;
    }
    if (pending === null) {
      this.update({ identityChange: null });
      return false;
    }
    if (shown?.peerUserId === peerUserId && shown.newIdentityPublicB64 !== pending) {
      // another key was presented since the dialog opened: show that one instead
      const replaced: IdentityChangeRecord = { peerUserId, storedIdentityPublicB64: trusted, newIdentityPublicB64: pending };
      this.update({ identityChange: replaced });
      return false;
    }
    try {
      await peerIdentityAcceptChange(peerUserId);
    } catch (reason) {
      console.warn('[tessarin] accepting the identity change failed', describeError(reason));
    }
    await this.sessions.resetPeerAfterIdentityAccept(peerUserId);
    this.update({ identityChange: null });
    this.openHeldForTrust(peerUserId);
    return true;
  };

  /**
   * Opens again, in the server's order, what the peer sent while its new key was not trusted:
   * the handshake that carried the key sets up the session the later lines need.
   */
  private openHeldForTrust(peerUserId: string): void {
    const held = this.heldForTrust.get(peerUserId);
    this.heldForTrust.delete(peerUserId);
    if (!held) return;
    for (const envelope of [...held].sort((a, b) => comparePositions(positionOf(a), positionOf(b)))) {
      this.enqueue(async () => {
        const decision = await this.processEnvelope(envelope);
        if (decision.ready && decision.advance && (await this.history.commitStore())) {
          this.catchUp.advanceCursorIfNewer(positionOf(envelope));
        }
      });
    }
  }

  dismissIdentityChange = (): void => {
    this.update({ identityChange: null });
  };

  // Sending (see ChatSender)

  sendText = (input: SendTextInput): Promise<boolean> => this.sender.sendText(input);
  sendImage = (input: SendImageInput): Promise<boolean> => this.sender.sendImage(input);

  sendGroupText = (input: SendGroupTextInput): Promise<boolean> =>
    this.groupSending?.sendGroupText(input) ?? Promise.resolve(false);

  clearSendError = (): void => {
    if (this.snapshot.sendError !== null) this.update({ sendError: null });
  };

  resetPeerEncryption = async (peerUserId: string): Promise<void> => {
    await this.sessions.forcePeerRekey(peerUserId);
    this.update({ sendError: 'Encryption reset for this contact. Send a new message both ways (you first, then them).' });
  };

  // Conversations known to the server

  /** Resolves to whether the server's list was read. */
  refreshGroups = async (): Promise<boolean> => {
    const account = this.currentAccount;
    if (!account) return false;
    try {
      const token = await this.auth.getAccessToken();
      if (token === null) return false;
      const conversations = await this.fetchConversations(this.auth.getSnapshot().apiBaseUrl, token);
      if (this.currentAccount !== account) return false;
      for (const conversation of conversations) {
        if (conversation.type !== 'direct') continue;
        const peer = conversation.members?.find((member) => member.userId !== account.userId);
        if (peer) this.directPeers.set(conversation.id, peer.userId);
      }
      this.update({ groups: conversations.filter((conversation) => conversation.type === 'group') });
      return true;
    } catch (reason) {
      console.warn('[tessarin] list conversations / contacts failed', reason);
      return false;
    }
  };
}
