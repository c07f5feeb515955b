// What the groups feature hands the conversation view for an open group.
import type { ReactNode } from 'react';

export interface GroupPanels {
  /** The group's title as known (else the selection's). */
  title: string;
  subtitle: string;
  /** Header actions beside the sync badge ("Leave group"). */
  actions: ReactNode;
  /** Under the header (the add-member bar). */
  bar: ReactNode;
  /** Above the composer (the leave confirmation). */
  footer: ReactNode;
}
