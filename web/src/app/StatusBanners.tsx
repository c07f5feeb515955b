// Full-width rows across the top of the window: the unclean previous exit and group key health.
import { useChatField } from '../chat';
import { shortId } from '../chat/messageFormat';
import { useGroups } from '../groups/groupsContext';

export interface StatusBannersProps {
  uncleanExit: boolean;
  onDismissUnclean: () => void;
}

type GroupTitles = readonly { id: string; title?: string | null | undefined }[];

const UNCLEAN_TITLE = 'App did not shut down cleanly';
const SIGNED_OUT_TEXT = 'Sign in to assess group crypto. Prefer closing the window normally so keys can be saved.';
const SIGNED_IN_TEXT =
  'Groups are marked as needing recovery — we are not assuming keys are still valid. Prefer closing the window normally so keys can be saved. Full leave+rejoin repair comes in a later step. This is not caused by a normal network disconnect.';

const bannerClass =
  'flex w-full items-center gap-3 border-b border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] px-4 py-2 text-sm';

export function groupLabel(id: string, groups: GroupTitles): string {
  const title = groups.find((group) => group.id === id)?.title?.trim() ?? '';
  return title === '' ? shortId(id) : title;
}

export function UncleanExitBanner({ signedIn, onDismiss }: { signedIn: boolean; onDismiss: () => void }) {
  return (
    <div role="status" className={bannerClass}>
      <div className="min-w-0 flex-1">
        <div className="font-semibold">{UNCLEAN_TITLE}</div>
        <div className="text-[var(--tessarin-fg-muted)]">{signedIn ? SIGNED_IN_TEXT : SIGNED_OUT_TEXT}</div>
      </div>
      <button type="button" onClick={onDismiss} className="rounded border border-[var(--tessarin-border)] px-3 py-1">
        Dismiss
      </button>
    </div>
  );
}

export function StatusBanners({ uncleanExit, onDismissUnclean }: StatusBannersProps) {
  const groups = useChatField((snapshot) => snapshot.groups);
  const { groupCryptoHealth } = useGroups();
  const byHealth = (health: string) =>
    Object.entries(groupCryptoHealth)
      .filter(([, value]) => value === health)
      .map(([id]) => groupLabel(id, groups));
  const recovering = byHealth('needs_recovery');
  const sharing = byHealth('pending_peers');
  return (
    <>
      {uncleanExit && <UncleanExitBanner signedIn onDismiss={onDismissUnclean} />}
      {recovering.length > 0 && (
        <div role="status" className={`${bannerClass} text-[var(--tessarin-fg-muted)]`}>
          {`Group crypto needs recovery: ${recovering.join(', ')} — rejoin or wait for repair flow (repair arrives in a later release)`}
        </div>
      )}
      {sharing.length > 0 && (
        <div role="status" className={`${bannerClass} text-[var(--tessarin-fg-muted)]`}>
          {`Sharing your group key with members (SKDM): ${sharing.join(', ')} — you can still send; peers need this to read you.`}
        </div>
      )}
    </>
  );
}
