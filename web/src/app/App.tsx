// The root component: the session provider around the app shell and the debug console host,
// over the page's stores, which run from the first paint until the page goes.
import { useEffect } from 'react';

import { AuthProvider } from '../auth';
import { DebugConsoleHost } from '../debug';
import { AppShell } from './AppShell';
import { type PageStores, startPage } from './composition';

export function App({ page }: { page: PageStores }) {
  useEffect(() => startPage(page), [page]);
  return (
    <AuthProvider store={page.auth}>
      <AppShell page={page} />
      <DebugConsoleHost />
    </AuthProvider>
  );
}
