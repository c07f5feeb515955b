// The signed-in chat state outside React: the conversations with their history in the
// encrypted native store, the envelope queue that decides inbound envelopes one at a time, the
// sync cursor and the catch-up with the server, and (through `ChatSender`) sending.
import { listConversations } from '../api/conversationsApi';
import { callKeyStore } from '../calls/callKeyStore';
import type { Envelope } from '../contract/serverContract';
import { GroupCrypto } from '../e2ee/groupCrypto';
import type { IdentityChangeRecord } from '../e2ee/identityChange';
import { PairwiseSessions } from '../e2ee/pairwise';
import { StringPool } from '../lib/stringPool';
import { SnapshotStore } from '../lib/snapshotStore';
import { describeError } from '../native/errorTexts';
import { peerIdentityAcceptChange, peerIdentityLookup } from '../native/sessions';
import {
  ensureLocalStore,
  localStoreCommit,
  localStoreListConversations,
  localStoreListMessages,
  localStorePutMessage,
} from '../native/store';
import type { RealtimeClient } from '../realtime/RealtimeClient';
import type { MessageHandlers, MessageSentEvent, SyncBatchEvent } from '../realtime/realtimeTypes';
import type { ArrivingMessage } from '../settings';
import { announceOnDesktop, arrivalNotice } from './arrivalNotice';
import type { ChatActions, ChatSnapshot, ConversationMessage, SendGroupTextInput, SendImageInput, SendTextInput } from './chatTypes';
import { EnvelopeQueue } from './envelopeQueue';
import type { GroupPort } from './groupPort';
import { GroupSender } from './groupSending';
import { HandledEnvelopes, handledKey } from './handledEnvelopes';
import { type InboundOutcome, processInboundEnvelope, settleLastTry } from './inboundDecisions';
import { sealedDigestOf, ShownCiphertexts } from './shownCiphertexts';
import { migrateLegacyHistory } from './legacyHistoryMigration';
import { compareLines, mergeMessages } from './mergeMessages';
import { ChatSender } from './sending';
import { fromStoredRecord, toStoredRecord } from './storedMessages';
import { pageMovedOn, StalledPaging } from './syncPaging';
import { noteStep, timedStep } from './catchUpTiming';
import {
  batchCursor,
  comparePositions,
  cursorFor,
  type CursorPosition,
  isCursorNewer,
  loadCursor,
  parseCursor,
  processingOrder,
  storeCursor,
} from './syncCursor';

export interface ChatAuthPort {
  getSnapshot(): {
    session: { userId: string; deviceId: string; sessionId: string; apiBaseUrl: string } | null;
    apiBaseUrl: string;
  };
  subscribe(listener: () => void): () => void;
  getAccessToken(): Promise<string | null>;
}

/** The part of the realtime client the chat uses. */
export type ChatClient = Pick<RealtimeClient, 'isAuthenticated' | 'sendMessage' | 'sendGroupMessage' | 'requestSync'>;

export interface ChatRealtimePort {
  getSnapshot(): { authenticated: boolean; client: ChatClient | null };
  subscribe(listener: () => void): () => void;
  registerMessageHandlers(handlers: MessageHandlers): () => void;
}

export interface ChatSessionOptions {
  sessions?: PairwiseSessions;
  listConversations?: typeof listConversations;
  now?: () => number;
  /** What an arriving line raises on the desktop (by default the notification and attention). */
  announceArrival?: (message: ArrivingMessage) => void;
}

export const SYNC_WATCHDOG_MS = 15_000;
export const SYNC_RETRY_MS = 1_200;
export const HOLD_LIMIT = 4;
/**
 * While a sync page is applied, the window hears of the state at most this often (and once at
 * the end of the page): a catch-up of a thousand lines would otherwise render the whole window
 * a thousand times.
 */
export const CATCH_UP_NOTIFY_MS = 100;
/** Profile changes are gathered this long: the contact list is read again once per gathering. */
export const PROFILE_REFRESH_MS = 250;

/** The longest stretch of a sync page's work before the window gets its turn (a frame is 16 ms). */
const PAGE_SLICE_MS = 8;

/** Resolves after the window has had its turn: a task of its own, after pending input and paint. */
function yieldToWindow(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
/** Envelopes kept per peer while an identity change waits for the user. */
export const HELD_FOR_TRUST_LIMIT = 200;

const HIDDEN_BLOCKED = ['undecryptable', "couldn't decrypt", 'no session'];

const NO_LINES: readonly ConversationMessage[] = Object.freeze([]);

const INITIAL: ChatSnapshot = {
  messagesByConversation: {},
  syncStatus: 'idle',
  syncError: null,
  lastSyncAt: null,
  identityChange: null,
  sendError: null,
  groups: [],
  profileRefreshNonce: 0,
  groupCryptoHealth: {},
};

interface Account {
  userId: string;
  deviceId: string;
}

interface Decision {
  ready: boolean;
  advance: boolean;
  /** A group envelope waiting for its sender's key: it holds the cursor but not the envelopes after it. */
  parked?: boolean;
}

function log(message: string, detail?: unknown): void {
  if (detail === undefined) console.info(`[tessarin] ${message}`);
  else console.info(`[tessarin] ${message}`, detail);
}

const hiddenBlocked = (line: ConversationMessage) => {
  if (line.status !== 'blocked' && line.blocked !== true) return false;
  const body = line.body.toLowerCase();
  return body.trim() === '' || HIDDEN_BLOCKED.some((word) => body.includes(word));
};

const positionOf = (envelope: Envelope): CursorPosition => {
  const ms = Date.parse(envelope.serverTs);
  return { serverTs: Number.isNaN(ms) ? 0 : ms, id: envelope.id };
};

export class ChatSession extends SnapshotStore<ChatSnapshot> implements ChatActions {
  readonly sessions: PairwiseSessions;
  readonly sender: ChatSender;
  readonly groupCrypto: GroupCrypto;
  readonly groupSender: GroupSender;
  private groups: GroupPort | null = null;
  /** Group envelopes waiting for a sender key: retried when a key arrives. */
  private readonly parkedGroupEnvelopes = new Set<string>();
  private parkedRetryWanted = false;
  private readonly queue = new EnvelopeQueue();
  private readonly fetchConversations: typeof listConversations;
  private readonly now: () => number;
  private readonly announceArrival: (message: ArrivingMessage) => void;
  private senderNames: ReadonlyMap<string, string> = new Map();

  private account: Account | null = null;
  private cursor: string | null = null;
  private cursorRepaired = false;
  private hydrated: Promise<void> | null = null;
  /** Conversations whose stored lines are already in the state: opening them reads nothing. */
  private readonly readConversations = new Set<string>();
  /** The ids repeated in stored lines, one instance each (see fromStoredRecord). */
  private readonly storedStrings = new StringPool();
  /**
   * Envelopes of a peer whose identity key changed, kept while the change waits for the user:
   * the one that carried the new key and those that could not open without it. Trusting the
   * key opens them again, in order.
   */
  private readonly heldForTrust = new Map<string, Envelope[]>();
  private handled: HandledEnvelopes | null = null;
  /** Envelope id → whether its stored line is blocked (a blocked line may still open later). */
  private readonly knownEnvelopeIds = new Map<string, boolean>();
  /** The pairwise ciphertexts whose lines are stored, so that a replay of one is no new line. */
  private readonly shownCiphertexts = new ShownCiphertexts();
  private readonly holdCounts = new Map<string, number>();
  /** The oldest envelope held for a retry: the stored cursor never moves past it. */
  private holdCeiling: CursorPosition | null = null;
  /** The peer of each known direct conversation. */
  readonly directPeers = new Map<string, string>();
  private syncInFlight = false;
  private awaitingBatch = false;
  private watchdog: ReturnType<typeof setTimeout> | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private batchRetryTimer: ReturnType<typeof setTimeout> | null = null;
  /** The cursor the last sync request asked with: a page that does not move past it stalls. */
  private askedCursor: string | null = null;
  private readonly stalledPaging = new StalledPaging((message) => {
    log(message);
  });
  private stallTimer: ReturnType<typeof setTimeout> | null = null;
  private generation = 0;
  private lastClient: ChatClient | null = null;
  private lastAuthenticated = false;
  private unsubscribers: (() => void)[] = [];
  private attached = false;
  private storeOpen = false;
  /** Set while a sync page is applied: changes reach the listeners at most every CATCH_UP_NOTIFY_MS. */
  private coalescing = false;
  private notifyTimer: ReturnType<typeof setTimeout> | null = null;
  /** The newest arrival of the sync page being applied: a page raises one notice, not one per line. */
  private pageArrival: ArrivingMessage | null = null;
  private profileRefreshTimer: ReturnType<typeof setTimeout> | null = null;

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
    this.sender = new ChatSender(this);
    this.groupCrypto = new GroupCrypto(this.sessions);
    this.groupSender = new GroupSender(this);
  }

  // Snapshot

  update(change: Partial<ChatSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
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
    this.emit();
  }

  private takePageArrival(): ArrivingMessage | null {
    const arrival = this.pageArrival;
    this.pageArrival = null;
    return arrival;
  }

  /** Runs `work` with the listeners told of its changes in slices, and once at its end. */
  private async coalesced(work: () => Promise<void>): Promise<void> {
    if (this.coalescing) {
      await work();
      return;
    }
    this.coalescing = true;
    this.pageArrival = null;
    try {
      await work();
    } finally {
      this.coalescing = false;
      if (this.notifyTimer !== null) this.notify();
      const arrival = this.takePageArrival();
      if (arrival !== null) this.announceArrival(arrival);
    }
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
    this.account = null;
    this.lastClient = null;
    this.lastAuthenticated = false;
  }

  private resetAccount(): void {
    this.sessions.forgetPeerLocal();
    this.sender.reset();
    this.groupCrypto.clearSkdmPrekeyOnce();
    this.groupCrypto.useAccount(null);
    this.parkedGroupEnvelopes.clear();
    this.parkedRetryWanted = false;
    this.generation += 1;
    this.cursor = null;
    this.cursorRepaired = false;
    this.hydrated = null;
    this.readConversations.clear();
    this.storedStrings.clear();
    this.heldForTrust.clear();
    this.handled = null;
    this.knownEnvelopeIds.clear();
    this.shownCiphertexts.clear();
    this.holdCounts.clear();
    this.holdCeiling = null;
    this.directPeers.clear();
    this.storeOpen = false;
    this.syncInFlight = false;
    this.awaitingBatch = false;
    this.stopWatchdog();
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    if (this.batchRetryTimer !== null) clearTimeout(this.batchRetryTimer);
    this.batchRetryTimer = null;
    if (this.profileRefreshTimer !== null) clearTimeout(this.profileRefreshTimer);
    this.profileRefreshTimer = null;
    if (this.stallTimer !== null) clearTimeout(this.stallTimer);
    this.stallTimer = null;
    this.stalledPaging.moved();
    this.snapshot = INITIAL;
    this.notify();
  }

  private followAccount(): void {
    const session = this.auth.getSnapshot().session;
    const next = session ? { userId: session.userId, deviceId: session.deviceId } : null;
    if (next?.userId === this.account?.userId && next?.deviceId === this.account?.deviceId) return;
    this.resetAccount();
    this.account = next;
    if (next) {
      this.cursor = loadCursor(next.userId, next.deviceId);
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
    void this.startSync();
  }

  // Lines and their persistence

  messagesFor = (conversationId: string): readonly ConversationMessage[] =>
    this.snapshot.messagesByConversation[conversationId] ?? NO_LINES;

  /** Merges lines into the state (no storing). */
  mergeIntoState(lines: readonly ConversationMessage[]): void {
    if (lines.length === 0) return;
    const byConversation = { ...this.snapshot.messagesByConversation };
    const grouped = new Map<string, ConversationMessage[]>();
    for (const line of lines) {
      const group = grouped.get(line.conversationId);
      if (group) group.push(line);
      else grouped.set(line.conversationId, [line]);
      if (line.envelopeId !== undefined) this.knownEnvelopeIds.set(line.envelopeId, line.status === 'blocked');
      this.shownCiphertexts.note(line.sealedDigest, line.envelopeId);
    }
    for (const [conversationId, incoming] of grouped) {
      byConversation[conversationId] = mergeMessages(byConversation[conversationId] ?? [], incoming);
    }
    this.update({ messagesByConversation: byConversation });
  }

  /** Replaces the conversation lists given (already merged) in the state. */
  replaceLines(changes: Record<string, ConversationMessage[]>): void {
    const byConversation = { ...this.snapshot.messagesByConversation };
    for (const [conversationId, lines] of Object.entries(changes)) byConversation[conversationId] = lines.sort(compareLines);
    this.update({ messagesByConversation: byConversation });
  }

  /**
   * Opens the native store once for this session; opening again is a no-op natively, so after
   * one success it is asked again only after a store command failed.
   */
  private async openStore(): Promise<void> {
    if (this.storeOpen) return;
    await ensureLocalStore();
    this.storeOpen = true;
  }

  /** Writes one line to the native store; false (logged) when that failed. */
  async persistMessage(line: ConversationMessage): Promise<boolean> {
    try {
      await this.openStore();
      await localStorePutMessage(toStoredRecord(line));
      return true;
    } catch (reason) {
      this.storeOpen = false;
      console.warn('[tessarin] DEK message persist failed', reason);
      return false;
    }
  }

  /**
   * Makes what the store wrote so far durable (lines, and the states the openings moved on), so
   * that the cursor never passes a line an operating-system crash could still take; false
   * (logged) when that failed, and the cursor then stays.
   */
  private async commitStore(): Promise<boolean> {
    try {
      await localStoreCommit();
      return true;
    } catch (reason) {
      this.storeOpen = false;
      console.warn('[tessarin] store commit failed — holding sync cursor', reason);
      return false;
    }
  }

  /** Merges the lines into the state and stores each; resolves to whether all were stored. */
  async addMessages(lines: readonly ConversationMessage[]): Promise<boolean> {
    if (lines.length === 0) return true;
    this.mergeIntoState(lines);
    const stored = await Promise.all(lines.map((line) => this.persistMessage(line)));
    return stored.every(Boolean);
  }

  private async readStoredConversation(conversationId: string): Promise<ConversationMessage[]> {
    const records = await localStoreListMessages(conversationId);
    const lines: ConversationMessage[] = [];
    for (const record of records) {
      const line = fromStoredRecord(record, this.storedStrings);
      if (line !== null) lines.push(line);
    }
    return lines;
  }

  loadLocalHistory = async (conversationId: string): Promise<number> => {
    // Every line stored in this session went through the state first, so a conversation read
    // once holds all its stored lines already.
    if (this.readConversations.has(conversationId)) return this.messagesFor(conversationId).length;
    let lines: ConversationMessage[] = [];
    try {
      await ensureLocalStore();
      lines = await this.readStoredConversation(conversationId);
      this.readConversations.add(conversationId);
    } catch (reason) {
      console.warn('[tessarin] loadLocalHistory DEK failed', reason);
    }
    this.mergeIntoState(lines);
    return this.messagesFor(conversationId).length;
  };

  /** Reads every stored conversation into the state, once per account; moves the old plain cache. */
  private hydrate(): Promise<void> {
    this.hydrated ??= this.readAllHistory();
    return this.hydrated;
  }

  private async readAllHistory(): Promise<void> {
    const account = this.account;
    if (!account) return;
    let conversationIds: string[] = [];
    try {
      await ensureLocalStore();
      conversationIds = await localStoreListConversations();
    } catch (reason) {
      console.warn('[tessarin] hydrate: listing stored conversations failed', reason);
    }
    const lines: ConversationMessage[] = [];
    const read = new Set<string>();
    for (const conversationId of conversationIds) {
      try {
        const stored = await this.readStoredConversation(conversationId);
        read.add(conversationId);
        for (const line of stored) {
          lines.push(line);
          read.add(line.conversationId);
        }
      } catch (reason) {
        console.warn('[tessarin] hydrate: reading a stored conversation failed', conversationId, reason);
      }
    }
    // A line still pending from an earlier run (not one sent in this run) lost its socket with
    // that run: it never got "message.sent" and never will.
    for (const [index, line] of lines.entries()) {
      if (line.direction !== 'out' || line.status !== 'pending') continue;
      if (this.messagesFor(line.conversationId).some((held) => held.id === line.id)) continue;
      const failed: ConversationMessage = { ...line, status: 'failed' };
      lines[index] = failed;
      await this.persistMessage(failed);
    }
    const storedIds = new Set(lines.map((line) => `${line.conversationId}\n${line.id}`));
    const moved = await migrateLegacyHistory(account.userId, (line) =>
      storedIds.has(`${line.conversationId}\n${line.id}`) ? Promise.resolve(true) : this.persistMessage(line),
    );
    if (this.account !== account) return;
    this.mergeIntoState([...lines, ...moved]);
    for (const conversationId of read) this.readConversations.add(conversationId);
  }

  /** The newest cursor among the inbound lines held, or null. */
  private newestInboundCursor(): string | null {
    let newest: string | null = null;
    for (const lines of Object.values(this.snapshot.messagesByConversation)) {
      for (const line of lines) {
        if (line.direction !== 'in' || line.envelopeId === undefined || line.serverTs === undefined) continue;
        const candidate = cursorFor(line.serverTs, line.envelopeId);
        if (isCursorNewer(candidate, newest)) newest = candidate;
      }
    }
    return newest;
  }

  // Cursor

  private setCursor(value: string | null): void {
    this.cursor = value;
    if (this.account) storeCursor(this.account.userId, this.account.deviceId, value);
  }

  private advanceCursorIfNewer(position: CursorPosition): void {
    if (this.holdCeiling !== null && comparePositions(position, this.holdCeiling) >= 0) return;
    const candidate = cursorFor(position.serverTs, position.id);
    if (isCursorNewer(candidate, this.cursor)) this.setCursor(candidate);
  }

  private raiseCeiling(position: CursorPosition): void {
    if (this.holdCeiling === null || comparePositions(position, this.holdCeiling) < 0) this.holdCeiling = position;
  }

  /** Called with the cursor a batch left: a ceiling it reached is lifted. */
  private settleCeiling(cursor: string | null): void {
    const reached = parseCursor(cursor);
    if (this.holdCeiling !== null && reached !== null && comparePositions(reached, this.holdCeiling) >= 0) {
      this.holdCeiling = null;
    }
  }

  /** For tests and the developer panels. */
  currentCursor(): string | null {
    return this.cursor;
  }

  // Sync

  private stopWatchdog(): void {
    if (this.watchdog !== null) clearTimeout(this.watchdog);
    this.watchdog = null;
  }

  private startWatchdog(): void {
    this.stopWatchdog();
    this.watchdog = setTimeout(() => {
      this.watchdog = null;
      if (this.syncInFlight && this.awaitingBatch) {
        this.syncInFlight = false;
        this.awaitingBatch = false;
        this.update({ syncStatus: 'error', syncError: 'Sync timed out waiting for batch' });
      }
    }, SYNC_WATCHDOG_MS);
  }

  private syncFailed(text: string): void {
    this.stopWatchdog();
    this.syncInFlight = false;
    this.awaitingBatch = false;
    this.update({ syncStatus: 'error', syncError: text });
  }

  private syncIdle(): void {
    this.stopWatchdog();
    this.syncInFlight = false;
    this.awaitingBatch = false;
    if (this.snapshot.syncStatus !== 'idle') this.update({ syncStatus: 'idle' });
    if (this.parkedRetryWanted) {
      this.parkedRetryWanted = false;
      setTimeout(() => {
        this.requestCatchUpSync();
      }, 0);
    }
  }

  private async startSync(): Promise<void> {
    const client = this.client();
    if (!this.account || !client || !client.isAuthenticated()) {
      this.generation += 1;
      this.syncInFlight = false;
      this.awaitingBatch = false;
      this.stopWatchdog();
      if (this.snapshot.syncStatus === 'syncing') this.update({ syncStatus: 'idle' });
      return;
    }
    const generation = ++this.generation;
    this.syncInFlight = true;
    this.awaitingBatch = true;
    this.update({ syncStatus: 'syncing', syncError: null });
    await this.hydrate();
    if (generation !== this.generation) return;
    if (!this.cursorRepaired) {
      this.cursorRepaired = true;
      const newest = this.newestInboundCursor();
      if (this.cursor !== null && (newest === null || isCursorNewer(this.cursor, newest))) {
        // Envelopes opened but not stored before the last exit are fetched again; the handled
        // list and the stored lines keep the others from being opened twice.
        log('repairing sync cursor for offline catch-up');
        this.setCursor(newest);
      }
    }
    if (generation !== this.generation) return;
    if (!this.isAuthenticated()) {
      this.syncIdle();
      return;
    }
    this.startWatchdog();
    if (!this.askSync(this.cursor)) this.syncFailed('WebSocket not ready for sync');
  }

  private askSync(cursor: string | null): boolean {
    this.askedCursor = cursor;
    return this.client()?.requestSync(cursor) === true;
  }

  requestCatchUpSync = (): void => {
    const client = this.client();
    if (!client?.isAuthenticated() || this.syncInFlight || this.awaitingBatch) return;
    this.syncInFlight = true;
    this.awaitingBatch = true;
    this.update({ syncStatus: 'syncing' });
    this.startWatchdog();
    if (!this.askSync(this.cursor)) this.syncIdle();
  };

  private scheduleRetry(): void {
    if (this.retryTimer !== null) return;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.requestCatchUpSync();
    }, SYNC_RETRY_MS);
  }

  private onSyncBatch(batch: SyncBatchEvent): void {
    void this.queue.enqueue(() => this.coalesced(() => this.applySyncBatch(batch)));
  }

  private async applySyncBatch({ envelopes, nextCursor, hasMore }: SyncBatchEvent): Promise<void> {
    const pageStart = performance.now();
    this.awaitingBatch = false;
    this.stopWatchdog();
    try {
      await ensureLocalStore();
    } catch (reason) {
      console.warn('[tessarin] sync: local store unavailable', reason);
    }
    const ordered = processingOrder(envelopes);
    if (ordered.length > 0) {
      const groupCount = ordered.filter((envelope) => envelope.contentType === 'signal_sender_key').length;
      log(`sync batch: ${String(ordered.length)} envelopes, ${String(groupCount)} group ciphertexts`);
    }
    const passed = new Set<string>();
    let held = false;
    let waitingRetry = false;
    let parkedAny = false;
    let sliceStart = performance.now();
    for (const envelope of ordered) {
      // The page gives the window its turn (input, painting) between envelopes once a slice of
      // work has run for a frame's share.
      if (performance.now() - sliceStart >= PAGE_SLICE_MS) {
        await timedStep('yield', yieldToWindow);
        sliceStart = performance.now();
      }
      const lastTry = (this.holdCounts.get(envelope.id) ?? 0) + 1 >= HOLD_LIMIT;
      const decision = await timedStep('envelope', () => this.processEnvelope(envelope, lastTry));
      if (!decision.ready) {
        held = true;
        break;
      }
      if (decision.advance) {
        this.holdCounts.delete(envelope.id);
        this.parkedGroupEnvelopes.delete(envelope.id);
        passed.add(envelope.id);
        continue;
      }
      if (decision.parked === true) {
        // never dropped: it keeps the cursor and is retried when a sender key arrives; the
        // envelopes after it are still opened (and skipped as handled when fetched again)
        parkedAny = true;
        this.parkedGroupEnvelopes.add(envelope.id);
        const count = (this.holdCounts.get(envelope.id) ?? 0) + 1;
        this.holdCounts.set(envelope.id, count);
        if (count < HOLD_LIMIT) waitingRetry = true;
        continue;
      }
      const count = (this.holdCounts.get(envelope.id) ?? 0) + 1;
      if (count >= HOLD_LIMIT) {
        log('sync hold exhausted — advancing past', envelope.id.slice(0, 8));
        this.holdCounts.delete(envelope.id);
        passed.add(envelope.id);
        continue;
      }
      this.holdCounts.set(envelope.id, count);
      log(`holding sync cursor for retry attempt ${String(count)}/${String(HOLD_LIMIT)}`, envelope.id.slice(0, 8));
      held = true;
      break;
    }
    const candidate = batchCursor(envelopes, passed);
    if (parkedAny && !held) {
      const firstParked = envelopes
        .filter((envelope) => !passed.has(envelope.id))
        .map(positionOf)
        .sort(comparePositions)[0];
      if (firstParked) this.raiseCeiling(firstParked);
      held = waitingRetry;
    }
    if (held) {
      const firstHeld = envelopes
        .filter((envelope) => !passed.has(envelope.id))
        .map(positionOf)
        .sort(comparePositions)[0];
      if (firstHeld) this.raiseCeiling(firstHeld);
    }
    const reached = parseCursor(candidate);
    const pastParked =
      this.parkedGroupEnvelopes.size > 0 &&
      this.holdCeiling !== null &&
      reached !== null &&
      comparePositions(reached, this.holdCeiling) >= 0;
    if (candidate !== null && !pastParked && (await timedStep('commit', () => this.commitStore()))) {
      this.setCursor(candidate);
      this.settleCeiling(candidate);
    }
    this.update({ lastSyncAt: this.now() });
    noteStep('page', pageStart);
    if (held && this.isAuthenticated()) {
      this.awaitingBatch = true;
      this.startWatchdog();
      if (this.batchRetryTimer !== null) clearTimeout(this.batchRetryTimer);
      this.batchRetryTimer = setTimeout(() => {
        this.batchRetryTimer = null;
        if (!this.isAuthenticated()) {
          this.syncIdle();
          return;
        }
        if (!this.askSync(this.cursor)) this.syncFailed('WebSocket not ready for sync retry');
      }, SYNC_RETRY_MS);
      return;
    }
    if (!held && hasMore && this.isAuthenticated()) {
      // past a waiting group envelope the next page is read from the server's cursor; the
      // stored cursor stays before the waiting envelope
      const next = parkedAny ? nextCursor : (candidate ?? nextCursor);
      if (!pageMovedOn(this.askedCursor, next)) {
        this.afterStalledPage(next);
        return;
      }
      this.stalledPaging.moved();
      this.awaitingBatch = true;
      this.startWatchdog();
      if (!this.askSync(next)) this.syncFailed('WebSocket not ready for next sync page');
      return;
    }
    if (!held) this.stalledPaging.moved();
    this.syncIdle();
  }

  /** The paging ends here; the catch-up is asked again after the back-off. */
  private afterStalledPage(cursor: string | null): void {
    const delay = this.stalledPaging.stalled(cursor);
    this.syncIdle();
    if (this.stallTimer !== null) clearTimeout(this.stallTimer);
    this.stallTimer = setTimeout(() => {
      this.stallTimer = null;
      this.requestCatchUpSync();
    }, delay);
  }

  private onMessageIncoming(envelope: Envelope): void {
    if (envelope.contentType === 'signal_sender_key') {
      log(
        `ws group ciphertext ${envelope.id.slice(0, 8)} from ${envelope.senderId.slice(0, 8)} epoch ${String(envelope.groupEpoch)}`,
      );
    }
    void this.queue.enqueue(async () => {
      const decision = await this.processEnvelope(envelope);
      if (!decision.ready) return;
      if (decision.advance) {
        if (await this.commitStore()) this.advanceCursorIfNewer(positionOf(envelope));
        return;
      }
      if (decision.parked === true) this.parkedGroupEnvelopes.add(envelope.id);
      // held: the cursor may not pass it, and a catch-up fetches it again
      this.raiseCeiling(positionOf(envelope));
      this.scheduleRetry();
    });
  }

  // Deciding one envelope

  private isDuplicate(envelope: Envelope): boolean {
    return this.knownEnvelopeIds.get(envelope.id) === false || this.handled?.has(envelope.id) === true;
  }

  private markHandled(envelope: Envelope): void {
    this.handled?.add(envelope.id);
  }

  /** `lastTry`: the envelope was held before, and this is its last try (see settleLastTry). */
  async processEnvelope(envelope: Envelope, lastTry = false): Promise<Decision> {
    const localUserId = this.localUserId();
    if (localUserId === null) {
      log('processEnvelope skipped — no localUserId');
      return { ready: false, advance: false };
    }
    if (this.isDuplicate(envelope)) return { ready: true, advance: true };
    const sealedDigest = sealedDigestOf(envelope);
    // the stored lines name the ciphertexts shown before this start
    if (sealedDigest !== null) await timedStep('hydrate', () => this.hydrate());
    const shownBy = this.shownCiphertexts.shownBy(sealedDigest, envelope.id);
    if (shownBy !== undefined) {
      log(`ciphertext shown already by ${shownBy.slice(0, 8)} — replayed envelope passed over`, envelope.id.slice(0, 8));
      this.markHandled(envelope);
      return { ready: true, advance: true };
    }
    try {
      await this.openStore();
    } catch (reason) {
      // without the store nothing can be opened or kept: hold, without blaming the peer
      console.warn('[tessarin] local store unavailable — holding envelope', reason);
      return { ready: true, advance: false };
    }
    const outcome = await timedStep('open', () => processInboundEnvelope(envelope, {
      sessions: this.sessions,
      localUserId,
      groupCrypto: this.groupCrypto,
      groups: this.groups,
      now: this.now,
      log: (message) => {
        log(message);
      },
    }));
    if (sealedDigest !== null && outcome.message?.status === 'received') outcome.message.sealedDigest = sealedDigest;
    const settled = lastTry ? settleLastTry(outcome) : outcome;
    if (settled !== outcome) log(`held envelope ${envelope.id.slice(0, 8)} still does not open — shown as undecryptable`, outcome.error);
    return this.applyOutcome(envelope, settled);
  }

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
      this.retryParked();
    }
    if (outcome.groupStateRecreated !== undefined && groups) void groups.distributeForced(outcome.groupStateRecreated);
    if (outcome.groupWaiting === true && !decision.advance) decision.parked = true;
    return decision;
  }

  /** A sender key arrived: group envelopes that waited for one are fetched and tried again. */
  private retryParked(): void {
    if (this.parkedGroupEnvelopes.size === 0) return;
    for (const id of this.parkedGroupEnvelopes) this.holdCounts.delete(id);
    setTimeout(() => {
      if (this.syncInFlight || this.awaitingBatch) this.parkedRetryWanted = true;
      else this.requestCatchUpSync();
    }, 0);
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
      callKeyStore.install(outcome.callKey.callId, outcome.callKey.roomKey, envelope.senderId);
      log(`call_key installed ${outcome.callKey.callId.slice(0, 8)}`);
    }
    const line = outcome.message;
    if (line) {
      const peer = this.directPeers.get(line.conversationId);
      if (peer !== undefined && peer !== line.peerUserId) {
        // the conversation id is the server's word, not sealed: a line there from anyone but
        // the conversation's peer is not shown
        console.warn('[tessarin] inbound line from outside the conversation dropped', envelope.id.slice(0, 8));
      } else if (hiddenBlocked(line) && outcome.showBlocked !== true) {
        log('envelope open blocked', outcome.error);
      } else {
        if (line.status === 'blocked') log('envelope open blocked', outcome.error);
        if (!(await timedStep('store', () => this.persistMessage(line)))) return { ready: true, advance: false };
        const mergeStart = performance.now();
        this.mergeIntoState([line]);
        noteStep('merge', mergeStart);
        if (line.direction === 'in') {
          const notice = arrivalNotice(line, this.snapshot.groups, this.senderNames);
          if (this.coalescing) this.pageArrival = notice;
          else this.announceArrival(notice);
        }
        return { ready: true, advance };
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
    if (reqId === undefined && this.syncInFlight) this.syncFailed(error.message);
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
      void this.queue.enqueue(async () => {
        const decision = await this.processEnvelope(envelope);
        if (decision.ready && decision.advance && (await this.commitStore())) this.advanceCursorIfNewer(positionOf(envelope));
      });
    }
  }

  dismissIdentityChange = (): void => {
    this.update({ identityChange: null });
  };

  // Sending (see ChatSender)

  sendText = (input: SendTextInput): Promise<boolean> => this.sender.sendText(input);
  sendImage = (input: SendImageInput): Promise<boolean> => this.sender.sendImage(input);

  sendGroupText = (input: SendGroupTextInput): Promise<boolean> => this.groupSender.sendGroupText(input);

  clearSendError = (): void => {
    this.update({ sendError: null });
  };

  resetPeerEncryption = async (peerUserId: string): Promise<void> => {
    await this.sessions.forcePeerRekey(peerUserId);
    this.update({ sendError: 'Encryption reset for this contact. Send a new message both ways (you first, then them).' });
  };

  // Conversations known to the server

  /** Resolves to whether the server's list was read. */
  refreshGroups = async (): Promise<boolean> => {
    const account = this.account;
    if (!account) return false;
    try {
      const token = await this.auth.getAccessToken();
      if (token === null) return false;
      const conversations = await this.fetchConversations(this.auth.getSnapshot().apiBaseUrl, token);
      if (this.account !== account) return false;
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
