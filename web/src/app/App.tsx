// The root component: the session provider around the app shell and the debug console host.
import { AuthProvider } from '../auth';
import { DebugConsoleHost } from '../debug';
import { AppShell } from './AppShell';

export function App() {
  return (
    <AuthProvider>
      <AppShell />
      <DebugConsoleHost />
    </AuthProvider>
  );
}
