// Differential test: our URL parser against Node's built-in URL on the shared corpus. Every
// case must give the same serialisation, or be refused by both.
import { execFileSync } from 'node:child_process';
import { buildCorpus, nodeHref, toLine, type UrlCase } from './url_corpus.ts';

const tool = process.argv[2] ?? '';

// Two defects of the URL parser inside Node 20 (ada 2.9.2), where we follow the URL Standard:
// - a reference without a scheme that holds a "#" later on is accepted against a base with an
//   opaque path ("x#a" against "sc:opaque"); the standard refuses every such reference that
//   does not begin with "#";
// - ".." segments that climb to the root of a non-special URL with a host drop the final "/"
//   ("sc://e/.." gives "sc://e"); the standard keeps an empty last segment.
function standardVerdict(c: UrlCase, node: string | null, ours: string | null): string | null {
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
cases.forEach((c, i) => {
  const [kind, text] = (lines[i] ?? '').split('\t');
  const ours = kind === 'OK' ? (text ?? '') : null;
  const expected = standardVerdict(c, nodeHref(c), ours);
  if (expected !== null) accepted += 1;
  if (ours !== expected) {
    mismatches += 1;
    if (mismatches <= 60) {
      console.log(`MISMATCH input=${JSON.stringify(c.input)} base=${JSON.stringify(c.base)}`);
      console.log(`  node: ${JSON.stringify(expected)}  ours: ${JSON.stringify(ours ?? lines[i])}`);
    }
  }
});
console.log(`${cases.length} cases, ${accepted} accepted by Node, ${mismatches} mismatches`);
process.exit(mismatches === 0 ? 0 : 1);
