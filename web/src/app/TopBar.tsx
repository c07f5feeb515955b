// The header of the signed-in window: logo and name, own presence, theme, settings, sign-out.
import { useId } from 'react';

import { AppLogo } from '../auth/AppLogo';
import type { PresenceStatus } from '../contract/serverContract';
import { isOneOf } from '../lib/choices';
import { ChoiceSelect } from '../lib/ChoiceSelect';
import { PRESENCE_COLORS, PRESENCE_LABELS } from '../theme/presence';
import type { ThemeId } from '../theme/themes';

export const PRESENCE_ORDER: readonly PresenceStatus[] = ['available', 'away', 'busy', 'invisible'];

export const isPresenceStatus = isOneOf(PRESENCE_ORDER);

export interface TopBarProps {
  status: PresenceStatus;
  onStatusChange: (status: PresenceStatus) => void;
  theme: ThemeId;
  onToggleTheme: () => void;
  displayName: string;
  onLogout?: () => void;
  onOpenSettings?: () => void;
}

const buttonClass = 'rounded border border-[var(--tessarin-border)] px-2 py-1 text-xs';

export function TopBar({ status, onStatusChange, theme, onToggleTheme, displayName, onLogout, onOpenSettings }: TopBarProps) {
  const selectId = useId();
  return (
    <header className="tessarin-topbar-classic flex h-12 shrink-0 items-center gap-3 border-b border-[var(--tessarin-border)] px-3">
      <AppLogo size={32} rounded="lg" alt="" className="shadow-panel" />
      <div className="min-w-0 flex-1 leading-tight">
        <div className="text-sm font-semibold">Tessarin</div>
        <div className="truncate text-xs opacity-80">{displayName || 'Private messenger'}</div>
      </div>
      <span className="tessarin-status-dot" style={{ background: PRESENCE_COLORS[status] }} />
      <label htmlFor={selectId} className="sr-only">
        Status
      </label>
      <ChoiceSelect
        id={selectId}
        aria-label="Your status"
        value={status}
        choices={PRESENCE_ORDER}
        labelOf={(value) => PRESENCE_LABELS[value]}
        onChoose={onStatusChange}
        className="rounded border border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] px-1 py-0.5 text-xs text-[var(--tessarin-fg)]"
      />
      <button type="button" title={`Theme: ${theme} (click to cycle)`} onClick={onToggleTheme} className={buttonClass}>
        Theme
      </button>
      {onOpenSettings && (
        <button type="button" title="Settings" aria-label="Settings" onClick={onOpenSettings} className={buttonClass}>
          Settings
        </button>
      )}
      {onLogout && (
        <button type="button" title="Log out and clear secure session" onClick={onLogout} className={buttonClass}>
          Log out
        </button>
      )}
    </header>
  );
}
