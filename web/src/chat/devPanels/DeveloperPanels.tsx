// The developer panels of the welcome screen, in their order: store, crypto, media.
import { CryptoDemoPanel, StoreDemoPanel } from './DemoPanels';
import { MediaProbePanel } from './MediaProbePanel';

export function DeveloperPanels() {
  return (
    <div className="flex w-full flex-col items-center gap-3">
      <StoreDemoPanel />
      <CryptoDemoPanel />
      <MediaProbePanel />
    </div>
  );
}
