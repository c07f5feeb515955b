// Links in a message text: http and https addresses found in the text, each with its raw text
// and offset (so a view cuts the text where the address stands) and its normalised form (the
// address that is opened or previewed).

export interface UrlMatch {
  /** The parser's normalised absolute URL. */
  url: string;
  /** The address exactly as written in the text. */
  raw: string;
  /** Offset of `raw` in the text, in UTF-16 code units. */
  offset: number;
}

// Characters that end an address: white space, < > " ' and ]. A ")" ends it too unless it
// closes a "(" opened inside the address.
const STOPS = new Set(['<', '>', '"', "'", ']']);
const TRAILING_PUNCTUATION = /[.,;:!?]+$/u;

function isStop(char: string): boolean {
  return STOPS.has(char) || /\s/u.test(char);
}

/** The end (exclusive) of the address run that begins at `start`. */
function runEnd(text: string, start: number): number {
  let depth = 0;
  let index = start;
  while (index < text.length) {
    const char = text[index] ?? '';
    if (isStop(char)) break;
    if (char === '(') depth++;
    else if (char === ')') {
      if (depth === 0) break;
      depth--;
    }
    index++;
  }
  return index;
}

/** The parsed address when it is an absolute http or https URL, else null. */
export function parseWebUrl(text: string): URL | null {
  let parsed: URL;
  try {
    parsed = new URL(text);
  } catch {
    return null;
  }
  return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed : null;
}

/** Every http and https address in text order, repeats kept. */
export function detectUrls(text: string): UrlMatch[] {
  const matches: UrlMatch[] = [];
  const schemeStart = /https?:\/\//giu;
  let found: RegExpExecArray | null;
  while ((found = schemeStart.exec(text)) !== null) {
    const offset = found.index;
    const afterScheme = offset + found[0].length;
    const end = runEnd(text, afterScheme);
    if (end === afterScheme) continue;
    schemeStart.lastIndex = end;
    const raw = text.slice(offset, end).replace(TRAILING_PUNCTUATION, '');
    const url = parseWebUrl(raw)?.href;
    if (url !== undefined) matches.push({ url, raw, offset });
  }
  return matches;
}

/** The host name without one leading "www." label, or the text itself when it does not parse. */
export function displayHost(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./iu, '');
  } catch {
    return url;
  }
}
