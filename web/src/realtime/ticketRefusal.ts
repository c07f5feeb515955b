// A ticket request refused with 401 or 403: the code and the sign-out notice it leads to.
import type { SessionInvalidEvent } from './realtimeTypes';

export const TICKET_REFUSED_DEFAULT =
  'Signed out — this account signed in on another device (or the session ended).';
export const TICKET_REFUSED_REVOKED =
  'Signed out — this account signed in on another device. Message history stays on that device only.';

export function ticketRefusal(body: string): SessionInvalidEvent {
  let code = 'unauthorized';
  let message = TICKET_REFUSED_DEFAULT;
  try {
    const parsed = JSON.parse(body) as unknown;
    if (parsed !== null && typeof parsed === 'object') {
      const fields = parsed as Record<string, unknown>;
      if (typeof fields.code === 'string' && fields.code !== '') code = fields.code;
      if (typeof fields.message === 'string' && fields.message !== '') message = fields.message;
    }
  } catch {
    // a body that is not JSON keeps the defaults
  }
  const words = (message + code).toLowerCase();
  if (code === 'device_revoked' || ['revok', 'succession', 'session'].some((word) => words.includes(word))) {
    message = TICKET_REFUSED_REVOKED;
  }
  return { code, message };
}
