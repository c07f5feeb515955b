// The frame of a developer panel: title, description, buttons and the output lines.
import type { ReactNode } from 'react';

export const panelButtonClass =
  'rounded border border-[var(--tessarin-border)] px-3 py-1 text-sm disabled:opacity-50';

export function PanelCard({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section
      aria-label={title}
      className="rounded-panel shadow-panel w-full max-w-2xl border border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] p-4 text-left text-sm"
    >
      <h3 className="mb-1 font-semibold">{title}</h3>
      {children}
    </section>
  );
}

export function PanelOutput({ lines }: { lines: readonly string[] }) {
  if (lines.length === 0) return null;
  return (
    <pre className="mt-2 max-h-60 overflow-auto whitespace-pre-wrap break-all rounded bg-[var(--tessarin-bg-muted)] p-2 font-mono text-xs">
      {lines.join('\n')}
    </pre>
  );
}
