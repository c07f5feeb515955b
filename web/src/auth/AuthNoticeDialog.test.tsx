import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { AuthNoticeDialog } from './AuthNoticeDialog';

describe('AuthNoticeDialog', () => {
  it.each([
    ['Signed out — this account signed in on another device. Message history is not transferred.', null, 'Signed out'],
    ['Previous device revoked — message history is not transferred to this device.', null, 'Device succession'],
    [null, ['code-1', 'code-2'], 'Save your recovery codes'],
  ])('titles the notice %s / codes %s as "%s"', (notice, codes, title) => {
    const onClose = vi.fn();
    render(<AuthNoticeDialog notice={notice} recoveryCodes={codes} onClose={onClose} />);
    expect(screen.getByRole('dialog', { name: title })).toBeTruthy();
    if (notice !== null) expect(screen.getByText(notice)).toBeTruthy();
    for (const code of codes ?? []) expect(screen.getByText(code)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'I understand' }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('shows nothing without a notice or codes', () => {
    render(<AuthNoticeDialog notice={null} recoveryCodes={[]} onClose={vi.fn()} />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
