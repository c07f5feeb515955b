// The card of a link: the embedded player for a known video, else the site's preview card.
import { SitePreviewCard } from './SitePreviewCard';
import { VideoEmbedCard } from './VideoEmbedCard';
import { videoEmbedFor } from './videoEmbed';

export function LinkCard({ url, title }: { url: string; title?: string | undefined }) {
  const embed = videoEmbedFor(url);
  return embed !== null ? <VideoEmbedCard embed={embed} /> : <SitePreviewCard url={url} title={title} />;
}
