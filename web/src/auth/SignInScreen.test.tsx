import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { AuthApiError } from '../api/apiErrors';
import { SignInScreen, type SignInScreenProps } from './SignInScreen';

function setup(overrides: Partial<SignInScreenProps> = {}) {
  const props: SignInScreenProps = {
    apiBaseUrl: 'http://127.0.0.1:3000',
    setApiBaseUrl: vi.fn((url: string) => url.trim().replace(/\/$/, '')),
    login: vi.fn(() => Promise.resolve()),
    register: vi.fn(() => Promise.resolve()),
    ...overrides,
  };
  render(<SignInScreen {...props} />);
  return props;
}

const field = (name: string) => screen.getByLabelText(name);
const type = (name: string, value: string) => {
  fireEvent.change(field(name), { target: { value } });
};
const submitButton = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });

describe('SignInScreen', () => {
  it('logs in with the trimmed user name, the password as typed and the normalised server URL', async () => {
    let finish: () => void = () => undefined;
    const props = setup({ login: vi.fn(() => new Promise<void>((resolve) => (finish = resolve))) });
    expect((field('Server URL') as HTMLInputElement).value).toBe('http://127.0.0.1:3000');
    type('Server URL', '  http://10.0.0.5:3000/ ');
    type('Password', ' pass word ');
    type('Username', 'al');
    expect(submitButton('Log in').disabled).toBe(true);
    type('Username', ' alice ');
    expect(submitButton('Log in').disabled).toBe(false);
    fireEvent.click(submitButton('Log in'));
    expect(await screen.findByRole('button', { name: 'Please wait…' })).toHaveProperty('disabled', true);
    expect(props.login).toHaveBeenCalledWith('alice', ' pass word ', 'http://10.0.0.5:3000');
    await act(async () => {
      finish();
      await Promise.resolve();
    });
    expect(submitButton('Log in').disabled).toBe(false);
  });

  it('registers with the display name falling back to the user name and no blank invite code', async () => {
    const props = setup();
    fireEvent.click(screen.getByRole('tab', { name: 'Register' }));
    expect(screen.getByRole('tab', { name: 'Register' }).getAttribute('aria-selected')).toBe('true');
    expect(field('Display name').getAttribute('placeholder')).toBe('Your name');
    expect(field('Invite code').getAttribute('placeholder')).toBe('Required if server is invite-only');
    type('Username', 'bob');
    expect(field('Display name').getAttribute('placeholder')).toBe('bob');
    type('Password', '0123456789');
    type('Invite code', '   ');
    fireEvent.click(submitButton('Create account'));
    await screen.findByRole('button', { name: 'Create account' });
    expect(props.register).toHaveBeenCalledWith({
      username: 'bob',
      password: '0123456789',
      displayName: 'bob',
      apiBaseUrl: 'http://127.0.0.1:3000',
    });
  });

  it.each([
    ['an AuthApiError as code and message', new AuthApiError('invalid_credentials', 'Wrong password', 401), 'invalid_credentials: Wrong password'],
    ['another error by its message', new Error('Load failed (http://x/v1/auth/login): refused'), 'Load failed (http://x/v1/auth/login): refused'],
  ])('shows %s', async (_name, failure, text) => {
    setup({ login: vi.fn(() => Promise.reject(failure)) });
    type('Username', 'alice');
    type('Password', '0123456789');
    fireEvent.click(submitButton('Log in'));
    expect((await screen.findByRole('alert')).textContent).toBe(text);
  });
});
