// The store and crypto demo panels of the welcome screen: they exercise the native engine and
// the encrypted local store and print what they find.
import { useState } from 'react';

import { describeError, peerIdentityAcceptChange, peerIdentityRejectChange } from '../../native';
import { SafetyNumberDialog, type IdentityChangeDetails } from '../SafetyNumberDialog';
import { runCryptoDemo, runStoreDemo } from './demoRuns';
import { PanelCard, PanelOutput, panelButtonClass } from './PanelCard';

function useRunLines() {
  const [lines, setLines] = useState<readonly string[]>([]);
  const [running, setRunning] = useState(false);
  const append = (line: string) => {
    setLines((held) => [...held, line]);
  };
  const run = async (work: () => Promise<void>) => {
    if (running) return;
    setRunning(true);
    setLines([]);
    try {
      await work();
    } finally {
      setRunning(false);
    }
  };
  return { lines, running, append, run };
}

export function CryptoDemoPanel() {
  const { lines, running, append, run } = useRunLines();
  return (
    <PanelCard title="Native crypto engine (identity and session spike)">
      <p className="text-[var(--tessarin-fg-muted)]">
        Identity generation and encryption run in the native engine; private keys never reach the page.
      </p>
      <button type="button" disabled={running} className={`${panelButtonClass} mt-2`} onClick={() => void run(() => runCryptoDemo(append))}>
        {running ? 'Running…' : 'Run crypto demo'}
      </button>
      <PanelOutput lines={lines} />
    </PanelCard>
  );
}

export function StoreDemoPanel() {
  const { lines, running, append, run } = useRunLines();
  const [change, setChange] = useState<IdentityChangeDetails | null>(null);
  const decide = async (accept: boolean) => {
    const peer = change?.peerUserId ?? '';
    try {
      if (accept) {
        await peerIdentityAcceptChange(peer);
        append(`Accepted new identity for ${peer} via crypto_peer_identity_accept_change.`);
      } else {
        await peerIdentityRejectChange(peer);
        append(`Rejected pending key for ${peer} via crypto_peer_identity_reject_change.`);
      }
    } catch (reason) {
      append(
        accept
          ? `accept error: ${describeError(reason)} (demo peer may already be settled)`
          : `reject error: ${describeError(reason)} (kept blocked in UI)`,
      );
    } finally {
      setChange(null);
    }
  };
  return (
    <PanelCard title="Session store (sealed local store and trust on first use)">
      <p className="text-[var(--tessarin-fg-muted)]">
        Exercises pairwise sealing and opening, the store files sealed under the data-encryption key kept in the
        credential store, and trust on first use of peer identities. Private keys stay in the native engine.
      </p>
      <button
        type="button"
        disabled={running}
        className={`${panelButtonClass} mt-2`}
        onClick={() => void run(() => runStoreDemo(append, setChange))}
      >
        {running ? 'Running…' : 'Run session store demo'}
      </button>
      <PanelOutput lines={lines} />
      <SafetyNumberDialog
        details={change}
        busy={running}
        onAccept={() => void decide(true)}
        onDismiss={() => void decide(false)}
      />
    </PanelCard>
  );
}
