// The signed-in chat state outside React: the snapshot and its listeners, the life cycle with
// the account and the connection, the order inbound work runs in (one task at a time, through the
// envelope queue; live envelopes in batches of those that arrive together) and the identity
// change. The lines and their store are kept by `ChatHistory` (handed to its users as `history`),
// what becomes of each arriving envelope by `ArrivingEnvelopes`, the sync cursor, the catch-up
// and the live batches by `CatchUpSync`, sending by `ChatSender`.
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
import { ArrivingEnvelopes } from './arrivingEnvelopes/arrivingEnvelopes';
import { CatchUpSync } from './catchUpSync';
import { ChatHistory } from './chatHistory';
import { log } from './chatLog';
import type { ChatAccount, ChatAuthPort, ChatClient, ChatCore, ChatRealtimePort } from './chatPorts';
import type { ChatSessionActions, ChatSnapshot, ConversationMessage, SendGroupTextInput, SendImageInput, SendTextInput } from './chatTypes';
import { EnvelopeQueue } from './envelopeQueue';
import type { GroupPort, GroupSendPort } from './groupPort';
import { LiveArrivals } from './liveArrivals';
import { ChatSender } from './sending';

export type { ChatAuthPort, ChatClient, ChatRealtimePort } from './chatPorts';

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

export class ChatSession extends SnapshotStore<ChatSnapshot> implements ChatSessionActions, ChatCore {
  readonly sessions: PairwiseSessions;
  readonly sender: ChatSender;
  readonly groupCrypto: GroupCrypto;
  private groups: GroupPort | null = null;
  private groupSending: GroupSendPort | null = null;
  readonly history: ChatHistory;
  readonly arriving: ArrivingEnvelopes;
  private readonly catchUp: CatchUpSync;
  private readonly queue = new EnvelopeQueue();
  private readonly arrivals: LiveArrivals;
  private readonly fetchConversations: typeof listConversations;
  readonly now: () => number;
  private readonly announceArrival: (message: ArrivingMessage) => void;
  readonly callKeys: CallKeyStore;
  private senderNames: ReadonlyMap<string, string> = new Map();

  private currentAccount: ChatAccount | null = null;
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
    this.arriving = new ArrivingEnvelopes({
      history: this.history,
      sessions: this.sessions,
      groupCrypto: this.groupCrypto,
      directPeers: this.directPeers,
      localUserId: () => this.localUserId(),
      groupPort: () => this.groups,
      now: this.now,
      identityChanged: (record) => {
        this.update({ identityChange: record });
      },
      installCallKey: (callId, roomKey, senderUserId) => {
        this.callKeys.install(callId, roomKey, senderUserId);
      },
      arrived: (line) => {
        this.noticeArrival(line);
      },
      senderKeyInstalled: () => {
        this.catchUp.retryParked();
      },
    });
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

  /** An arriving line raises its notice; while a sync page is applied, only the page's newest does. */
  private noticeArrival(line: ConversationMessage): void {
    const notice = arrivalNotice(line, this.snapshot.groups, this.senderNames);
    if (this.coalescing && !this.announceEach) this.pageArrival = notice;
    else this.announceArrival(notice);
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
    this.arriving.useAccount(null);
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
      this.arriving.useAccount(next);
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

  // Sync (see CatchUpSync)

  /** For tests and the developer panels. */
  currentCursor(): string | null {
    return this.catchUp.currentCursor();
  }

  requestCatchUpSync = (): void => {
    this.catchUp.requestCatchUpSync();
  };

  /**
   * Calls `step` once every envelope and sync page that arrived before this call has been applied,
   * and before anything that arrives after it is: work that has to keep its place among them.
   */
  inArrivalOrder(step: () => void): void {
    this.enqueue(() => {
      step();
      return Promise.resolve();
    });
  }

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
    for (const envelope of this.arriving.takeHeldForTrust(peerUserId)) {
      this.enqueue(async () => {
        const decision = await this.arriving.decide(envelope);
        await this.catchUp.applyDecided([{ envelope, decision }], { retryHeld: false });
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
