// A line that arrives while the window is not focused raises the attention hint and a desktop
// notification (each as its setting says). In a known group the title is the group's and the
// body names the sender; otherwise the title is the sender's name.
import type { Conversation } from '../contract/serverContract';
import { announceArrivingMessage, pageDesktopActions, type ArrivingMessage } from '../settings';
import type { ConversationMessage } from './chatTypes';
import { shortId } from './messageFormat';

export function arrivalNotice(
  line: Pick<ConversationMessage, 'conversationId' | 'peerUserId' | 'body'>,
  groups: readonly Pick<Conversation, 'id' | 'title'>[],
  senderNames: ReadonlyMap<string, string>,
): ArrivingMessage {
  const sender = senderNames.get(line.peerUserId)?.trim() || shortId(line.peerUserId);
  const group = groups.find((candidate) => candidate.id === line.conversationId);
  if (group === undefined) return { title: sender, body: line.body };
  return { title: group.title?.trim() || shortId(group.id), body: `${sender}: ${line.body}` };
}

const documentFocused = () => typeof document !== 'undefined' && document.hasFocus();

/** The desktop's answer to an arriving line; never fails the caller. */
export function announceOnDesktop(message: ArrivingMessage): void {
  announceArrivingMessage(message, documentFocused(), pageDesktopActions()).catch((reason: unknown) => {
    console.warn('[tessarin] new message notice failed', reason);
  });
}
