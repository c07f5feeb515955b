// The front end's group layer above the native sender keys: it loads or creates a group's local
// state (never replacing one that exists but does not open), hands the own sender key to members
// through their pairwise sessions, installs the keys members send, seals and opens group
// payloads, and rates a group's end-to-end health. Key material stays native; this object keeps
// which members a distribution has reached and the users already sent a key in this page run.
import { debugLog } from '../debug/debugLog';
import { boundedEach } from '../lib/boundedEach';
import { describeError, readNativeError } from '../native/errorTexts';
import {
  groupAcceptMember,
  groupCreateSkdmForTargets,
  groupDecrypt,
  groupEncrypt,
  groupGetState,
  groupInit,
  groupListLocalIds,
  groupListSkdmTargets,
  groupProcessSkdmSealed,
  groupResetEpoch,
  groupSealSkdm,
  groupSoftAcceptMembers,
  groupWipeLocal,
} from '../native/groups';
import { ensureLocalStore } from '../native/store';
import { committedAfter, writeTicket } from '../native/storeCommits';
import type { GroupStateDto } from '../contract/nativeCommands';
import { DistributionLedger } from './groupLedger';
import { KeyGate } from './keyGate';
import type { LinkInfo, MediaDescriptor } from './lineTypes';
import type { PairwiseSessions } from './pairwise';
import { imagePayload, parsePlaintextPayload, textPayload } from './plaintextPayload';
import { IMAGE_PLACEHOLDER } from './sealing';
import { type ClientSignalPayload, encodeSignalPayload } from './signalPayload';

/** The largest epoch a page can carry exactly (2^53 − 1); a larger one is refused. */
export const WIRE_EPOCH_LIMIT = Number.MAX_SAFE_INTEGER;
export const MISSING_SKDM_PREKEY = 'Missing prekey material for SKDM';
export const EPOCH_REFUSED = 'group epoch above the wire limit refused';
/** How many members one distribution serves at once. */
const DISTRIBUTION_WIDTH = 16;

export type GroupHealth = 'ok' | 'pending_peers' | 'needs_recovery' | 'recovering';

export interface EnsuredGroupState extends GroupStateDto {
  /** A new state was made by this call (none existed natively). */
  created: boolean;
}

export interface DistributionClient {
  sendMessage(input: {
    conversationId: string;
    clientMsgId: string;
    recipients: { deviceId: string; ciphertext: string }[];
  }): string | null;
}

export interface PendingSkdmSend {
  reqId: string;
  clientMsgId: string;
  peerUserId: string;
  peerDeviceId: string;
  usedPrekey: boolean;
  /** The epoch of the key this send carries. */
  groupEpoch: number;
}

export interface DistributionResult {
  sent: number;
  errors: string[];
  pending: PendingSkdmSend[];
}

export interface SealedGroupMessage {
  ciphertextB64: string;
  groupEpoch: number;
  clientMsgId: string;
  tsClient: number;
  plaintextBody: string;
}

export type OpenedGroupMessage =
  | {
      status: 'ok';
      body: string;
      tsClient: number | undefined;
      type: string | undefined;
      media: MediaDescriptor | undefined;
      link: LinkInfo | undefined;
      groupEpoch: number;
    }
  | { status: string; error: string; groupEpoch?: number; stateRecreated?: boolean };

export type InboundSkdmResult =
  | { ok: true; epochAdopted: boolean; groupEpoch: number }
  | { ok: false; epochAdopted: false; error: string; stateRecreated?: boolean };

const short = (id: string) => id.slice(0, 8);

/** The form under which the native store files a group. */
export function sanitizeGroupPathId(id: string): string {
  return id.replace(/[^A-Za-z0-9_-]/g, '_');
}

function seedOf(localUserId: string, initialMemberIds: readonly string[] = []): string[] {
  return [...new Set([localUserId, ...initialMemberIds].filter((id) => id !== ''))];
}

/**
 * A group's key health: after an unclean exit, or with no own key, it needs recovery; a key just
 * made, or members still waiting for it, means peers are pending.
 */
export function healthFromGroupState(
  state: Pick<GroupStateDto, 'hasOwnSenderKey' | 'ownKeyJustMinted'>,
  { uncleanBoot = false, pendingTargets = 0 }: { uncleanBoot?: boolean; pendingTargets?: number } = {},
): GroupHealth {
  if (uncleanBoot || (!state.hasOwnSenderKey && !state.ownKeyJustMinted)) return 'needs_recovery';
  if (state.ownKeyJustMinted || pendingTargets > 0) return 'pending_peers';
  return 'ok';
}

export class GroupCrypto {
  /** Users sent a sender key in this page run. */
  readonly skdmPrekeySentTo = new Set<string>();
  readonly ledger = new DistributionLedger();
  /** Seals, epoch changes and key hand-outs of one group, one at a time. */
  readonly gate = new KeyGate();

  constructor(private readonly sessions: PairwiseSessions) {}

  useAccount(userId: string | null): void {
    this.ledger.useAccount(userId);
  }

  clearSkdmPrekeyOnce(): void {
    this.skdmPrekeySentTo.clear();
  }

  /**
   * Loads the group's state, or creates it when the native side has none. `membersOnCreate`
   * (the group's known members) joins the seed only when a state is created: an existing state's
   * accepted members change only by confirmation.
   */
  async ensureGroupCrypto({
    conversationId,
    localUserId,
    initialMemberIds,
    membersOnCreate,
  }: {
    conversationId: string;
    localUserId: string;
    initialMemberIds?: readonly string[];
    membersOnCreate?: readonly string[];
  }): Promise<EnsuredGroupState> {
    const store = await ensureLocalStore();
    debugLog('group', `ensure ${short(conversationId)} store=${store.rootPath} ready=${String(store.alreadyReady)} sessions=${String(store.sessions.length)}`);
    const seed = seedOf(localUserId, initialMemberIds);
    let onDisk = false;
    try {
      const ids = await groupListLocalIds();
      onDisk = ids.includes(conversationId) || ids.includes(sanitizeGroupPathId(conversationId));
      debugLog('group', `local ids ${ids.slice(0, 8).map(short).join(',')} onDisk=${String(onDisk)}`);
    } catch (reason) {
      debugLog('group', `list_local_ids failed: ${describeError(reason)}`, 'warn');
    }
    for (let attempt = 1; attempt <= 2; attempt++) {
      let state: GroupStateDto;
      try {
        state = await groupGetState(conversationId);
      } catch (reason) {
        const f = describeError(reason);
        const failure = readNativeError(reason).kind;
        if (failure === 'group_blob_unloadable' || onDisk) {
          debugLog('group', `${short(conversationId)} blob present but unloadable: ${f} (not reminting)`, 'error');
          throw new Error(`GROUP_BLOB_UNLOADABLE|${conversationId}|${f}`);
        }
        if (failure !== 'group_not_initialized') {
          if (attempt === 1) {
            debugLog('group', `${short(conversationId)} get_state failed: ${f} → retry store`, 'warn');
            await ensureLocalStore();
            continue;
          }
          debugLog('group', `${short(conversationId)} get_state failed: ${f} (not reminting)`, 'error');
          throw new Error(f);
        }
        debugLog('group', `${short(conversationId)} truly missing blob → init`);
        return this.create(conversationId, localUserId, seedOf(localUserId, [...seed, ...(membersOnCreate ?? [])]));
      }
      if (state.hasOwnSenderKey) {
        debugLog('group', `${short(conversationId)} own=restored epoch=${String(state.groupEpoch)}`);
        return { ...state, created: false };
      }
      debugLog('group', `${short(conversationId)} own=missing_on_disk → init (preserve epoch)`, 'warn');
      return this.create(conversationId, localUserId, seed, false);
    }
    throw new Error('group state unavailable');
  }

  private async create(
    conversationId: string,
    localUserId: string,
    seed: string[],
    fresh = true,
    initialEpoch?: number,
  ): Promise<EnsuredGroupState> {
    const reply = await groupInit(conversationId, localUserId, seed, initialEpoch);
    if (seed.length > 1) {
      try {
        await groupSoftAcceptMembers(conversationId, seed);
      } catch {
        // the state itself holds the seed already
      }
    }
    // A state made again where this page had distributed before (the store or the group was
    // wiped): members hold a newer epoch, and this one has to follow them.
    if (fresh && this.ledger.knows(conversationId)) this.ledger.markRecreated(conversationId, true);
    debugLog(
      'group',
      `${short(conversationId)} init epoch=${String(reply.groupEpoch)} minted=${String(reply.ownKeyJustMinted)} accepted=${String(reply.acceptedMemberIds.length)}`,
      reply.ownKeyJustMinted ? 'warn' : 'info',
    );
    return { ...reply, created: true };
  }

  /**
   * Sends the own sender key to the targets (given, else every accepted member) that the
   * current epoch's distribution has not reached yet. A target reached late gets the snapshot
   * the others of the epoch got, so it can read what was sent before it was reached.
   */
  async distributeSkdmToAccepted({
    conversationId,
    apiBaseUrl,
    accessToken,
    client,
    targetUserIds,
  }: {
    conversationId: string;
    apiBaseUrl: string;
    accessToken: string;
    client: DistributionClient;
    targetUserIds?: readonly string[];
  }): Promise<DistributionResult> {
    return this.gate.run(conversationId, () => this.distributeNow(conversationId, apiBaseUrl, accessToken, client, targetUserIds));
  }

  private async distributeNow(
    conversationId: string,
    apiBaseUrl: string,
    accessToken: string,
    client: DistributionClient,
    targetUserIds: readonly string[] | undefined,
  ): Promise<DistributionResult> {
    await ensureLocalStore();
    const targets = targetUserIds ? [...targetUserIds] : (await groupListSkdmTargets(conversationId)).userIds;
    const state = await groupGetState(conversationId);
    const entry = this.ledger.forEpoch(conversationId, state.groupEpoch);
    // The targets were chosen before this turn: one removed since then gets nothing.
    const accepted = new Set(state.acceptedMemberIds);
    const wanted = [...new Set(targets)].filter((id) => id !== '' && id !== state.localUserId && accepted.has(id)).sort();
    this.ledger.setPending(conversationId, wanted);
    const toSend = wanted.filter((id) => !entry.reached.includes(id));
    if (toSend.length === 0) {
      debugLog('skdm', `${short(conversationId)} targets=0 (nothing to send)`);
      return { sent: 0, errors: [], pending: [] };
    }
    debugLog('skdm', `${short(conversationId)} epoch=${String(state.groupEpoch)} targets=${toSend.map(short).join(',')}`);
    let handle = this.ledger.handleFor(conversationId, state.groupEpoch);
    if (handle === undefined) {
      try {
        handle = (await groupCreateSkdmForTargets(conversationId, toSend)).skdmHandle;
        this.ledger.keepHandle(conversationId, handle);
      } catch (reason) {
        const text = describeError(reason);
        debugLog('skdm', `${short(conversationId)} create failed: ${text}`, 'warn');
        return { sent: 0, errors: [text], pending: [] };
      }
    }
    const result: DistributionResult = { sent: 0, errors: [], pending: [] };
    // Members are independent of each other: several are served at once (their session set-up
    // is mostly waiting on the server). A member's new session and its seal are made durable by
    // a store commit that several members share, before the key leaves.
    await boundedEach(toSend, DISTRIBUTION_WIDTH, async (t) => {
      try {
        const session = await this.sessions.getOutboundSession({
          apiBaseUrl,
          accessToken,
          peerUserId: t,
          forcePrekey: false,
          trustHeldSession: true,
          writeAtCommit: true,
        });
        const ticket = writeTicket();
        const sealed = await groupSealSkdm(handle, session.sessionHandle, t, true);
        const handshake = session.isNewInitiator;
        let payload: ClientSignalPayload;
        if (handshake) {
          const identity = await this.sessions.localIdentityKey().catch(() => '');
          if (identity === '' || !session.ephemeralPublicB64) throw new Error(MISSING_SKDM_PREKEY);
          payload = {
            v: 1,
            kind: 'skdm',
            conversationId,
            senderIdentityPublicB64: identity,
            senderEkPublicB64: session.ephemeralPublicB64,
            ...(session.usedOpkPublicB64 ? { receiverOpkPublicB64: session.usedOpkPublicB64 } : {}),
            sealedB64: sealed.ciphertextB64,
          };
          this.sessions.markPrekeySealed(t, session.peerDeviceId);
        } else {
          payload = { v: 1, kind: 'skdm', conversationId, sealedB64: sealed.ciphertextB64 };
        }
        await committedAfter(ticket);
        const clientMsgId = crypto.randomUUID();
        const reqId = client.sendMessage({
          conversationId,
          clientMsgId,
          recipients: [{ deviceId: session.peerDeviceId, ciphertext: encodeSignalPayload(payload) }],
        });
        if (reqId === null) {
          result.errors.push(`SKDM to ${t}: not authenticated`);
          return;
        }
        result.pending.push({
          reqId,
          clientMsgId,
          peerUserId: t,
          peerDeviceId: session.peerDeviceId,
          usedPrekey: handshake,
          groupEpoch: state.groupEpoch,
        });
        this.skdmPrekeySentTo.add(t);
        this.ledger.markReached(conversationId, t);
        result.sent += 1;
        debugLog('skdm', `${short(conversationId)} sent ${short(t)} prekey=${String(handshake)}`);
      } catch (reason) {
        const text = `SKDM to ${t}: ${describeError(reason)}`;
        result.errors.push(text);
        debugLog('skdm', `${short(conversationId)} send fail ${text}`, 'warn');
      }
    });
    debugLog(
      'skdm',
      `${short(conversationId)} distribute done sent=${String(result.sent)} errors=${String(result.errors.length)}`,
      result.errors.length > 0 ? 'warn' : 'info',
    );
    return result;
  }

  /** Whether the key of the epoch has been handed to its members (a line sealed under it can be read). */
  keyHandedOut(conversationId: string, epoch: number): boolean {
    return this.ledger.handedOut(conversationId, epoch);
  }

  /** Targets of the current epoch still waiting for the own key. */
  pendingTargets(conversationId: string): readonly string[] {
    return this.ledger.pendingTargets(conversationId);
  }

  async processInboundSkdm({
    conversationId,
    localUserId,
    sessionHandle,
    sealedB64,
    senderUserId,
    membersOnCreate,
  }: {
    conversationId: string;
    localUserId: string;
    sessionHandle: string;
    sealedB64: string;
    senderUserId: string;
    membersOnCreate?: readonly string[];
  }): Promise<InboundSkdmResult> {
    // A newer epoch adopted here replaces the own chain: not while a line is being sealed.
    return this.gate.run(conversationId, () =>
      this.installSkdm(conversationId, localUserId, sessionHandle, sealedB64, senderUserId, membersOnCreate),
    );
  }

  private async installSkdm(
    conversationId: string,
    localUserId: string,
    sessionHandle: string,
    sealedB64: string,
    senderUserId: string,
    membersOnCreate: readonly string[] | undefined,
  ): Promise<InboundSkdmResult> {
    let before: GroupStateDto | null = null;
    try {
      await ensureLocalStore();
      try {
        before = await this.ensureGroupCrypto({
          conversationId,
          localUserId,
          initialMemberIds: [localUserId],
          ...(membersOnCreate ? { membersOnCreate } : {}),
        });
      } catch (reason) {
        debugLog('skdm', `${short(conversationId)} ensure before install failed: ${describeError(reason)}`, 'warn');
      }
      const answer = await groupProcessSkdmSealed(conversationId, sessionHandle, sealedB64);
      if (!Number.isSafeInteger(answer.groupEpoch) || answer.groupEpoch > WIRE_EPOCH_LIMIT) {
        debugLog('skdm', `${short(conversationId)} install from ${short(senderUserId)} epoch above the wire limit — re-making the state`, 'error');
        await this.remake(conversationId, localUserId, (before?.groupEpoch ?? 0) + 1, before?.acceptedMemberIds ?? [], senderUserId);
        return { ok: false, epochAdopted: false, error: EPOCH_REFUSED, stateRecreated: true };
      }
      if (answer.epochAdopted) this.ledger.markRecreated(conversationId, false);
      debugLog(
        'skdm',
        `${short(conversationId)} install from ${short(senderUserId)} ok=${String(answer.ok)} epochAdopted=${String(answer.epochAdopted)} epoch=${String(answer.groupEpoch)}`,
      );
      return { ok: true, epochAdopted: answer.epochAdopted, groupEpoch: answer.groupEpoch };
    } catch (reason) {
      const text = describeError(reason);
      debugLog('skdm', `${short(conversationId)} install fail from ${short(senderUserId)}: ${text}`, 'warn');
      return { ok: false, epochAdopted: false, error: text };
    }
  }

  /** Wipes the local state and makes it again at the epoch, keeping the accepted members but `drop`. */
  private async remake(
    conversationId: string,
    localUserId: string,
    epoch: number,
    accepted: readonly string[],
    drop?: string,
  ): Promise<EnsuredGroupState> {
    await groupWipeLocal(conversationId);
    this.ledger.forget(conversationId);
    const seed = seedOf(localUserId, accepted.filter((id) => id !== drop));
    return this.create(conversationId, localUserId, seed, false, Math.min(epoch, WIRE_EPOCH_LIMIT));
  }

  async openGroupCiphertext({
    conversationId,
    senderUserId,
    ciphertextB64,
    groupEpoch,
    localUserId,
  }: {
    conversationId: string;
    senderUserId: string;
    ciphertextB64: string;
    groupEpoch: number;
    localUserId?: string;
  }): Promise<OpenedGroupMessage> {
    try {
      // The caller has opened the store; the local state is read only when the decryption fails.
      const reply = await groupDecrypt({ conversationId, senderUserId, ciphertextB64, groupEpoch });
      if (reply.status === 'ok' && reply.plaintext !== null) {
        debugLog('group', `${short(conversationId)} group decrypt ok from ${short(senderUserId)}`);
        const parsed = parsePlaintextPayload(reply.plaintext);
        return {
          status: 'ok',
          body: parsed.body !== '' ? parsed.body : parsed.type === 'image' ? IMAGE_PLACEHOLDER : '',
          tsClient: parsed.tsClient,
          type: parsed.type,
          media: parsed.media,
          link: parsed.link,
          groupEpoch: reply.groupEpoch,
        };
      }
      let local: GroupStateDto | null = null;
      try {
        local = await groupGetState(conversationId);
      } catch {
        // no local state: the status says so
      }
      debugLog(
        'group',
        `${short(conversationId)} group decrypt ${reply.status} from ${short(senderUserId)} wireEpoch=${String(groupEpoch)} localEpoch=${String(local?.groupEpoch ?? -1)}`,
        'warn',
      );
      if (
        reply.status === 'epoch_mismatch' &&
        local !== null &&
        localUserId !== undefined &&
        Number.isSafeInteger(groupEpoch) &&
        groupEpoch > local.groupEpoch &&
        groupEpoch < WIRE_EPOCH_LIMIT &&
        this.ledger.isRecreated(conversationId)
      ) {
        debugLog('group', `${short(conversationId)} re-made state meets epoch ${String(groupEpoch)} — following at ${String(groupEpoch + 1)}`, 'warn');
        const accepted = local.acceptedMemberIds;
        const remade = await this.gate.run(conversationId, () => this.remake(conversationId, localUserId, groupEpoch + 1, accepted));
        return { status: reply.status, error: reply.status, groupEpoch: remade.groupEpoch, stateRecreated: true };
      }
      return { status: reply.status, error: reply.status, groupEpoch: reply.groupEpoch };
    } catch (reason) {
      const text = describeError(reason);
      debugLog('group', `${short(conversationId)} group decrypt error: ${text}`, 'warn');
      return { status: 'error', error: text };
    }
  }

  /** Seals a built plaintext payload with the own sender key. */
  async sealGroupPayload(
    conversationId: string,
    plaintext: string,
    clientMsgId: string,
    tsClient: number,
    plaintextBody: string,
  ): Promise<SealedGroupMessage> {
    try {
      const sealed = await groupEncrypt(conversationId, plaintext);
      debugLog('group', `${short(conversationId)} group encrypt ok epoch=${String(sealed.groupEpoch)}`);
      return { ciphertextB64: sealed.ciphertextB64, groupEpoch: sealed.groupEpoch, clientMsgId, tsClient, plaintextBody };
    } catch (reason) {
      debugLog('group', `${short(conversationId)} group encrypt fail: ${describeError(reason)}`, 'warn');
      throw reason;
    }
  }

  sealGroupTextMessage({ conversationId, body, clientMsgId }: { conversationId: string; body: string; clientMsgId: string }) {
    const tsClient = Date.now();
    return this.sealGroupPayload(conversationId, textPayload(body, tsClient), clientMsgId, tsClient, body);
  }

  sealGroupImageMessage({
    conversationId,
    media,
    caption,
    clientMsgId,
  }: {
    conversationId: string;
    media: MediaDescriptor;
    caption?: string;
    clientMsgId: string;
  }) {
    const tsClient = Date.now();
    const trimmed = (caption ?? '').trim();
    return this.sealGroupPayload(
      conversationId,
      imagePayload(media, trimmed, tsClient),
      clientMsgId,
      tsClient,
      trimmed === '' ? IMAGE_PLACEHOLDER : trimmed,
    );
  }

  /**
   * Accepts a member locally and always starts a new epoch: a member accepted before (by a
   * soft acceptance) would otherwise go on reading with the key it may never have been meant to get.
   */
  async acceptGroupMemberLocal(
    conversationId: string,
    userId: string,
  ): Promise<{ groupEpoch: number; newlyAccepted: boolean; epochReset: boolean }> {
    await ensureLocalStore();
    return this.gate.run(conversationId, async () => {
      const answer = await groupAcceptMember(conversationId, userId);
      if (answer.newlyAccepted && answer.epochReset) return answer;
      const reset = await groupResetEpoch(conversationId);
      return { groupEpoch: reset.groupEpoch, newlyAccepted: answer.newlyAccepted, epochReset: true };
    });
  }

  async softAcceptGroupMembersLocal(conversationId: string, userIds: readonly string[]) {
    if (userIds.length === 0) return null;
    await ensureLocalStore();
    return groupSoftAcceptMembers(conversationId, [...userIds]);
  }

  async wipeLocalGroupCrypto(conversationId: string): Promise<boolean> {
    await ensureLocalStore();
    const answer = await this.gate.run(conversationId, () => groupWipeLocal(conversationId));
    const known = this.ledger.knows(conversationId);
    this.ledger.forget(conversationId);
    if (known) this.ledger.markRecreated(conversationId, true);
    return answer.deletedBlob || answer.clearedMembership;
  }

  /** Forgets the group entirely (after leaving it). */
  forgetGroup(conversationId: string): void {
    this.ledger.forget(conversationId);
  }
}
