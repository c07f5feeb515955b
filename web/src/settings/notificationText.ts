// A notification's title and body come from a peer (a name, a message): they are passed as plain
// text (the native side escapes markup), with control characters turned into blanks and cut to
// a length a desktop pop-up can show. Nothing else from the peer reaches the notification.

export const NOTIFICATION_TITLE_MAX = 80;
export const NOTIFICATION_BODY_MAX = 240;

// C0 and C1 control characters; line feeds in a body are kept as the line breaks they are
// eslint-disable-next-line no-control-regex -- matching control characters is the point
const CONTROLS = /[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/g;

/** The first `max` characters (whole code points), with "…" when anything was cut. */
export function cutText(text: string, max: number): string {
  // at most two code units a code point: a longer text is cut anyway, and a megabyte of text
  // need not be split into code points first
  const points = Array.from(text.length > 2 * max ? text.slice(0, 2 * max) : text);
  if (points.length <= max && text.length <= 2 * max) return text;
  return `${points.slice(0, Math.max(0, max - 1)).join('').trimEnd()}…`;
}

export interface NotificationText {
  title: string;
  body: string;
}

export function notificationText(title: unknown, body: unknown): NotificationText {
  const plainTitle = (typeof title === 'string' ? title : '').replace(CONTROLS, ' ').replace(/\s+/g, ' ').trim();
  const plainBody = (typeof body === 'string' ? body : '').replace(CONTROLS, ' ').replace(/\n{3,}/g, '\n\n').trim();
  return {
    title: cutText(plainTitle, NOTIFICATION_TITLE_MAX),
    body: cutText(plainBody, NOTIFICATION_BODY_MAX),
  };
}
