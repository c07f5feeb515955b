// The composer of the open conversation with its draft and sending: a key typed into it draws
// the composer again, not the conversation around it.
import { memo, useEffect, useRef, useState } from 'react';

import { Composer } from './Composer';
import { ComposerTools } from './media/ComposerTools';
import { useChatOperations } from './chatContext';

export interface DraftComposerProps {
  conversationId: string | null;
  /** The peer of an open direct conversation. */
  peerUserId: string | null;
  /** Whether the open conversation is a group. */
  isGroup: boolean;
  authenticated: boolean;
  placeholder: string;
}

// Drawn again only when its own props change, not with the conversation's lines.
export const DraftComposer = memo(function DraftComposer({
  conversationId,
  peerUserId,
  isGroup,
  authenticated,
  placeholder,
}: DraftComposerProps) {
  // the operations only: the composer does not draw again for every arriving line
  const chat = useChatOperations();
  const [draft, setDraft] = useState('');
  const [sending, setSending] = useState(false);
  const composerBox = useRef<HTMLTextAreaElement>(null);
  // whether the box held the focus when its line was sent: it gets it back once the send ends
  const refocusAfterSend = useRef(false);
  const open = conversationId !== null;

  useEffect(() => {
    if (sending || !refocusAfterSend.current) return;
    refocusAfterSend.current = false;
    // only when nothing else took the focus meanwhile
    const focused = document.activeElement;
    if (focused === null || focused === document.body) composerBox.current?.focus();
  }, [sending]);
  const canSend = open && authenticated && !sending;

  const send = async () => {
    if (conversationId === null || draft.trim() === '' || sending || !authenticated || (peerUserId === null && !isGroup)) {
      return;
    }
    setSending(true);
    chat.clearSendError();
    const body = draft;
    // The box is disabled while sending, which takes its focus away; letting go of it first keeps
    // emptying it cheap (emptying the box that holds the focus costs the web view a frame of about
    // 10 ms, which the send's answers from the native side would wait for).
    refocusAfterSend.current = document.activeElement === composerBox.current;
    composerBox.current?.blur();
    setDraft('');
    try {
      const sent =
        peerUserId !== null
          ? await chat.sendText({ conversationId, peerUserId, body })
          : await chat.sendGroupText({ conversationId, body });
      if (!sent) setDraft(body);
    } catch (reason) {
      console.warn('[tessarin] send failed', reason);
    } finally {
      setSending(false);
    }
  };

  const sendImageFile = async (file: File) => {
    if (conversationId === null || !canSend) return;
    setSending(true);
    chat.clearSendError();
    const caption = draft.trim() === '' ? undefined : draft.trim();
    try {
      const sent = await chat.sendImage(
        isGroup
          ? { conversationId, isGroup: true, file, mime: file.type, caption }
          : { conversationId, peerUserId: peerUserId ?? undefined, file, mime: file.type, caption },
      );
      if (sent) setDraft('');
    } catch (reason) {
      console.warn('[tessarin] image send failed', reason);
    } finally {
      setSending(false);
    }
  };

  return (
    <Composer
      draft={draft}
      onDraftChange={setDraft}
      placeholder={placeholder}
      disabled={!open || sending}
      canSend={canSend}
      onSend={() => void send()}
      textareaRef={composerBox}
      tools={
        <ComposerTools
          conversationId={conversationId}
          canSend={canSend}
          sending={sending}
          draft={draft}
          onDraftChange={setDraft}
          textarea={composerBox}
          onPickImage={sendImageFile}
        />
      }
    />
  );
});
