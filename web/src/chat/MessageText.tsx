// A message's text, shown as plain text with its line breaks kept and its web addresses as
// links, followed by an image, embedded video or preview card per link; a short run of emoji
// only is drawn large. Bidirectional controls inside the text stay inside it (isolated). A very
// long text is drawn cut, with a button that shows all of it: laying out a text of a megabyte
// would hold the window up for seconds, for every line after it too.
import { type ReactNode, useState } from 'react';

import { classifyLink, detectUrls, isImageUrl, LinkCard, parseWebUrl, VideoEmbedCard, videoEmbedFor } from '../attachments';
import type { LinkInfo } from './chatTypes';
import { LinkedImage } from './media/LinkedImage';
import { LinkItem } from './media/LinkItems';
import { linkifyText } from './media/linkifyText';
import { isEmojiOnly } from './messageFormat';

function TextBlock({ children, large = false }: { children: ReactNode; large?: boolean }) {
  return (
    <div
      dir="auto"
      className="whitespace-pre-wrap [overflow-wrap:anywhere]"
      style={{ unicodeBidi: 'isolate', ...(large ? { fontSize: '1.75rem', lineHeight: 1.25 } : {}) }}
    >
      {children}
    </div>
  );
}

/** The link of a link-preview message when it is a web address (a peer's record is unchecked). */
function previewLink(link: LinkInfo | undefined): { url: string; title?: string } | null {
  const url: unknown = link?.url;
  if (typeof url !== 'string' || parseWebUrl(url.trim()) === null) return null;
  const title: unknown = link?.title;
  return typeof title === 'string' ? { url, title } : { url };
}

function PreviewItem({ url, title }: { url: string; title?: string | undefined }) {
  if (isImageUrl(url)) return <LinkedImage url={url} />;
  const embed = videoEmbedFor(url);
  return embed !== null ? <VideoEmbedCard embed={embed} /> : <LinkCard url={url} title={title} />;
}

/** Texts longer than this (UTF-16 code units) are drawn cut until "Show more" is pressed. */
export const LONG_TEXT_LIMIT = 4_000;

/** The start of a long text, not cutting a surrogate pair in two. */
function leadingPart(text: string): string {
  const end = /[\uD800-\uDBFF]/.test(text.charAt(LONG_TEXT_LIMIT - 1)) ? LONG_TEXT_LIMIT - 1 : LONG_TEXT_LIMIT;
  return `${text.slice(0, end)}…`;
}

export function MessageText({ text, link }: { text: string; link?: LinkInfo | undefined }) {
  const [expanded, setExpanded] = useState(false);
  if (text.length > LONG_TEXT_LIMIT && !expanded) {
    return (
      <>
        <TextBlock>{leadingPart(text)}</TextBlock>
        <button
          type="button"
          onClick={() => {
            setExpanded(true);
          }}
          className="mt-1 text-xs text-[var(--tessarin-brand)] underline"
        >
          Show more
        </button>
      </>
    );
  }
  return <FullText text={text} link={link} />;
}

function FullText({ text, link }: { text: string; link?: LinkInfo | undefined }) {
  const preview = previewLink(link);
  if (preview !== null) {
    return (
      <>
        {text !== '' && text !== preview.url && <TextBlock>{linkifyText(text)}</TextBlock>}
        <PreviewItem url={preview.url} title={preview.title} />
      </>
    );
  }
  const matches = detectUrls(text);
  if (matches.length === 0) return <TextBlock large={isEmojiOnly(text)}>{text}</TextBlock>;
  return (
    <>
      <TextBlock>{linkifyText(text, matches)}</TextBlock>
      {matches.map((match, index) => (
        <LinkItem key={`${String(index)}-${match.url}`} link={classifyLink(match.url)} />
      ))}
    </>
  );
}
