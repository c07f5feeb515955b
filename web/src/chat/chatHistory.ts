// The session's lines and the encrypted native store under them: merging lines into the state,
// writing and committing them, reading a conversation on first open, and reading every stored
// conversation once per account (moving the old plain cache on the way).
import { StringPool } from '../lib/stringPool';
import {
  ensureLocalStore,
  localStoreCommit,
  localStoreListConversations,
  localStoreListMessages,
  localStorePutMessage,
} from '../native/store';
import type { ChatAccount } from './chatPorts';
import type { ChatSnapshot, ConversationMessage } from './chatTypes';
import { migrateLegacyHistory } from './legacyHistoryMigration';
import { compareLines, mergeMessages } from './mergeMessages';
import { ShownCiphertexts } from './shownCiphertexts';
import { fromStoredRecord, toStoredRecord } from './storedMessages';
import { cursorFor, isCursorNewer } from './syncCursor';

export interface HistoryHost {
  getSnapshot(): ChatSnapshot;
  update(change: Partial<ChatSnapshot>): void;
  account(): ChatAccount | null;
}

const NO_LINES: readonly ConversationMessage[] = Object.freeze([]);

export class ChatHistory {
  private hydrated: Promise<void> | null = null;
  /** Conversations whose stored lines are already in the state: opening them reads nothing. */
  private readonly readConversations = new Set<string>();
  /** The ids repeated in stored lines, one instance each (see fromStoredRecord). */
  private readonly storedStrings = new StringPool();
  /** Envelope id → whether its stored line is blocked (a blocked line may still open later). */
  readonly knownEnvelopeIds = new Map<string, boolean>();
  /** The pairwise ciphertexts whose lines are stored, so that a replay of one is no new line. */
  readonly shownCiphertexts = new ShownCiphertexts();
  private storeOpen = false;

  constructor(private readonly host: HistoryHost) {}

  /** Everything of the account is forgotten; the store stays. */
  reset(): void {
    this.hydrated = null;
    this.readConversations.clear();
    this.storedStrings.clear();
    this.knownEnvelopeIds.clear();
    this.shownCiphertexts.clear();
    this.storeOpen = false;
  }

  messagesFor(conversationId: string): readonly ConversationMessage[] {
    return this.host.getSnapshot().messagesByConversation[conversationId] ?? NO_LINES;
  }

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
  async openStore(): Promise<void> {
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

  private async readStoredConversation(conversationId: string): Promise<ConversationMessage[]> {
    const records = await localStoreListMessages(conversationId);
    const lines: ConversationMessage[] = [];
    for (const record of records) {
      const line = fromStoredRecord(record, this.storedStrings);
      if (line !== null) lines.push(line);
    }
    return lines;
  }

  async loadLocalHistory(conversationId: string): Promise<number> {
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
  }

  /** Reads every stored conversation into the state, once per account; moves the old plain cache. */
  hydrate(): Promise<void> {
    this.hydrated ??= this.readAllHistory();
    return this.hydrated;
  }

  private async readAllHistory(): Promise<void> {
    const account = this.host.account();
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
    if (this.host.account() !== account) return;
    this.mergeIntoState([...lines, ...moved]);
    for (const conversationId of read) this.readConversations.add(conversationId);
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
