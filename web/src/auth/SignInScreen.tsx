// The signed-out screen: log in or register against a server whose address the user types.
import { type InputHTMLAttributes, type SyntheticEvent, useState } from 'react';

import { AuthApiError } from '../api/apiErrors';
import { AppLogo } from './AppLogo';

export interface RegisterInput {
  username: string;
  password: string;
  displayName: string;
  inviteCode?: string;
  apiBaseUrl?: string;
}

export interface SignInScreenProps {
  apiBaseUrl: string;
  setApiBaseUrl: (url: string) => string;
  login: (username: string, password: string, apiBaseUrl?: string) => Promise<unknown>;
  register: (input: RegisterInput) => Promise<unknown>;
}

type Tab = 'login' | 'register';

const USERNAME_MIN = 3;
const PASSWORD_MIN = 10;

export function signInErrorText(reason: unknown): string {
  if (reason instanceof AuthApiError) return `${reason.code}: ${reason.message}`;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

const inputClass =
  'w-full rounded border border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] px-3 py-2 text-sm';

type TextFieldProps = { label: string; onValue: (value: string) => void } & Omit<
  InputHTMLAttributes<HTMLInputElement>,
  'className' | 'onChange'
>;

/** A labelled input of the form: the label's text names the input. */
function TextField({ label, onValue, ...input }: TextFieldProps) {
  return (
    <label className="flex flex-col gap-1 text-sm">
      {label}
      <input
        className={inputClass}
        {...input}
        onChange={(event) => {
          onValue(event.target.value);
        }}
      />
    </label>
  );
}

export function SignInScreen({ apiBaseUrl, setApiBaseUrl, login, register }: SignInScreenProps) {
  const [tab, setTab] = useState<Tab>('login');
  const [serverUrl, setServerUrl] = useState(apiBaseUrl);
  const [username, setUsername] = useState('');
  const [displayName, setDisplayName] = useState('');
  const [password, setPassword] = useState('');
  const [inviteCode, setInviteCode] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);

  const valid = username.length >= USERNAME_MIN && password.length >= PASSWORD_MIN;

  const submit = async (event: SyntheticEvent) => {
    event.preventDefault();
    if (!valid || busy) return;
    setError('');
    setBusy(true);
    try {
      const base = setApiBaseUrl(serverUrl);
      if (tab === 'login') {
        await login(username.trim(), password, base);
      } else {
        const invite = inviteCode.trim();
        await register({
          username: username.trim(),
          password,
          displayName: displayName.trim() || username.trim(),
          ...(invite === '' ? {} : { inviteCode: invite }),
          apiBaseUrl: base,
        });
      }
    } catch (reason) {
      setError(signInErrorText(reason));
    } finally {
      setBusy(false);
    }
  };

  const tabButton = (id: Tab, label: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={tab === id}
      onClick={() => {
        setTab(id);
      }}
      className={`flex-1 rounded px-3 py-1.5 text-sm font-medium ${
        tab === id ? 'bg-[var(--tessarin-brand)] text-white' : 'text-[var(--tessarin-fg-muted)]'
      }`}
    >
      {label}
    </button>
  );

  return (
    <main className="flex min-h-screen items-center justify-center p-6">
      <div className="rounded-panel shadow-panel w-full max-w-sm border border-[var(--tessarin-border)] bg-[var(--tessarin-bg-elevated)] p-6">
        <div className="mb-4 flex items-center gap-3">
          <AppLogo size={40} rounded="xl" alt="" />
          <div>
            <h1 className="text-xl font-semibold">Tessarin</h1>
            <p className="text-sm text-[var(--tessarin-fg-muted)]">Sign in to your private server</p>
          </div>
        </div>
        <div role="tablist" className="mb-4 flex gap-1 rounded bg-[var(--tessarin-bg-muted)] p-1">
          {tabButton('login', 'Log in')}
          {tabButton('register', 'Register')}
        </div>
        <form className="flex flex-col gap-3" onSubmit={(event) => void submit(event)}>
          <TextField
            label="Server URL"
            type="url"
            autoComplete="url"
            placeholder="http://192.168.1.20:3000"
            value={serverUrl}
            onValue={setServerUrl}
          />
          <TextField
            label="Username"
            autoComplete="username"
            required
            minLength={USERNAME_MIN}
            value={username}
            onValue={setUsername}
          />
          {tab === 'register' && (
            <TextField
              label="Display name"
              autoComplete="nickname"
              placeholder={username === '' ? 'Your name' : username}
              value={displayName}
              onValue={setDisplayName}
            />
          )}
          <TextField
            label="Password"
            type="password"
            autoComplete={tab === 'login' ? 'current-password' : 'new-password'}
            required
            minLength={PASSWORD_MIN}
            value={password}
            onValue={setPassword}
          />
          {tab === 'register' && (
            <TextField
              label="Invite code"
              autoComplete="off"
              placeholder="Required if server is invite-only"
              value={inviteCode}
              onValue={setInviteCode}
            />
          )}
          {error !== '' && (
            <p role="alert" className="text-sm text-[var(--tessarin-status-busy)]">
              {error}
            </p>
          )}
          <button
            type="submit"
            disabled={busy || !valid}
            className="rounded bg-[var(--tessarin-brand)] px-4 py-2 text-sm font-medium text-white disabled:opacity-50"
          >
            {busy ? 'Please wait…' : tab === 'login' ? 'Log in' : 'Create account'}
          </button>
        </form>
        <p className="mt-4 text-xs text-[var(--tessarin-fg-muted)]">
          Tokens are stored via <b>the system keyring (Secret Service)</b> — never as plaintext in localStorage.
        </p>
      </div>
    </main>
  );
}
