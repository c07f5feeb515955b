// The records that travel inside sealed messages (and come back from the local store), one
// schema each. Nothing a peer sealed is trusted: every field is read through its schema, and a
// field that fails it is left out, as if the peer had not sent it.
import { z } from 'zod';

import { Base64Text, Mime, NonEmptyText, Uuid } from '../contract/serverContract';
import type { LinkInfo, MediaDescriptor } from './lineTypes';

/** The attachment reference: a closed record, every field required. */
export const MediaDescriptorSchema = z
  .object({
    blobId: Uuid,
    mime: Mime,
    size: z.number().int().nonnegative(),
    sha256: NonEmptyText,
    fileKey: Base64Text,
    fileNonce: Base64Text,
  })
  .strict();

/** The address of a link line; its title and thumbnail are optional and read on their own. */
const LinkUrl = NonEmptyText;
const LinkTitle = z.string().max(256);
const ThumbnailBlobId = NonEmptyText;

/** What a link read by `readLink` is. */
export const LinkInfoShape = z.object({ url: LinkUrl, title: LinkTitle.optional(), thumbnailBlobId: ThumbnailBlobId.optional() }).strict();

export const CallKeySchema = z.object({ callId: NonEmptyText, roomKey: Base64Text });

/** A sender's clock orders a line only when it is a finite non-negative integer. */
export const ClientTime = z.number().int().nonnegative();

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** The value when it passes the schema, else undefined. */
export function readField<T>(schema: z.ZodType<T>, value: unknown): T | undefined {
  const read = schema.safeParse(value);
  return read.success ? read.data : undefined;
}

export const readText = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

/**
 * An attachment reference when the value is one. An absent field (a text line has none) is no
 * reference, and is answered without the schema, whose refusal builds an error with its stack:
 * a history of thousands of lines is read through here.
 */
export const readMedia = (value: unknown): MediaDescriptor | undefined =>
  isRecord(value) ? readField(MediaDescriptorSchema, value) : undefined;

/** A link needs its address; a title or thumbnail of the wrong form is left out. */
export function readLink(value: unknown): LinkInfo | undefined {
  if (!isRecord(value)) return undefined;
  const url = readField(LinkUrl, value.url);
  if (url === undefined) return undefined;
  const link: LinkInfo = { url };
  const title = readField(LinkTitle, value.title);
  if (title !== undefined) link.title = title;
  const thumbnailBlobId = readField(ThumbnailBlobId, value.thumbnailBlobId);
  if (thumbnailBlobId !== undefined) link.thumbnailBlobId = thumbnailBlobId;
  return link;
}

export function readCallKey(value: unknown): { callId: string; roomKey: string } | undefined {
  const read = readField(CallKeySchema, value);
  return read === undefined ? undefined : { callId: read.callId, roomKey: read.roomKey };
}

export { isRecord };
