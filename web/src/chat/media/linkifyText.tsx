// A message text with its web addresses as inline links. The text is cut where each address
// stands in it (its raw text and offset), and a click opens the normalised address.
import { Fragment, type ReactNode } from 'react';

import { detectUrls, openLinkQuietly, type UrlMatch } from '../../attachments';

export function linkifyText(text: string, matches: readonly UrlMatch[] = detectUrls(text)): ReactNode {
  if (matches.length === 0) return text;
  const parts: ReactNode[] = [];
  let consumed = 0;
  for (const [index, match] of matches.entries()) {
    if (match.offset < consumed) continue;
    if (match.offset > consumed) parts.push(<Fragment key={`t${String(index)}`}>{text.slice(consumed, match.offset)}</Fragment>);
    parts.push(
      <button
        key={`l${String(index)}`}
        type="button"
        title={match.url}
        onClick={() => {
          openLinkQuietly(match.url);
        }}
        className="inline text-left text-[var(--tessarin-brand)] underline [overflow-wrap:anywhere]"
      >
        {match.raw}
      </button>,
    );
    consumed = match.offset + match.raw.length;
  }
  if (consumed < text.length) parts.push(<Fragment key="rest">{text.slice(consumed)}</Fragment>);
  return parts;
}
