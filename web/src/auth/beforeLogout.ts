// The "tessarin:before-logout" broadcast: listeners get a `done` to call when their clean-up has
// ended; the sign-out waits for the first call of `done`, or at most 2,500 ms.
export const BEFORE_LOGOUT_EVENT = 'tessarin:before-logout';
export const BEFORE_LOGOUT_WAIT_MS = 2_500;

export interface BeforeLogoutDetail {
  done: () => void;
}

export function broadcastBeforeLogout(): Promise<void> {
  return new Promise<void>((resolve) => {
    let finished = false;
    const finish = () => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(finish, BEFORE_LOGOUT_WAIT_MS);
    if (typeof window === 'undefined' || typeof window.dispatchEvent !== 'function') return;
    try {
      window.dispatchEvent(new CustomEvent<BeforeLogoutDetail>(BEFORE_LOGOUT_EVENT, { detail: { done: finish } }));
    } catch {
      // a failing listener cannot stop a sign-out
    }
  });
}
