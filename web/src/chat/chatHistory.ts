// The session's lines and the encrypted native store under them: merging lines into the state,
// writing and committing them, reading a conversation on first open (its newest lines first), and
// reading every stored conversation once per account (moving the old plain cache on the way).
import type { PutLocalMessageRequest } from '../contract/nativeCommands';
import { StringPool } from '../lib/stringPool';
import {
  ensureLocalStore,
  localStoreCommit,
  localStoreListConversations,
  localStoreListMessages,
  localStoreListNewestMessages,
  localStorePutMessage,
} from '../native/store';
import type { ChatAccount, ChatLineReading, ChatSnapshot, ConversationMessage } from './chatTypes';
import { migrateLegacyHistory } from './legacyHistoryMigration';
import { HistoryHydration } from './historyHydration';
import { compareLines, mergeMessages } from './mergeMessages';
import { ShownCiphertexts } from './shownCiphertexts';
import { fromStoredRecord, toStoredRecord } from './storedMessages';
import { cursorFor, isCursorNewer } from './syncCursor';
import { afterNextPaint, PAGE_SLICE_MS, yieldToWindow } from './windowTurns';

export interface HistoryHost {
  getSnapshot(): ChatSnapshot;
  update(change: Partial<ChatSnapshot>): void;
  account(): ChatAccount | null;
}

const NO_LINES: readonly ConversationMessage[] = Object.freeze([]);

/** The newest stored lines of an opened conversation that reach the window before the rest. */
export const FIRST_PAGE_LINES = 100;

export class ChatHistory implements ChatLineReading {
  private hydrated: Promise<void> | null = null;
  /** The sign-in's reading of the stored history while it is under way. */
  private hydration: HistoryHydration | null = null;
  /** Conversations whose stored lines are already in the state: opening them reads nothing. */
  private readonly readConversations = new Set<string>();
  /** The ids repeated in stored lines, one instance each (see fromStoredRecord). */
  private readonly storedStrings = new StringPool();
  /** Envelope id → whether its stored line is blocked (a blocked line may still open later). */
  readonly knownEnvelopeIds = new Map<string, boolean>();
  /** The ciphertexts whose lines are stored, so that a replay of one is no new line. */
  readonly shownCiphertexts = new ShownCiphertexts();
  private storeOpen = false;
  private storeOpening: Promise<void> | null = null;

  constructor(private readonly host: HistoryHost) {}

  /** Everything of the account is forgotten; the store stays. */
  reset(): void {
    this.hydrated = null;
    this.hydration?.finish();
    this.hydration = null;
    this.readConversations.clear();
    this.storedStrings.clear();
    this.knownEnvelopeIds.clear();
    this.shownCiphertexts.clear();
    this.storeOpen = false;
  }

  messagesFor = (conversationId: string): readonly ConversationMessage[] =>
    this.host.getSnapshot().messagesByConversation[conversationId] ?? NO_LINES;

  /** Merges lines into the state (no storing). */
  mergeIntoState(lines: readonly ConversationMessage[]): void {
    if (lines.length === 0) return;
    const byConversation = { ...this.host.getSnapshot().messagesByConversation };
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
    this.host.update({ messagesByConversation: byConversation });
  }

  /** Replaces the conversation lists given (already merged) in the state. */
  replaceLines(changes: Record<string, ConversationMessage[]>): void {
    const byConversation = { ...this.host.getSnapshot().messagesByConversation };
    for (const [conversationId, lines] of Object.entries(changes)) byConversation[conversationId] = lines.sort(compareLines);
    this.host.update({ messagesByConversation: byConversation });
  }

  /**
   * Opens the native store once for this session; opening again is a no-op natively, so after
   * one success it is asked again only after a store command failed.
   */
  /** Opens the native store once; the envelopes of a page opening together share one opening. */
  openStore(): Promise<void> {
    if (this.storeOpen) return Promise.resolve();
    this.storeOpening ??= ensureLocalStore()
      .then(() => {
        this.storeOpen = true;
      })
      .finally(() => {
        this.storeOpening = null;
      });
    return this.storeOpening;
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
  async commitStore(): Promise<boolean> {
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

  /** As linesOf, for a whole history: the window gets its turn after every PAGE_SLICE_MS of work. */
  private async linesInSlices(records: readonly PutLocalMessageRequest[]): Promise<ConversationMessage[]> {
    const lines: ConversationMessage[] = [];
    let sliceStart = performance.now();
    for (const record of records) {
      const line = fromStoredRecord(record, this.storedStrings);
      if (line !== null) lines.push(line);
      if (performance.now() - sliceStart >= PAGE_SLICE_MS) {
        await yieldToWindow();
        sliceStart = performance.now();
      }
    }
    return lines;
  }

  private linesOf(records: readonly PutLocalMessageRequest[]): ConversationMessage[] {
    const lines: ConversationMessage[] = [];
    for (const record of records) {
      const line = fromStoredRecord(record, this.storedStrings);
      if (line !== null) lines.push(line);
    }
    return lines;
  }

  /**
   * The newest lines of a stored conversation into the state: only those cross the bridge, so
   * that they reach the window before its whole history does. Answers the records read and their
   * lines, and whether that was the whole conversation; null when the account changed meanwhile.
   */
  private async readNewestIntoState(
    conversationId: string,
    account: ChatAccount,
  ): Promise<{ records: PutLocalMessageRequest[]; lines: ConversationMessage[]; whole: boolean } | null> {
    const records = await localStoreListNewestMessages(conversationId, FIRST_PAGE_LINES);
    const lines = await this.failLeftoverSends(this.linesOf(records));
    if (this.host.account() !== account) return null;
    this.mergeIntoState(lines);
    return { records, lines, whole: records.length < FIRST_PAGE_LINES };
  }

  /**
   * The rest of a stored conversation into the state, after its newest lines (`shown`, their
   * records): answers those lines, or null when the account changed meanwhile. The store reads
   * every record for either answer; what the first one saves is carrying and reading thousands
   * of lines before the first paint.
   */
  private async readOlderIntoState(
    conversationId: string,
    shown: readonly PutLocalMessageRequest[],
    account: ChatAccount,
  ): Promise<ConversationMessage[] | null> {
    const shownIds = new Set(shown.map((record) => record.id));
    const records = await localStoreListMessages(conversationId);
    const lines = await this.failLeftoverSends(await this.linesInSlices(records.filter((record) => !shownIds.has(record.id))));
    if (this.host.account() !== account) return null;
    this.mergeIntoState(lines);
    return lines;
  }

  /**
   * Stored lines read back, with each line still pending from an earlier run (not one sent in
   * this run, which the state holds) stored again as failed: it lost its socket with that run,
   * never got "message.sent" and never will.
   */
  private async failLeftoverSends(lines: ConversationMessage[]): Promise<ConversationMessage[]> {
    for (const [index, line] of lines.entries()) {
      if (line.direction !== 'out' || line.status !== 'pending') continue;
      if (this.messagesFor(line.conversationId).some((held) => held.id === line.id)) continue;
      const failed: ConversationMessage = { ...line, status: 'failed' };
      lines[index] = failed;
      await this.persistMessage(failed);
    }
    return lines;
  }

  loadLocalHistory = async (conversationId: string): Promise<number> => {
    // Every line stored in this session went through the state first, so a conversation read
    // once holds all its stored lines already.
    if (this.readConversations.has(conversationId)) return this.messagesFor(conversationId).length;
    // The sign-in's reading is under way: it reads this one next, and once only.
    const account = this.host.account();
    await this.hydration?.read(conversationId);
    if (this.readConversations.has(conversationId) || this.host.account() !== account) return this.messagesFor(conversationId).length;
    if (!account) return 0;
    try {
      await this.openStore();
      const newest = await this.readNewestIntoState(conversationId, account);
      if (newest === null) return 0;
      if (!newest.whole) {
        await afterNextPaint();
        if (this.host.account() !== account || (await this.readOlderIntoState(conversationId, newest.records, account)) === null) return 0;
      }
      this.readConversations.add(conversationId);
    } catch (reason) {
      this.storeOpen = false;
      console.warn('[tessarin] loadLocalHistory DEK failed', reason);
    }
    return this.messagesFor(conversationId).length;
  };

  /** Reads every stored conversation into the state, once per account; moves the old plain cache. */
  hydrate(): Promise<void> {
    this.hydrated ??= this.readAllHistory();
    return this.hydrated;
  }

  /**
   * Each conversation reaches the state as soon as it is read, so that the one open (read
   * first) shows while the others are still being read.
   */
  private async readAllHistory(): Promise<void> {
    const account = this.host.account();
    if (!account) return;
    const hydration = new HistoryHydration();
    this.hydration = hydration;
    try {
      await this.readEveryConversation(account, hydration);
    } finally {
      hydration.finish();
      if (this.hydration === hydration) this.hydration = null;
    }
  }

  private async readEveryConversation(account: ChatAccount, hydration: HistoryHydration): Promise<void> {
    let conversationIds: string[] = [];
    try {
      await ensureLocalStore();
      conversationIds = await localStoreListConversations();
    } catch (reason) {
      console.warn('[tessarin] hydrate: listing stored conversations failed', reason);
    }
    hydration.listed(conversationIds.filter((conversationId) => !this.readConversations.has(conversationId)));
    // Lines already in the state (a conversation opened before this reading) are in the store.
    const storedIds = new Set<string>();
    for (const lines of Object.values(this.host.getSnapshot().messagesByConversation)) {
      for (const line of lines) storedIds.add(`${line.conversationId}\n${line.id}`);
    }
    // First the newest lines of every conversation (the one opened meanwhile first), then the
    // rest of the long ones.
    const longer: { conversationId: string; shown: PutLocalMessageRequest[] }[] = [];
    const read = (conversationId: string, lines: readonly ConversationMessage[]) => {
      for (const line of lines) storedIds.add(`${line.conversationId}\n${line.id}`);
      this.readConversations.add(conversationId);
      for (const line of lines) this.readConversations.add(line.conversationId);
      hydration.done(conversationId);
    };
    const failed = (conversationId: string, reason: unknown) => {
      console.warn('[tessarin] hydrate: reading a stored conversation failed', conversationId, reason);
      hydration.done(conversationId);
    };
    for (let conversationId = hydration.next(); conversationId !== undefined; conversationId = hydration.next()) {
      try {
        const newest = await this.readNewestIntoState(conversationId, account);
        if (newest === null) return;
        if (newest.whole) read(conversationId, newest.lines);
        else longer.push({ conversationId, shown: newest.records });
      } catch (reason) {
        failed(conversationId, reason);
      }
    }
    for (const { conversationId, shown } of longer) {
      try {
        const older = await this.readOlderIntoState(conversationId, shown, account);
        if (older === null) return;
        read(conversationId, [...older, ...this.linesOf(shown)]);
      } catch (reason) {
        failed(conversationId, reason);
      }
    }
    const moved = await migrateLegacyHistory(account.userId, (line) =>
      storedIds.has(`${line.conversationId}\n${line.id}`) ? Promise.resolve(true) : this.persistMessage(line),
    );
    if (this.host.account() !== account) return;
    this.mergeIntoState(moved);
  }

  /** The newest cursor among the inbound lines held, or null. */
  newestInboundCursor(): string | null {
    let newest: string | null = null;
    for (const lines of Object.values(this.host.getSnapshot().messagesByConversation)) {
      for (const line of lines) {
        if (line.direction !== 'in' || line.envelopeId === undefined || line.serverTs === undefined) continue;
        const candidate = cursorFor(line.serverTs, line.envelopeId);
        if (isCursorNewer(candidate, newest)) newest = candidate;
      }
    }
    return newest;
  }
}
