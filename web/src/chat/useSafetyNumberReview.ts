// The safety-number dialog's decisions. The chat layer accepts only the key the dialog shows
// (a key presented after the dialog was drawn replaces the shown one instead of being trusted);
// here one accept runs at a time and the dialog stays busy meanwhile.
import { useEffect, useRef, useState } from 'react';

import type { IdentityChangeDetails } from './SafetyNumberDialog';

export interface IdentityChangeSource {
  identityChange: Omit<IdentityChangeDetails, 'peerLabel'> | null;
  acceptIdentityChange: (peerUserId: string) => Promise<unknown>;
  dismissIdentityChange: () => void;
}

export interface SafetyNumberReview {
  details: IdentityChangeDetails | null;
  busy: boolean;
  accept: (peerUserId: string) => Promise<void>;
  dismiss: () => void;
}

export function useSafetyNumberReview(
  source: IdentityChangeSource,
  labelFor: (peerUserId: string) => string | undefined,
): SafetyNumberReview {
  const change = source.identityChange;
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const details: IdentityChangeDetails | null = change === null ? null : { ...change, peerLabel: labelFor(change.peerUserId) };

  const accept = async (peerUserId: string) => {
    if (running.current || change?.peerUserId !== peerUserId) return;
    running.current = true;
    setBusy(true);
    try {
      await source.acceptIdentityChange(peerUserId);
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  const dismiss = () => {
    if (!running.current) source.dismissIdentityChange();
  };

  return { details, busy, accept, dismiss };
}
