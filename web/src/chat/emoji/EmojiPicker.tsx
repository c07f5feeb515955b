// The composer's emoji picker: a "Recent" tab and the eight categories, a grid of 8 columns,
// and the recent list in local storage. Escape or a press outside closes it, except a press on
// an element marked data-emoji-toggle (the composer's emoji button toggles the picker itself).
import { type RefObject, useEffect, useRef, useState } from 'react';

import { useEscapeToClose } from '../useEscapeToClose';
import { EMOJI_CATEGORIES } from './emojiCategories';
import { readRecentEmoji, rememberRecentEmoji } from './recentEmoji';

export interface EmojiPickerProps {
  onPick: (emoji: string) => void;
  onClose: () => void;
  disabled?: boolean;
}

const RECENT_TAB = 'recent';

interface TabView {
  id: string;
  label: string;
  icon: string;
}

const TABS: readonly TabView[] = [
  { id: RECENT_TAB, label: 'Recent', icon: '🕒' },
  ...EMOJI_CATEGORIES.map(({ id, label, icon }) => ({ id, label, icon })),
];

function useCloseOnEscapeAndOutsidePress(panel: RefObject<HTMLDivElement | null>, onClose: () => void) {
  const closeRef = useEscapeToClose(onClose);
  useEffect(() => {
    const onMouseDown = (event: MouseEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (panel.current?.contains(target) === true) return;
      if (target instanceof Element && target.closest('[data-emoji-toggle]') !== null) return;
      closeRef.current();
    };
    document.addEventListener('mousedown', onMouseDown);
    return () => {
      document.removeEventListener('mousedown', onMouseDown);
    };
  }, [panel, closeRef]);
}

export function EmojiPicker({ onPick, onClose, disabled = false }: EmojiPickerProps) {
  const [recent, setRecent] = useState<string[]>(readRecentEmoji);
  const [activeTab, setActiveTab] = useState(() => (recent.length > 0 ? RECENT_TAB : 'smileys'));
  const panel = useRef<HTMLDivElement>(null);
  useCloseOnEscapeAndOutsidePress(panel, onClose);

  const category = EMOJI_CATEGORIES.find((entry) => entry.id === activeTab);
  const emojis = activeTab === RECENT_TAB ? recent : (category?.emojis ?? []);
  const gridLabel = activeTab === RECENT_TAB ? 'Recent emojis' : (category?.label ?? 'Emojis');
  const emptyText = activeTab === RECENT_TAB ? 'No recent emojis yet — pick one below.' : 'No emojis in this category.';

  const pick = (emoji: string) => {
    if (disabled) return;
    setRecent(rememberRecentEmoji(recent, emoji));
    onPick(emoji);
  };

  return (
    <div
      ref={panel}
      role="dialog"
      aria-label="Emoji picker"
      className="absolute bottom-full left-0 z-20 mb-2 w-[20rem] max-w-[calc(100vw-2rem)] rounded-lg border border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] p-2 shadow-lg"
    >
      {/* One row of tabs: it scrolls sideways where the nine do not fit. */}
      <div role="tablist" aria-label="Emoji categories" className="mb-2 flex flex-nowrap justify-between gap-0.5 overflow-x-auto">
        {TABS.map((tab) => (
          <button
            key={tab.id}
            id={`emoji-tab-${tab.id}`}
            type="button"
            role="tab"
            aria-selected={tab.id === activeTab}
            title={tab.label}
            className={`shrink-0 rounded px-1 py-1 text-base leading-none ${tab.id === activeTab ? 'bg-[var(--tessarin-brand)] text-white' : 'hover:bg-[var(--tessarin-bg-muted)]'}`}
            onClick={() => {
              setActiveTab(tab.id);
            }}
          >
            <span aria-hidden="true">{tab.icon}</span>
            <span className="sr-only">{tab.label}</span>
          </button>
        ))}
      </div>
      {/* As high on every tab, and its scroll bar beside the last column, never over it. */}
      <div role="group" aria-label={gridLabel} className="tessarin-scroll-beside h-[13rem] overflow-y-auto">
        {emojis.length === 0 ? (
          <p className="p-2 text-sm text-[var(--tessarin-fg-muted)]">{emptyText}</p>
        ) : (
          <div className="grid grid-cols-8 gap-1">
            {emojis.map((emoji, index) => (
              <button
                // the travel list holds some emoji twice, so the place is part of the key
                key={`${String(index)}-${emoji}`}
                type="button"
                title={emoji}
                disabled={disabled}
                className="rounded p-1 text-xl leading-none hover:bg-[var(--tessarin-bg-muted)] disabled:opacity-50"
                onClick={() => {
                  pick(emoji);
                }}
              >
                {emoji}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
