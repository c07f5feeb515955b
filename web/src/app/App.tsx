// The root component: the session provider around the app shell.
import { AuthProvider } from '../auth';
import { AppShell } from './AppShell';

export function App() {
  return (
    <AuthProvider>
      <AppShell />
    </AuthProvider>
  );
}
