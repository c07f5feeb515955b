// The update state that the banner and the settings dialog read: the offer of the quiet check,
// the dialog's manual check, the installation and, once the updater has replaced the program,
// the version that waits for a restart (not offered again in this run).
import { SnapshotStore } from '../lib/snapshotStore';
import {
  checkForUpdate,
  dismissVersion,
  installUpdate,
  softUpdateCheck,
  type InstallOutcome,
  type UpdateCheckResult,
  type UpdateOffer,
} from './updateCheck';

export type ManualCheckResult =
  | UpdateCheckResult
  | { status: 'restart-required'; version: string }
  | { status: 'no-longer-offered' };

export interface UpdateSnapshot {
  /** The banner's offer, while one is pending. */
  offer: UpdateOffer | null;
  /** The banner's line after an installation that did not finish. */
  bannerNote: { kind: 'error' | 'no-longer-offered'; text: string } | null;
  /** The dialog's result line, until the dialog is reopened. */
  manual: ManualCheckResult | null;
  busy: 'checking' | 'installing' | null;
  /** The version installed in this run; a restart finishes the update. */
  restartPending: string | null;
}

export const NO_LONGER_OFFERED_TEXT = 'The update is no longer offered; nothing was installed.';

export function restartText(version: string): string {
  return `Version ${version} is installed. Restart Tessarin to finish the update.`;
}

/** The dialog's line for a check or installation result. */
export function manualResultText(result: ManualCheckResult): string {
  switch (result.status) {
    case 'up-to-date':
      return 'Tessarin is up to date.';
    case 'available':
      return `Version ${result.version} is available.${result.notes ? ` ${result.notes}` : ''}`;
    case 'error':
      return `Could not check for updates: ${result.message}`;
    case 'restart-required':
      return restartText(result.version);
    case 'no-longer-offered':
      return NO_LONGER_OFFERED_TEXT;
  }
}

export interface UpdateOperations {
  checkForUpdate(): Promise<UpdateCheckResult>;
  softUpdateCheck(skip: readonly string[]): Promise<UpdateOffer | null>;
  installUpdate(): Promise<InstallOutcome>;
  dismissVersion(version: string): void;
}

const SHELL_OPERATIONS: UpdateOperations = { checkForUpdate, softUpdateCheck, installUpdate, dismissVersion };

const INITIAL: UpdateSnapshot = { offer: null, bannerNote: null, manual: null, busy: null, restartPending: null };

/** Made once per page by the app shell; read through useSyncExternalStore. */
export class UpdateState extends SnapshotStore<UpdateSnapshot> {
  constructor(private readonly operations: UpdateOperations = SHELL_OPERATIONS) {
    super(INITIAL);
  }

  /** The quiet check at start. */
  async softCheck(): Promise<void> {
    const restart = this.snapshot.restartPending;
    const offer = await this.operations.softUpdateCheck(restart === null ? [] : [restart]);
    if (offer) this.update({ offer, bannerNote: null });
  }

  /** The banner's "Later". */
  later(): void {
    const { offer } = this.snapshot;
    if (offer) this.operations.dismissVersion(offer.version);
    this.update({ offer: null, bannerNote: null });
  }

  /** The banner's "Update now". */
  async installFromBanner(): Promise<void> {
    if (this.snapshot.busy !== null) return;
    this.update({ busy: 'installing', bannerNote: null });
    const outcome = await this.operations.installUpdate();
    switch (outcome.status) {
      case 'installed':
        this.update({ busy: null, ...this.afterInstall(outcome), offer: null });
        break;
      case 'no-update':
        this.update({ busy: null, bannerNote: { kind: 'no-longer-offered', text: NO_LONGER_OFFERED_TEXT } });
        break;
      case 'failed':
        this.update({ busy: null, bannerNote: { kind: 'error', text: outcome.message } });
    }
  }

  /** The dialog opens: its result line starts empty. */
  resetManual(): void {
    this.update({ manual: null });
  }

  /** The dialog's "Check": the dismissed version does not count here. */
  async manualCheck(): Promise<void> {
    if (this.snapshot.busy !== null) return;
    this.update({ busy: 'checking', manual: null });
    const result = await this.operations.checkForUpdate();
    const restart = this.snapshot.restartPending;
    const manual: ManualCheckResult =
      result.status === 'available' && result.version === restart ? { status: 'restart-required', version: restart } : result;
    this.update({ busy: null, manual });
  }

  /** The dialog's "Download & install". */
  async installFromDialog(): Promise<void> {
    if (this.snapshot.busy !== null) return;
    this.update({ busy: 'installing' });
    const outcome = await this.operations.installUpdate();
    switch (outcome.status) {
      case 'installed': {
        const manual: ManualCheckResult | null = outcome.restartRequired
          ? { status: 'restart-required', version: outcome.version }
          : null;
        this.update({ busy: null, manual, ...this.afterInstall(outcome) });
        break;
      }
      case 'no-update':
        this.update({ busy: null, manual: { status: 'no-longer-offered' } });
        break;
      case 'failed':
        this.update({ busy: null, manual: { status: 'error', message: outcome.message } });
    }
  }

  private afterInstall(
    outcome: Extract<InstallOutcome, { status: 'installed' }>,
  ): Pick<UpdateSnapshot, 'restartPending' | 'bannerNote' | 'offer'> {
    const offer = this.snapshot.offer?.version === outcome.version ? null : this.snapshot.offer;
    const restartPending = outcome.restartRequired ? outcome.version : this.snapshot.restartPending;
    return { restartPending, bannerNote: null, offer };
  }

  private update(change: Partial<UpdateSnapshot>): void {
    this.patch(change);
  }
}
