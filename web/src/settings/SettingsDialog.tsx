// The settings dialog: profile (display name), appearance (theme), notifications, behaviour
// (close to tray) and updates. It closes only through "Close".
import { type SyntheticEvent, useEffect, useId, useState, useSyncExternalStore } from 'react';

import { useAuth } from '../auth';
import { ChoiceSelect } from '../lib/ChoiceSelect';
import { THEME_IDS, THEME_LABELS, type ThemeId } from '../theme/themes';
import type { SettingName, SettingsStore } from './localSettings';
import { QuitToFinishButton } from './UpdateBanner';
import { manualResultText, type UpdateState } from './updateState';
import { ModalFrame } from '../theme';

export const DISPLAY_NAME_MAX = 64;
export const EMPTY_NAME_TEXT = 'Display name cannot be empty.';
export const SAVE_FAILED_TEXT = 'Could not save — check your connection and try again.';

export interface SettingsDialogProps {
  open: boolean;
  onClose: () => void;
  settings: SettingsStore;
  updates: UpdateState;
  theme: ThemeId;
  onThemeChange: (theme: ThemeId) => void;
  closeToTray: boolean;
  onCloseToTrayChange: (enabled: boolean) => void;
}

const SUCCESS = { color: 'var(--tessarin-status-available)' };
const FAILURE = { color: 'var(--tessarin-status-busy)' };
const sectionTitle = 'mb-2 text-xs font-semibold uppercase tracking-wide text-[var(--tessarin-fg-muted)]';
const buttonClass = 'rounded border border-[var(--tessarin-border)] px-3 py-1 text-sm disabled:opacity-50';

function Checkbox({ label, checked, onChange }: { label: string; checked: boolean; onChange: () => void }) {
  return (
    <label className="flex items-center gap-2 text-sm">
      <input type="checkbox" checked={checked} onChange={onChange} />
      {label}
    </label>
  );
}

function UpdatesSection({ updates }: { updates: UpdateState }) {
  const { manual, busy } = useSyncExternalStore(updates.subscribe, updates.getSnapshot);
  let result = null;
  if (manual !== null) {
    const text = manualResultText(manual);
    switch (manual.status) {
      case 'up-to-date':
        result = <p style={SUCCESS}>{text}</p>;
        break;
      case 'error':
        result = <p style={FAILURE}>{text}</p>;
        break;
      case 'available':
        result = (
          <div className="flex flex-col items-start gap-2">
            <p>{text}</p>
            <button type="button" disabled={busy !== null} className={buttonClass} onClick={() => void updates.installFromDialog()}>
              {busy === 'installing' ? 'Downloading…' : 'Download & install'}
            </button>
          </div>
        );
        break;
      case 'restart-required':
        result = (
          <div className="flex flex-wrap items-center gap-2">
            <p>{text}</p>
            <QuitToFinishButton className={buttonClass} />
          </div>
        );
        break;
      case 'no-longer-offered':
        result = <p className="text-[var(--tessarin-fg-muted)]">{text}</p>;
    }
  }
  return (
    <section>
      <h3 className={sectionTitle}>Updates</h3>
      <div className="flex items-center justify-between gap-2 text-sm">
        <span>Check for a newer version</span>
        <button type="button" disabled={busy !== null} className={buttonClass} onClick={() => void updates.manualCheck()}>
          {busy !== null ? 'Checking…' : 'Check'}
        </button>
      </div>
      {result !== null && <div className="mt-2 text-sm">{result}</div>}
    </section>
  );
}

export function SettingsDialog(props: SettingsDialogProps) {
  if (!props.open) return null;
  return <OpenSettingsDialog {...props} />;
}

function OpenSettingsDialog({
  onClose,
  settings,
  updates,
  theme,
  onThemeChange,
  closeToTray,
  onCloseToTrayChange,
}: SettingsDialogProps) {
  // eslint-disable-next-line @typescript-eslint/unbound-method -- the context's functions are bound to their store
  const { session, updateDisplayName } = useAuth();
  const nameId = useId();
  const themeId = useId();
  const [name, setName] = useState(session?.displayName ?? '');
  const [profileLine, setProfileLine] = useState<{ ok: boolean; text: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const stored = useSyncExternalStore(settings.subscribe, settings.getSnapshot);

  // every opening starts from what is stored and with an empty result line
  useEffect(() => {
    settings.reload();
    updates.resetManual();
  }, [settings, updates]);

  const save = async (event: SyntheticEvent) => {
    event.preventDefault();
    if (saving) return;
    const trimmed = name.trim();
    if (trimmed === '') {
      setProfileLine({ ok: false, text: EMPTY_NAME_TEXT });
      return;
    }
    setSaving(true);
    setProfileLine(null);
    const saved = await updateDisplayName(trimmed);
    setSaving(false);
    setProfileLine(saved ? { ok: true, text: 'Saved.' } : { ok: false, text: SAVE_FAILED_TEXT });
  };
  const toggle = (field: SettingName) => () => {
    settings.toggle(field);
  };

  return (
    <ModalFrame title="Settings" onSubmit={(event) => void save(event)} layout="flex max-h-full w-full max-w-[32rem] flex-col gap-4 overflow-y-auto">
      <section>
        <h3 className={sectionTitle}>Profile</h3>
        <label htmlFor={nameId} className="block text-sm">
          Display name
        </label>
        <input
          id={nameId}
          autoFocus
          maxLength={DISPLAY_NAME_MAX}
          value={name}
          onChange={(event) => {
            setName(event.target.value);
          }}
          className="mt-1 w-full rounded border border-[var(--tessarin-border)] bg-[var(--tessarin-bg)] px-2 py-1 text-sm"
        />
        <p className="mt-1 text-xs text-[var(--tessarin-fg-muted)]">
          {`Shown to your contacts. Your username (@${session?.username ?? ''}) is not editable.`}
        </p>
        {profileLine !== null && (
          <p className="mt-1 text-sm" style={profileLine.ok ? SUCCESS : FAILURE}>
            {profileLine.text}
          </p>
        )}
      </section>
      <section>
        <h3 className={sectionTitle}>Appearance</h3>
        <label htmlFor={themeId} className="mr-2 text-sm">
          Theme
        </label>
        <ChoiceSelect
          id={themeId}
          value={theme}
          choices={THEME_IDS}
          labelOf={(id) => THEME_LABELS[id]}
          onChoose={onThemeChange}
          className="rounded border border-[var(--tessarin-border)] bg-[var(--tessarin-bg)] px-1 py-0.5 text-sm"
        />
      </section>
      <section className="flex flex-col gap-1">
        <h3 className={sectionTitle}>Notifications</h3>
        <Checkbox label="Show notification pop-ups" checked={stored.toastEnabled} onChange={toggle('toastEnabled')} />
        <Checkbox label="Flash the taskbar icon" checked={stored.taskbarFlashEnabled} onChange={toggle('taskbarFlashEnabled')} />
        <p className="text-xs text-[var(--tessarin-fg-muted)]">Notifications appear only while the window is not focused.</p>
      </section>
      <section>
        <h3 className={sectionTitle}>Behavior</h3>
        <Checkbox
          label="Minimize to tray when the window is closed"
          checked={closeToTray}
          onChange={() => {
            onCloseToTrayChange(!closeToTray);
          }}
        />
      </section>
      <UpdatesSection updates={updates} />
      <div className="flex justify-end gap-2 border-t border-[var(--tessarin-border)] pt-3">
        <button
          type="submit"
          disabled={saving}
          className="rounded bg-[var(--tessarin-brand)] px-3 py-1 text-sm font-medium text-white disabled:opacity-50"
        >
          Save profile
        </button>
        <button type="button" onClick={onClose} className={buttonClass}>
          Close
        </button>
      </div>
    </ModalFrame>
  );
}
