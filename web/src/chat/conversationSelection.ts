// What the main window shows: nothing, a direct conversation or a group.
export type ConversationSelection =
  | { kind: 'direct'; userId: string; conversationId: string | null; displayName: string }
  | { kind: 'group'; conversationId: string; title: string }
  | null;

export function isSelectedDirect(selection: ConversationSelection, userId: string): boolean {
  return selection?.kind === 'direct' && selection.userId === userId;
}

export function isSelectedGroup(selection: ConversationSelection, conversationId: string): boolean {
  return selection?.kind === 'group' && selection.conversationId === conversationId;
}
