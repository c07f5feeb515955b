// The names call control shows: the labels of peers it was told of, and the group conversations
// it has heard of (their members and label), so that an invite or a call in one counts as a
// group call.
import type { GroupCallArgs } from './callTypes';

export interface RememberedGroup {
  memberUserIds: string[];
  groupLabel: string | null;
}

const toEntries = (labels: GroupCallArgs['memberLabels']): [string, string][] => {
  if (!labels) return [];
  if (labels instanceof Map) return [...(labels as ReadonlyMap<string, string>).entries()];
  return Object.entries(labels as Record<string, string>);
};

export class CallDirectory {
  private readonly peerLabels = new Map<string, string>();
  private readonly groups = new Map<string, RememberedGroup>();

  labelOf(userId: string): string | undefined {
    return this.peerLabels.get(userId);
  }

  setLabel(userId: string, label: string): void {
    this.peerLabels.set(userId, label);
  }

  /** Keeps every non-empty label given. */
  mergeLabels(labels: GroupCallArgs['memberLabels']): void {
    for (const [id, label] of toEntries(labels)) if (id && label) this.peerLabels.set(id, label);
  }

  labelsSnapshot(): Record<string, string> {
    return Object.fromEntries(this.peerLabels);
  }

  /** The group's labels, members and label. */
  rememberGroup(args: GroupCallArgs): void {
    this.mergeLabels(args.memberLabels);
    this.groups.set(args.conversationId, { memberUserIds: [...args.memberUserIds], groupLabel: args.groupLabel ?? null });
  }

  group(conversationId: string): RememberedGroup | undefined {
    return this.groups.get(conversationId);
  }

  isRememberedGroup(conversationId: string | null | undefined): boolean {
    return !!conversationId && this.groups.has(conversationId);
  }
}
