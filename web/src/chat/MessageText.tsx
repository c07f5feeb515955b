// A message's text, shown as plain text with its line breaks kept and its web addresses as
// links, followed by an image, embedded video or preview card per link; a short run of emoji
// only is drawn large. Bidirectional controls inside the text stay inside it (isolated).
import type { ReactNode } from 'react';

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

export function MessageText({ text, link }: { text: string; link?: LinkInfo | undefined }) {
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
