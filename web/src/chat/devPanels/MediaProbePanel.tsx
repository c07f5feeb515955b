// The media probe panel: what this web view offers for microphone, camera, screen capture and
// WebRTC, with a report to paste into the project's media notes.
import { useState } from 'react';

import {
  copyConsoleText,
  pageProbeHost,
  probeEnvironment,
  probeMarkdown,
  runApiProbes,
  runFullProbes,
  type MediaProbeResult,
  type ProbeRun,
  type ProbeStatus,
} from '../../debug';
import { PanelCard, panelButtonClass } from './PanelCard';

const STATUS_COLORS: Readonly<Record<ProbeStatus, string>> = {
  pass: 'var(--tessarin-status-available)',
  fail: 'var(--tessarin-status-busy)',
  skip: 'var(--tessarin-status-away)',
  unsupported: 'var(--tessarin-status-invisible)',
};

export const CLIPBOARD_FAILED_TEXT = 'Clipboard write failed — copy from the pre block manually.';

function ResultRow({ result }: { result: MediaProbeResult }) {
  const color = STATUS_COLORS[result.status];
  return (
    <li className="flex flex-col gap-0.5 border-t border-[var(--tessarin-border)] py-1" data-probe={result.id}>
      <div className="flex items-center gap-2">
        <span className="tessarin-status-dot" style={{ background: color }} />
        <span className="font-mono text-xs font-semibold" style={{ color }}>
          {result.status.toUpperCase()}
        </span>
        <span>{result.label}</span>
      </div>
      <div className="break-all text-xs text-[var(--tessarin-fg-muted)]">
        {`${result.detail}${result.errorName ? ` · ${result.errorName}` : ''} · ${String(result.durationMs)}ms`}
      </div>
    </li>
  );
}

export function MediaProbePanel() {
  const [host] = useState(pageProbeHost);
  const env = probeEnvironment(host);
  const [run, setRun] = useState<ProbeRun | null>(null);
  const [running, setRunning] = useState(false);
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const start = async (full: boolean) => {
    if (running) return;
    setRunning(true);
    setError(null);
    setCopied(false);
    try {
      const ranAt = new Date().toISOString();
      const results = await (full ? runFullProbes(host) : runApiProbes(host));
      setRun({ ranAt, environment: env, results });
    } catch (reason) {
      setError(reason instanceof Error ? reason.message : String(reason));
    } finally {
      setRunning(false);
    }
  };
  const copy = async () => {
    if (run === null) return;
    const ok = await copyConsoleText(probeMarkdown(run), { clipboard: navigator.clipboard, document });
    setCopied(ok);
    setError(ok ? null : CLIPBOARD_FAILED_TEXT);
  };

  return (
    <PanelCard title="Media capabilities probe (calls groundwork)">
      <p className="text-[var(--tessarin-fg-muted)]">
        Checks <code>getUserMedia</code> (microphone and camera) and <code>getDisplayMedia</code> (screen) in this web
        view; collect the results in the media capability notes of the project. OS permission dialogs may appear.
      </p>
      <table className="mt-2 text-xs">
        <tbody>
          <tr>
            <th className="pr-3 text-left font-medium">OS guess</th>
            <td>{env.osGuess}</td>
          </tr>
          <tr>
            <th className="pr-3 text-left font-medium">Runtime</th>
            <td>{env.inShell ? 'Desktop shell web view' : 'Browser'}</td>
          </tr>
          <tr>
            <th className="pr-3 text-left font-medium">getUserMedia</th>
            <td>{env.hasGetUserMedia ? 'API present' : 'missing'}</td>
          </tr>
          <tr>
            <th className="pr-3 text-left font-medium">getDisplayMedia</th>
            <td>{env.hasGetDisplayMedia ? 'API present' : 'missing'}</td>
          </tr>
        </tbody>
      </table>
      <div className="mt-2 flex flex-wrap gap-2">
        <button type="button" disabled={running} className={panelButtonClass} onClick={() => void start(false)}>
          {running ? 'Running…' : 'Run API probes'}
        </button>
        <button type="button" disabled={running} className={panelButtonClass} onClick={() => void start(true)}>
          Run full (mic + cam + screen)
        </button>
        {run !== null && (
          <button type="button" className={panelButtonClass} onClick={() => void copy()}>
            {copied ? 'Copied' : 'Copy markdown'}
          </button>
        )}
      </div>
      {error !== null && (
        <p className="mt-2 text-xs" style={{ color: 'var(--tessarin-status-busy)' }}>
          {error}
        </p>
      )}
      {run === null ? (
        <p className="mt-2 text-xs text-[var(--tessarin-fg-muted)]">
          Tip: run the full probes in the desktop shell on each operating system and paste the report into the media
          capability notes.
        </p>
      ) : (
        <ul className="mt-2">
          {run.results.map((result) => (
            <ResultRow key={result.id} result={result} />
          ))}
        </ul>
      )}
    </PanelCard>
  );
}
