// A sender key distribution that arrived through a pairwise session: installed when its sender
// may give this group a key, opened and dropped otherwise (so that the session stays in step).
import type { Envelope } from '../../contract/serverContract';
import type { ClientSignalPayload } from '../../e2ee/signalPayload';
import { describeError, readNativeError } from '../../native/errorTexts';
import { openMessage } from '../../native/sessions';
import { type InboundOutcome, type SessionArrival, undecryptable } from './inboundOutcome';

export const SKDM_REFUSED = 'sender key distribution refused (not a confirmed member of that group)';
export const SKDM_NEEDS_SESSION =
  'group key (SKDM) needs a prekey session — open 1:1 chat, Reset crypto both sides, re-open the group';

/** Opens a refused distribution through its pairwise session (so the session stays in step) and drops it. */
async function discardSkdm(sessionHandle: string, sealedB64: string, s: string, log: (message: string) => void) {
  try {
    await openMessage({ sessionHandle, ciphertextB64: sealedB64, peerUserId: s, claimedIdentityPublicB64: null });
  } catch (reason) {
    log(`refused SKDM did not open: ${describeError(reason)}`);
  }
}

/** An SKDM from a sender with no session to open it through: shown as undecryptable. */
export function skdmWithoutSession(envelope: Envelope, payload: ClientSignalPayload, now: number): InboundOutcome {
  return {
    ...undecryptable(envelope, SKDM_NEEDS_SESSION, 'no session for inbound SKDM', now),
    skdmProcessed: false,
    skdmConversationId: payload.conversationId ?? envelope.conversationId,
  };
}

export async function installSkdm({ envelope, payload, sessionHandle, context, now }: SessionArrival): Promise<InboundOutcome> {
  const log = context.log ?? (() => undefined);
  const sessions = context.sessions;
  const s = envelope.senderId;
  const d = envelope.senderDeviceId;
  const named = payload.conversationId ?? envelope.conversationId;
  const allowed =
    named === envelope.conversationId &&
    context.groupCrypto !== undefined &&
    context.groups != null &&
    (await context.groups.mayInstallSkdm(named, s));
  if (!allowed || context.groupCrypto === undefined) {
    log(`SKDM from ${s.slice(0, 8)} for ${named.slice(0, 8)} refused — discarded`);
    await discardSkdm(sessionHandle, payload.sealedB64, s, log);
    return { message: null, error: SKDM_REFUSED, skdmProcessed: false, skdmConversationId: named };
  }
  const groupCrypto = context.groupCrypto;
  const install = (handle: string) =>
    groupCrypto.processInboundSkdm({
      conversationId: named,
      localUserId: context.localUserId,
      sessionHandle: handle,
      sealedB64: payload.sealedB64,
      senderUserId: s,
      ...(context.groups?.memberIds(named) ? { membersOnCreate: context.groups.memberIds(named) ?? [] } : {}),
    });
  let handle = sessionHandle;
  let installed = await install(handle);
  const alternate = sessions.alternateSessionFor(s, d, handle);
  if (!installed.ok && alternate !== undefined && readNativeError(installed.error).kind === 'decrypt_failed') {
    installed = await install(alternate);
    if (installed.ok) handle = alternate;
  }
  if (installed.ok) await sessions.openedThroughOwn(s, d, handle);
  if (installed.ok) {
    log(`SKDM installed${installed.epochAdopted ? ' (epoch adopted)' : ''}`);
    return { message: null, skdmProcessed: true, skdmEpochAdopted: installed.epochAdopted, skdmConversationId: named };
  }
  const reason = installed.error || 'SKDM process failed — Reset crypto with this contact, then re-send a group message';
  const outcome: InboundOutcome = {
    ...undecryptable(envelope, reason, installed.error || 'SKDM process failed', now),
    skdmProcessed: false,
    skdmConversationId: named,
  };
  if (installed.stateRecreated === true) outcome.groupStateRecreated = named;
  return outcome;
}
