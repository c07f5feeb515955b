// The items shown under a text for its links: an image, an embedded video or a site's card.
import { type DetectedLink, LinkCard, VideoEmbedCard } from '../../attachments';
import { LinkedImage } from './LinkedImage';

export function LinkItem({ link }: { link: DetectedLink }) {
  if (link.kind === 'image') return <LinkedImage url={link.url} />;
  if (link.kind === 'video') return <VideoEmbedCard embed={link.embed} />;
  return <LinkCard url={link.url} />;
}
