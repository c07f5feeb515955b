// Sending an image: a pending line, the bytes checked, encrypted in the page with a fresh key
// and nonce, the ciphertext uploaded, and the descriptor sealed for the peer (or handed to the
// group) like a text. The plaintext image never leaves the page.
import { encryptFileBytes, type FileDigester, MAX_IMAGE_PLAINTEXT_BYTES, sendableImageType } from '../attachments';
import { uploadMessageMedia } from '../api';
import { IMAGE_PLACEHOLDER, sealImageForPeer } from '../e2ee/sealing';
import { imagePayload } from '../e2ee/plaintextPayload';
import type { SealedForPeer } from '../e2ee/pairwise';
import { describeError, parseIdentityChangeError } from '../native/errorTexts';
import type { ChatCore } from './chatPorts';
import type { MediaDescriptor, SendImageInput } from './chatTypes';
import type { PendingSend } from './pendingSend';

export type { SendImageInput } from './chatTypes';

export const MISSING_PEER = 'Missing peer for image send';
export const UNSUPPORTED_TYPE = 'Only JPEG, PNG, WebP, and GIF images are supported';
export const EMPTY_IMAGE = 'Empty image file';
export const IMAGE_TOO_LARGE = 'Image too large (max ~9 MiB plaintext before encryption)';
export const IMAGE_HANDOVER_FAILED = 'Failed to send image — not authenticated';
export const GROUP_IMAGE_HANDOVER_FAILED = 'Failed to send group image — not authenticated';

/** What the image sender uses of the text sender's state and settling. */
export interface ImageSendPorts {
  chat: ChatCore;
  /** The SHA-256 of each image, beside its encryption. */
  digester: FileDigester;
  pendingSends: Map<string, PendingSend>;
  prekeyByClientMsgId: Map<string, { peerUserId: string; peerDeviceId: string }>;
  newClientMsgId(): string;
  fail(text: string): false;
  markLineFailed(clientMsgId: string): void;
  checkSignedIn(): Promise<string | null>;
}

class ImageRefused extends Error {}

async function readChecked(file: Blob): Promise<Uint8Array<ArrayBuffer>> {
  if (file.size === 0) throw new ImageRefused(EMPTY_IMAGE);
  if (file.size > MAX_IMAGE_PLAINTEXT_BYTES) throw new ImageRefused(IMAGE_TOO_LARGE);
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (bytes.length === 0) throw new ImageRefused(EMPTY_IMAGE);
  if (bytes.length > MAX_IMAGE_PLAINTEXT_BYTES) throw new ImageRefused(IMAGE_TOO_LARGE);
  return bytes;
}

export async function sendImageMessage(ports: ImageSendPorts, input: SendImageInput): Promise<boolean> {
  const { chat } = ports;
  const accessToken = await ports.checkSignedIn();
  if (accessToken === null) return false;
  const group = input.isGroup === true;
  const peerUserId = input.peerUserId;
  if (!group && (peerUserId === undefined || peerUserId === '')) return ports.fail(MISSING_PEER);
  const given = input.mime !== undefined && input.mime !== '' ? input.mime : input.file.type || 'image/jpeg';
  const mime = sendableImageType(given);
  if (mime === null) return ports.fail(UNSUPPORTED_TYPE);

  const id = ports.newClientMsgId();
  const caption = (input.caption ?? '').trim();
  const linePeer = group ? (chat.localUserId() ?? '') : (peerUserId ?? '');
  const line = {
    id,
    clientMsgId: id,
    conversationId: input.conversationId,
    direction: 'out' as const,
    body: caption === '' ? IMAGE_PLACEHOLDER : caption,
    ts: Date.now(),
    status: 'pending' as const,
    peerUserId: linePeer,
    kind: 'image' as const,
  };
  if (!group) chat.directPeers.set(input.conversationId, linePeer);
  await chat.history.addMessages([line]);
  chat.update({ sendError: null });

  let sealed: SealedForPeer | null = null;
  try {
    const bytes = await readChecked(input.file);
    const encrypted = await encryptFileBytes(bytes, ports.digester);
    const blob = await uploadMessageMedia(chat.auth.getSnapshot().apiBaseUrl, accessToken, {
      conversationId: input.conversationId,
      mime,
      ciphertext: encrypted.ciphertext,
    });
    const media: MediaDescriptor = {
      blobId: blob.id,
      mime,
      size: encrypted.ciphertext.length,
      sha256: encrypted.sha256Hex,
      fileKey: encrypted.fileKeyB64,
      fileNonce: encrypted.fileNonceB64,
    };
    await chat.history.addMessages([{ ...line, media }]);

    if (group) {
      const groupSending = chat.groupSendPort();
      const reqId = groupSending === null ? null : await groupSending.sendGroupImagePayload({
        conversationId: input.conversationId,
        clientMsgId: id,
        payload: imagePayload(media, caption),
        body: line.body,
        tsClient: line.ts,
      });
      if (reqId === null) {
        ports.markLineFailed(id);
        return ports.fail(GROUP_IMAGE_HANDOVER_FAILED);
      }
      ports.pendingSends.set(reqId, { kind: 'group', clientMsgId: id });
      return true;
    }

    sealed = await sealImageForPeer(chat.sessions, {
      apiBaseUrl: chat.auth.getSnapshot().apiBaseUrl,
      accessToken,
      peerUserId: linePeer,
      clientMsgId: id,
      media,
      caption,
    });
    if (sealed.usedPrekey) ports.prekeyByClientMsgId.set(id, { peerUserId: linePeer, peerDeviceId: sealed.peerDeviceId });
    const client = chat.client();
    const reqId = client?.isAuthenticated()
      ? client.sendMessage({
          conversationId: input.conversationId,
          clientMsgId: id,
          recipients: [{ deviceId: sealed.peerDeviceId, ciphertext: sealed.wireCiphertext }],
        })
      : null;
    if (reqId === null) {
      await dropHandshake(ports, linePeer, sealed, id);
      ports.markLineFailed(id);
      return ports.fail(IMAGE_HANDOVER_FAILED);
    }
    ports.pendingSends.set(reqId, {
      kind: 'direct',
      clientMsgId: id,
      peerUserId: linePeer,
      usedPrekey: sealed.usedPrekey,
      peerDeviceId: sealed.peerDeviceId,
    });
    return true;
  } catch (reason) {
    if (sealed !== null) await dropHandshake(ports, linePeer, sealed, id);
    ports.markLineFailed(id);
    const text = describeError(reason);
    const change = parseIdentityChangeError(text);
    if (change.kind === 'identity_key_changed') {
      chat.update({
        identityChange: {
          peerUserId: change.peerUserId || linePeer,
          storedIdentityPublicB64: change.storedIdentityPublicB64,
          newIdentityPublicB64: change.newIdentityPublicB64,
        },
      });
    }
    return ports.fail(text);
  }
}

/** A seal that carried the handshake was not sent: its session goes, the next send starts anew. */
async function dropHandshake(ports: ImageSendPorts, peerUserId: string, sealed: SealedForPeer, clientMsgId: string) {
  if (!sealed.usedPrekey) return;
  ports.prekeyByClientMsgId.delete(clientMsgId);
  await ports.chat.sessions.dropPeerSession(peerUserId, sealed.peerDeviceId);
}
