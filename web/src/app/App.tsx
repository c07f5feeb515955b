// Placeholder until the messenger's screens land: shows that the page runs inside the shell and
// lets one command be invoked, with its answer or error text.
import { useEffect, useState } from 'react';

import { errorText, invoke, isDesktop, onFocusChanged } from '../platform/bridge';

type Answer = { kind: 'ok'; text: string } | { kind: 'err'; text: string } | null;

export function App() {
  const [command, setCommand] = useState('lifecycle_take_boot_status');
  const [answer, setAnswer] = useState<Answer>(null);
  const [busy, setBusy] = useState(false);
  const [focused, setFocused] = useState<boolean | null>(null);

  useEffect(() => onFocusChanged(setFocused), []);

  const run = async () => {
    setBusy(true);
    try {
      const value = await invoke(command);
      setAnswer({ kind: 'ok', text: JSON.stringify(value) });
    } catch (reason) {
      setAnswer({ kind: 'err', text: errorText(reason) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-6 bg-slate-50 p-8 text-slate-900">
      <img src="/tessarin-icon-128.png" alt="" width={96} height={96} />
      <h1 className="text-3xl font-semibold">Tessarin</h1>
      <p id="status" className="text-slate-600">
        {isDesktop() ? 'Running in the desktop shell.' : 'Running without the desktop shell.'}
        {focused === null ? '' : focused ? ' Window focused.' : ' Window in the background.'}
      </p>
      <form
        className="flex w-full max-w-xl gap-2"
        onSubmit={(event) => {
          event.preventDefault();
          void run();
        }}
      >
        <input
          id="command"
          aria-label="Command"
          className="flex-1 rounded border border-slate-300 px-3 py-2 font-mono text-sm"
          value={command}
          onChange={(event) => {
            setCommand(event.target.value);
          }}
        />
        <button
          id="invoke"
          type="submit"
          disabled={busy}
          className="rounded bg-indigo-600 px-4 py-2 font-medium text-white disabled:opacity-50"
        >
          Invoke
        </button>
      </form>
      {answer && (
        <pre
          id="answer"
          data-kind={answer.kind}
          className={`max-w-xl whitespace-pre-wrap break-all rounded p-3 text-sm ${
            answer.kind === 'ok' ? 'bg-emerald-50 text-emerald-900' : 'bg-rose-50 text-rose-900'
          }`}
        >
          {answer.kind === 'ok' ? answer.text : `Error: ${answer.text}`}
        </pre>
      )}
    </main>
  );
}
