// One chat line: outgoing on the right, incoming on the left, with its status and time. A line
// that fails to draw shows a short note in its place (LineBoundary); a bubble draws again only
// when its own line or label changes, not whenever the conversation around it does.
import { memo } from 'react';

import { LineBoundary } from './LineBoundary';
import { EncryptedImage } from './media/EncryptedImage';
import { MessageText } from './MessageText';
import {
  type BubbleMessage,
  formatMessageTime,
  messageStatusLabel,
  messageTimeAttribute,
} from './messageFormat';

export interface MessageBubbleProps {
  message: BubbleMessage;
  showSender?: boolean;
  senderLabel?: string;
}

export const MessageBubble = memo(function MessageBubble(props: MessageBubbleProps) {
  return (
    <LineBoundary line={props.message}>
      <Bubble {...props} />
    </LineBoundary>
  );
});

function Bubble({ message, showSender = false, senderLabel = '' }: MessageBubbleProps) {
  const outgoing = message.direction === 'out';
  const alarming = message.status === 'failed' || message.status === 'blocked' || message.blocked === true;
  const label = messageStatusLabel(message);
  return (
    <div
      role="article"
      aria-label={outgoing ? 'Sent message' : 'Received message'}
      className={`isolate flex ${outgoing ? 'justify-end' : 'justify-start'}`}
    >
      <div
        className="rounded-panel tessarin-bubble max-w-[75%] border px-3 py-2 text-sm"
        style={{
          background: outgoing ? 'var(--tessarin-bubble-me)' : 'var(--tessarin-bubble-them)',
          borderColor: alarming ? 'var(--tessarin-status-busy)' : 'var(--tessarin-border)',
          ...(alarming ? { color: 'var(--tessarin-status-busy)' } : {}),
          ...(message.status === 'pending' ? { opacity: 0.85 } : {}),
        }}
      >
        {showSender && !outgoing && (
          <div className="mb-0.5 text-xs font-semibold text-[var(--tessarin-fg-muted)]">{senderLabel}</div>
        )}
        {message.media !== undefined && message.kind === 'image' ? (
          <EncryptedImage media={message.media} caption={message.body} />
        ) : (
          <MessageText text={message.body} link={message.link} />
        )}
        <footer className="mt-1 flex justify-end gap-2 text-[0.7rem] text-[var(--tessarin-fg-muted)]">
          {label !== '' && <span>{label}</span>}
          <time dateTime={messageTimeAttribute(message.ts, message.serverTs)}>
            {formatMessageTime(message.ts, message.serverTs)}
          </time>
        </footer>
      </div>
    </div>
  );
}
