// The debug log as a console along the bottom of the window, opened and closed with
// Ctrl+Shift+L (Escape closes it). The host is mounted beside the app shell for the page's
// whole life, so the console also works on the sign-in screen.
import { useEffect, useId, useRef, useState } from 'react';

import { ChoiceSelect } from '../lib/ChoiceSelect';
import {
  CONSOLE_FILTERS,
  EMPTY_CONSOLE_TEXT,
  consoleCopyText,
  consoleKeyAction,
  copyConsoleText,
  filterConsoleEntries,
  type ConsoleFilter,
} from './consoleLogic';
import { clearDebugLog, getDebugEntries, subscribeDebugLog, type DebugLevel } from './debugLog';
import { formatDebugEntry } from './formatDebugEntry';
import { attachNativeLogBridge } from './nativeLogBridge';

const LEVEL_COLORS: Readonly<Record<DebugLevel, string>> = {
  error: '#f87171',
  warn: '#fbbf24',
  debug: 'var(--tessarin-fg-muted)',
  info: 'var(--tessarin-fg)',
};

const buttonClass = 'rounded border border-[var(--tessarin-border)] px-2 py-0.5';

export function DebugConsole({ onClose }: { onClose: () => void }) {
  const [entries, setEntries] = useState(getDebugEntries);
  useEffect(
    () =>
      subscribeDebugLog(() => {
        setEntries(getDebugEntries());
      }),
    [],
  );
  const [filter, setFilter] = useState<ConsoleFilter>('all');
  const [autoScroll, setAutoScroll] = useState(true);
  const filterId = useId();
  const listRef = useRef<HTMLDivElement>(null);
  const shown = filterConsoleEntries(entries, filter);

  useEffect(() => {
    const list = listRef.current;
    if (autoScroll && list) list.scrollTop = list.scrollHeight;
  }, [shown.length, autoScroll]);

  return (
    <div
      role="dialog"
      aria-label="Debug console"
      className="fixed inset-x-0 bottom-0 z-[100] flex max-h-[45vh] flex-col border-t border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] text-xs text-[var(--tessarin-fg)]"
      style={{ boxShadow: '0 -4px 16px rgb(0 0 0 / 25%)' }}
    >
      <div className="flex shrink-0 items-center gap-3 border-b border-[var(--tessarin-border)] px-3 py-1">
        <span className="font-bold">Debug console</span>
        <span className="text-[var(--tessarin-fg-muted)]">Ctrl+Shift+L · Esc</span>
        <label htmlFor={filterId}>Filter</label>
        <ChoiceSelect
          id={filterId}
          value={filter}
          choices={CONSOLE_FILTERS}
          onChoose={setFilter}
          className="rounded border border-[var(--tessarin-border)] bg-[var(--tessarin-bg)] px-1"
        />
        <label className="flex items-center gap-1">
          <input
            type="checkbox"
            checked={autoScroll}
            onChange={(event) => {
              setAutoScroll(event.target.checked);
            }}
          />
          Auto-scroll
        </label>
        <span className="flex-1" />
        <button
          type="button"
          className={buttonClass}
          onClick={() => void copyConsoleText(consoleCopyText(getDebugEntries()), { clipboard: navigator.clipboard, document })}
        >
          Copy all
        </button>
        <button type="button" className={buttonClass} onClick={clearDebugLog}>
          Clear
        </button>
        <button type="button" className={buttonClass} onClick={onClose}>
          Close
        </button>
      </div>
      <div ref={listRef} className="min-h-0 flex-1 overflow-y-auto px-3 py-1 font-mono text-[11px]">
        {shown.length === 0 ? (
          <div className="text-[var(--tessarin-fg-muted)]">{EMPTY_CONSOLE_TEXT}</div>
        ) : (
          shown.map((entry) => (
            <div key={entry.id} className="whitespace-pre-wrap break-all" style={{ color: LEVEL_COLORS[entry.level] }}>
              {formatDebugEntry(entry)}
            </div>
          ))
        )}
      </div>
    </div>
  );
}

export function DebugConsoleHost() {
  const [open, setOpen] = useState(false);

  useEffect(() => attachNativeLogBridge(), []);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = consoleKeyAction(event, open);
      if (action === null) return;
      if (action === 'toggle') event.preventDefault();
      setOpen(action === 'toggle' ? !open : false);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);

  return open ? (
    <DebugConsole
      onClose={() => {
        setOpen(false);
      }}
    />
  ) : null;
}
