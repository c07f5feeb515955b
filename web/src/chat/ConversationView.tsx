// The main pane: the open conversation's header, its lines and the composer, or the welcome
// screen; and the safety-number dialog when a contact's identity key changed.
import { memo, useEffect } from 'react';

import type { ConversationSelection } from './conversationSelection';
import { AppLogo } from '../auth/AppLogo';
import { useAuth } from '../auth';
import { useRealtime } from '../realtime';
import { CallButton, useCallBookkeeping } from '../calls/CallButton';
import { DraftComposer } from './DraftComposer';
import { DeveloperPanels } from './devPanels/DeveloperPanels';
import { MessageBubble } from './MessageBubble';
import { MessageList } from './MessageList';
import { type BubbleMessage, shortId } from './messageFormat';
import { SafetyNumberDialog } from './SafetyNumberDialog';
import { useSafetyNumberReview } from './useSafetyNumberReview';
import { SyncBadge } from './SyncBadge';
import { useChat } from './chatContext';
import type { GroupPanels } from './groupPanels';

export interface ConversationViewProps {
  selection: ConversationSelection;
  statusColor: string;
  contactLabels: ReadonlyMap<string, string>;
  onLeftGroup?: () => void;
  /** Given by the groups feature for an open group. */
  groupPanels?: GroupPanels | undefined;
}

const NO_MESSAGES: readonly BubbleMessage[] = [];

interface ConversationLinesProps {
  messages: readonly BubbleMessage[];
  conversationId: string;
  showSender: boolean;
  contactLabels: ReadonlyMap<string, string>;
}

// The lines of the open conversation. Drawn again only when they or their labels change.
const ConversationLines = memo(function ConversationLines({
  messages,
  conversationId,
  showSender,
  contactLabels,
}: ConversationLinesProps) {
  return (
    <MessageList
      items={messages}
      conversationKey={conversationId}
      renderItem={(message) => (
        <MessageBubble
          message={message}
          showSender={showSender}
          senderLabel={
            message.peerUserId !== undefined
              ? (contactLabels.get(message.peerUserId) ?? `${message.peerUserId.slice(0, 8)}…`)
              : ''
          }
        />
      )}
    />
  );
});

export function ConversationView({ selection, statusColor, contactLabels, groupPanels }: ConversationViewProps) {
  const chat = useChat();
  const { connection, authenticated } = useRealtime();
  const { session } = useAuth();

  const direct = selection?.kind === 'direct' ? selection : null;
  const group = selection?.kind === 'group' ? selection : null;
  const conversationId = selection?.conversationId ?? null;
  const open = conversationId !== null;
  const groupTitle = group !== null ? (groupPanels?.title ?? group.title) : '';
  const name =
    group !== null ? groupTitle || 'Group' : direct !== null ? (contactLabels.get(direct.userId) ?? direct.displayName) : '';

  // eslint-disable-next-line @typescript-eslint/unbound-method -- the context's functions are bound to their store
  const { loadLocalHistory } = chat;
  useEffect(() => {
    if (conversationId !== null) void loadLocalHistory(conversationId);
  }, [conversationId, loadLocalHistory]);

  useCallBookkeeping({ contactLabels, groups: chat.groups });

  const review = useSafetyNumberReview(chat, (peerUserId) =>
    contactLabels.get(peerUserId) ?? (direct?.userId === peerUserId ? direct.displayName : undefined),
  );

  const messages: readonly BubbleMessage[] = conversationId === null ? NO_MESSAGES : chat.messagesFor(conversationId);
  const placeholder = !open
    ? 'Select a contact or group…'
    : group !== null
      ? `Message ${groupTitle || 'group'}…`
      : `Message ${name}…`;

  let statusLine: { text: string; error: boolean } | null = null;
  if (chat.sendError) statusLine = { text: chat.sendError, error: true };
  else if (open && !authenticated) {
    statusLine = {
      text: connection === 'connecting' ? 'Connecting…' : connection === 'open' ? 'Authenticating…' : 'Offline — connect to send',
      error: false,
    };
  }

  return (
    <section aria-label="Conversation" className="flex min-w-0 flex-1 flex-col bg-[var(--tessarin-bg)]">
      <header className="flex min-h-[3.25rem] items-center gap-3 border-b border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] px-4 py-2">
        {open ? (
          <>
            <span className="tessarin-status-dot" style={{ background: statusColor }} />
            <div className="min-w-0 flex-1">
              <h2 className="truncate text-sm font-semibold">{name || 'Chat'}</h2>
              <p className="truncate text-xs text-[var(--tessarin-fg-muted)]">
                {group !== null
                  ? (groupPanels?.subtitle ?? `Group chat · ${shortId(conversationId)}`)
                  : `Direct chat · ${shortId(conversationId)}`}
              </p>
            </div>
            <SyncBadge status={chat.syncStatus} connection={connection} authenticated={authenticated} error={chat.syncError} />
            {group !== null && groupPanels?.actions}
            {group !== null && (
              <CallButton
                target={{
                  kind: 'group',
                  conversationId,
                  memberUserIds: (chat.groups.find((known) => known.id === conversationId)?.members ?? []).map(
                    (member) => member.userId,
                  ),
                  groupLabel: name,
                  memberLabels: contactLabels,
                }}
                authenticated={authenticated}
                className="rounded border border-[var(--tessarin-border)] px-2 py-1 text-xs disabled:opacity-50"
              />
            )}
            {direct !== null && (
              <button
                type="button"
                title="Reset 1:1 encryption if messages or calls fail after re-login"
                onClick={() => void chat.resetPeerEncryption(direct.userId)}
                className="rounded border border-[var(--tessarin-border)] px-2 py-1 text-xs"
              >
                Reset crypto
              </button>
            )}
            {direct !== null && (
              <CallButton
                target={{
                  kind: 'direct',
                  conversationId,
                  peerUserId: direct.userId,
                  peerLabel: contactLabels.get(direct.userId) ?? direct.displayName,
                }}
                authenticated={authenticated}
                className="rounded border border-[var(--tessarin-border)] px-2 py-1 text-xs disabled:opacity-50"
              />
            )}
          </>
        ) : (
          <p className="text-sm text-[var(--tessarin-fg-muted)]">Select a contact or group to open a conversation</p>
        )}
      </header>
      {open && group !== null && groupPanels?.bar}
      {open ? (
        messages.length === 0 ? (
          <div className="flex flex-1 flex-col items-center justify-center gap-2 p-6 text-center">
            <div className="rounded-panel shadow-panel max-w-md border border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] p-4 text-sm">
              {group !== null ? (
                <>
                  Group <b>{name}</b> — messages use sender keys (<code>sendGroup</code>). Confirm new members before they
                  receive your SKDM.
                </>
              ) : (
                <>
                  Say hello to <b>{name}</b> — text and emoji work. Messages are sealed with the Double Ratchet in the
                  native layer and synced on reconnect.
                </>
              )}
            </div>
            <p className="text-xs text-[var(--tessarin-fg-muted)]">Signed in as {session?.username ?? ''}</p>
          </div>
        ) : (
          <ConversationLines
            messages={messages}
            conversationId={conversationId}
            showSender={group !== null}
            contactLabels={contactLabels}
          />
        )
      ) : (
        <div className="flex min-h-0 flex-1 flex-col items-center gap-3 overflow-y-auto p-6 text-center">
          <AppLogo size={72} rounded="2xl" alt="" />
          <h2 className="text-xl font-semibold">Welcome to Tessarin</h2>
          <p className="max-w-md text-sm text-[var(--tessarin-fg-muted)]">
            Add friends, open a direct chat, or create a group. Group crypto uses sender keys with local membership confirm
            before SKDM.
          </p>
          <DeveloperPanels />
        </div>
      )}
      {statusLine !== null && (
        <p
          className="px-4 py-1 text-xs"
          style={{ color: statusLine.error ? 'var(--tessarin-status-busy)' : 'var(--tessarin-fg-muted)' }}
        >
          {statusLine.text}
        </p>
      )}
      {open && group !== null && groupPanels?.footer}
      <DraftComposer
        conversationId={conversationId}
        peerUserId={direct?.userId ?? null}
        isGroup={group !== null}
        authenticated={authenticated}
        placeholder={placeholder}
      />
      <SafetyNumberDialog
        details={review.details}
        busy={review.busy}
        onAccept={(peerUserId) => void review.accept(peerUserId)}
        onDismiss={review.dismiss}
      />
    </section>
  );
}
