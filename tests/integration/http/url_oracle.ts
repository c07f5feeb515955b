// Differential test: our URL parser against Node's built-in URL on the shared corpus. Every
// case must give the same serialisation, or be refused by both.
import { execFileSync } from 'node:child_process';
import { domainToUnicode } from 'node:url';
import { buildCorpus, nodeHref, toLine, type UrlCase } from './url_corpus.ts';

const tool = process.argv[2] ?? '';

// Four defects of the URL parser inside Node 20 (ada 2.9.2), where we follow the URL Standard:
// - a reference without a scheme that holds a "#" later on is accepted against a base with an
//   opaque path ("x#a" against "sc:opaque"); the standard refuses every such reference that
//   does not begin with "#";
// - ".." segments that climb to the root of a non-special URL with a host drop the final "/"
//   ("sc://e/.." gives "sc://e"); the standard keeps an empty last segment;
// - in a domain with a right-to-left label (a Bidi domain name), only labels that begin with a
//   right-to-left letter are held to the Bidi rule; UTS #46 holds every label of such a name to
//   it, so "aا", "a١.com", "_ש", "ا.💩" and "ש.1x" are refused by the standard (and by ICU),
//   except that an LDH label beginning with a digit may come before the right-to-left labels
//   ("1.שלום" passes, as in the standard's own data and by RFC 5893's rule for LDH labels);
// - an A-label whose Punycode decodes to ASCII alone ("xn--ab-", "xn--ss-", "xn--n3h-") is
//   accepted; UTS #46 refuses it as an A-label that no U-label gives.
// Two rules that the URL Standard took up after Node 20's parser was made, where we follow the
// current standard:
// - "^" is in the path percent-encode set: "http://a/^" is "http://a/%5E" (an opaque path keeps
//   it, as the query and the fragment do);
// - a space right before "?" or "#" in an opaque path is written "%20": "data:a ?x" is
//   "data:a%20?x".
const rtlCodePoint = /[\p{Script=Hebrew}\p{Script=Arabic}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}]/u;
const extendedArabicDigit = /[\u06F0-\u06F9]/gu;
const rtlLetterFirst = /^(?=\p{L})[\p{Script=Hebrew}\p{Script=Arabic}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}]/u;
const plainLtrLabel = /^\p{L}(?:[^]*[\p{L}\p{Nd}])?\p{M}*$/u;

function hostLabels(href: string): string[] {
  try {
    return domainToUnicode(new URL(href).hostname).split('.');
  } catch {
    return [];
  }
}

const digitLedLdhLabel = /^[0-9](?:[a-z0-9-]*[a-z0-9])?$/;

// Node accepted a Bidi domain name with a label that does not begin with a right-to-left letter
// and yet breaks the Bidi rule: it holds a right-to-left code point, or it is not a plain
// left-to-right label (a letter first, a letter or digit last) nor an LDH label that begins with
// a digit before the first right-to-left label.
function nodeSkipsBidiRule(node: string): boolean {
  const written = hostLabels(node);
  const labels = written.map((label) => label.replace(extendedArabicDigit, '0'));
  if (!labels.some((label) => rtlCodePoint.test(label))) return false;
  let afterRtl = false;
  return labels.some((label, i) => {
    afterRtl ||= rtlCodePoint.test(label);
    if (!afterRtl && digitLedLdhLabel.test(written[i] ?? '')) return false;
    return label !== '' && !rtlLetterFirst.test(label) && (rtlCodePoint.test(label) || !plainLtrLabel.test(label));
  });
}

// Node accepted an A-label with no encoded part after its last "-": it decodes to ASCII alone.
function nodeAcceptsAsciiALabel(node: string): boolean {
  try {
    return new URL(node).hostname.split('.').some((label) => /^xn--.*-$/i.test(label));
  } catch {
    return false;
  }
}

// Node's serialisation with the two later rules applied: "^" encoded in a path that is not
// opaque, and the space before the query or fragment of an opaque path written "%20".
function withCurrentPathRules(node: string): string {
  const colon = node.indexOf(':');
  const scheme = node.slice(0, colon + 1);
  let rest = node.slice(colon + 1);
  let authority = '';
  if (rest.startsWith('//')) {
    const end = rest.slice(2).search(/[/?#]/);
    authority = end < 0 ? rest : rest.slice(0, end + 2);
    rest = rest.slice(authority.length);
  }
  const mark = rest.search(/[?#]/);
  const path = mark < 0 ? rest : rest.slice(0, mark);
  const after = mark < 0 ? '' : rest.slice(mark);
  if (authority === '' && !path.startsWith('/')) {
    return after !== '' && path.endsWith(' ') ? scheme + path.slice(0, -1) + '%20' + after : node;
  }
  return scheme + authority + path.replace(/\^/g, '%5E') + after;
}

// Counts the cases where only those two rules separate Node from the standard.
let laterRuleCases = 0;

function standardVerdict(c: UrlCase, node: string | null, ours: string | null, oursError: string): string | null {
  const opaqueBase = c.base !== '' && /^[a-z][a-z0-9+.-]*:[^/]/i.test(c.base);
  let start = 0;
  while (start < c.input.length && c.input.charCodeAt(start) <= 0x20) start += 1;
  const trimmed = c.input.slice(start).replace(/[\t\n\r]/g, '');
  if (opaqueBase && node !== null && !trimmed.startsWith('#') && nodeHref({ input: c.input, base: '' }) === null) {
    return null;
  }
  if (node !== null && ours !== null && /^[a-z][a-z0-9+.-]*:\/\/[^/?#]*\/(?=[?#]|$)/i.test(ours) &&
      ours.replace(/^([a-z][a-z0-9+.-]*:\/\/[^/?#]*)\//i, '$1') === node && /\.\./.test(c.input)) {
    return ours;
  }
  if (node !== null && ours === null && oursError === 'invalid international domain name' &&
      (nodeSkipsBidiRule(node) || nodeAcceptsAsciiALabel(node))) {
    return null;
  }
  if (node !== null) {
    const current = withCurrentPathRules(node);
    if (current !== node) laterRuleCases += 1;
    return current;
  }
  return node;
}
const cases = buildCorpus();
const output = execFileSync(tool, [], {
  input: cases.map(toLine).join('\n') + '\n',
  maxBuffer: 64 * 1024 * 1024,
}).toString('utf8');
const lines = output.split('\n');
let mismatches = 0;
let accepted = 0;
let nodeDefects = 0;
cases.forEach((c, i) => {
  const [kind, text] = (lines[i] ?? '').split('\t');
  const ours = kind === 'OK' ? (text ?? '') : null;
  const node = nodeHref(c);
  const expected = standardVerdict(c, node, ours, kind === 'ERR' ? (text ?? '') : '');
  if (expected !== null) accepted += 1;
  if (expected !== node) nodeDefects += 1;
  if (ours !== expected) {
    mismatches += 1;
    if (mismatches <= 60) {
      console.log(`MISMATCH input=${JSON.stringify(c.input)} base=${JSON.stringify(c.base)}`);
      console.log(`  node: ${JSON.stringify(expected)}  ours: ${JSON.stringify(ours ?? lines[i])}`);
    }
  }
});
console.log(`${cases.length} cases, ${accepted} accepted, ${nodeDefects} where Node's known defects differ ` +
  `(${laterRuleCases} of them by the two later path rules), ${mismatches} mismatches`);
process.exit(mismatches === 0 ? 0 : 1);
