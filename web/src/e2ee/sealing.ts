// Sealing one message for a peer: the text, image and call-key forms.
import { describeError, parseIdentityChangeError } from '../native/errorTexts';
import type { MediaDescriptor } from './lineTypes';
import type { PairwiseSessions, SealedForPeer } from './pairwise';
import { callKeyPayload, imagePayload, textPayload } from './plaintextPayload';

export interface SealTarget {
  apiBaseUrl: string;
  accessToken: string;
  peerUserId: string;
  clientMsgId: string;
}

export const IMAGE_PLACEHOLDER = '📷 Image';

/** A text; a failure other than an identity change forces a fresh session and tries once more. */
export async function sealTextForPeer(
  sessions: PairwiseSessions,
  target: SealTarget & { body: string },
): Promise<SealedForPeer> {
  const tsClient = Date.now();
  const json = textPayload(target.body, tsClient);
  try {
    return await sessions.sealForPeer(target, json, target.clientMsgId, tsClient, target.body);
  } catch (reason) {
    if (parseIdentityChangeError(describeError(reason)).kind === 'identity_key_changed') throw reason;
    await sessions.forcePeerRekey(target.peerUserId);
    return sessions.sealForPeer(target, json, target.clientMsgId, tsClient, target.body);
  }
}

export function sealImageForPeer(
  sessions: PairwiseSessions,
  target: SealTarget & { media: MediaDescriptor; caption?: string },
): Promise<SealedForPeer> {
  const tsClient = Date.now();
  const caption = (target.caption ?? '').trim();
  return sessions.sealForPeer(
    target,
    imagePayload(target.media, caption, tsClient),
    target.clientMsgId,
    tsClient,
    caption === '' ? IMAGE_PLACEHOLDER : caption,
  );
}

export async function sealCallKeyForPeer(
  sessions: PairwiseSessions,
  target: SealTarget & { callId: string; roomKeyB64: string },
): Promise<SealedForPeer> {
  const tsClient = Date.now();
  try {
    return await sessions.sealForPeer(
      target,
      callKeyPayload(target.callId, target.roomKeyB64, tsClient),
      target.clientMsgId,
      tsClient,
      '',
    );
  } catch (reason) {
    throw new Error(`Cannot address peer device for call_key (key bundle missing?). ${describeError(reason)}`);
  }
}
