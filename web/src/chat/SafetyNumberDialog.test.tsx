import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { SafetyNumberDialog } from './SafetyNumberDialog';
import { type IdentityChangeSource, useSafetyNumberReview } from './useSafetyNumberReview';

const PEER = '5f1c7c4e-2d7a-4b8e-9a51-0c8d3b7e6f12';
const OLD_KEY = 'BOLDOLDOLDOLDOLDOLDOLDOLDOLDOLDOLDOLDOLD1111';
const SHOWN_KEY = 'BNEWNEWNEWNEWNEWNEWNEWNEWNEWNEWNEWNEWNEW2222';

function Review({ source }: { source: IdentityChangeSource }) {
  const review = useSafetyNumberReview(source, () => 'Bob');
  return (
    <SafetyNumberDialog
      details={review.details}
      busy={review.busy}
      onAccept={(peer) => void review.accept(peer)}
      onDismiss={review.dismiss}
    />
  );
}

function setup(accept: () => Promise<boolean> = () => Promise.resolve(true)) {
  const source: IdentityChangeSource = {
    identityChange: { peerUserId: PEER, storedIdentityPublicB64: OLD_KEY, newIdentityPublicB64: SHOWN_KEY },
    acceptIdentityChange: vi.fn(accept),
    dismissIdentityChange: vi.fn(),
  };
  render(<Review source={source} />);
  return source;
}

const acceptButton = () => screen.getByRole<HTMLButtonElement>('button', { name: /trust new key|Updating…/ });

describe('SafetyNumberDialog', () => {
  it('names the peer and shows both keys shortened', () => {
    setup();
    const dialog = screen.getByRole('dialog', { name: 'Safety number changed' });
    expect(dialog.textContent).toContain('The identity key for Bob no longer matches');
    expect(screen.getByText('Previous: BOLDOLDOLD…LD1111')).toBeTruthy();
    expect(screen.getByText('New: BNEWNEWNEW…EW2222')).toBeTruthy();
  });

  it('names the user id when the label is blank', () => {
    render(
      <SafetyNumberDialog
        details={{ peerUserId: PEER, peerLabel: '  ', storedIdentityPublicB64: 'a', newIdentityPublicB64: 'b' }}
        onAccept={vi.fn()}
        onDismiss={vi.fn()}
      />,
    );
    expect(screen.getByRole('dialog').textContent).toContain(`The identity key for ${PEER} no longer`);
  });

  it('runs one accept at a time and is busy meanwhile', async () => {
    let answer: (accepted: boolean) => void = () => undefined;
    const source = setup(() => new Promise<boolean>((resolve) => (answer = resolve)));
    fireEvent.click(acceptButton());
    fireEvent.click(acceptButton());
    expect(acceptButton().textContent).toBe('Updating…');
    expect(acceptButton().disabled).toBe(true);
    expect((screen.getByRole<HTMLButtonElement>('button', { name: 'Keep blocked' })).disabled).toBe(true);
    await act(async () => {
      answer(true);
      await Promise.resolve();
    });
    expect(source.acceptIdentityChange).toHaveBeenCalledExactlyOnceWith(PEER);
    expect(acceptButton().disabled).toBe(false);
  });

  it('"Keep blocked" only drops the record', () => {
    const source = setup();
    fireEvent.click(screen.getByRole('button', { name: 'Keep blocked' }));
    expect(source.dismissIdentityChange).toHaveBeenCalledOnce();
    expect(source.acceptIdentityChange).not.toHaveBeenCalled();
  });
});
