// The reference side of the URL benchmark (bench/http): writes the absolute inputs of the shared URL corpus
// that Node accepts (hex, one a line) to the file given, then times Node's URL on them and
// prints the nanoseconds per parse.
import { writeFileSync } from 'node:fs';
import { buildCorpus, nodeHref } from './url_corpus.ts';

const [outFile = '', roundsText] = process.argv.slice(2);
const rounds = Number(roundsText ?? '20');
const inputs = buildCorpus()
  .filter((c) => c.base === '' && nodeHref(c) !== null)
  .map((c) => c.input);
writeFileSync(outFile, inputs.map((s) => Buffer.from(s, 'utf8').toString('hex')).join('\n') + '\n');

// The best of five timed runs, as on the C++ side, so that a busy machine disturbs less.
let sink = 0;
function time(list: string[]): number {
  for (let r = 0; r < 3; r += 1) for (const s of list) sink += new URL(s).href.length; // warm-up
  let best = Infinity;
  for (let run = 0; run < 5; run += 1) {
    const start = process.hrtime.bigint();
    for (let r = 0; r < rounds; r += 1) for (const s of list) sink += new URL(s).href.length;
    best = Math.min(best, Number(process.hrtime.bigint() - start) / (rounds * list.length));
  }
  return best;
}
// The same split as the C++ side: inputs without international names (no byte outside ASCII,
// no "xn--") are also timed alone.
const plain = inputs.filter((s) => ![...s].some((ch) => (ch.codePointAt(0) ?? 0) > 0x7f) && !/xn--/i.test(s));
console.log(`${time(inputs).toFixed(2)} ${time(plain).toFixed(2)} ${inputs.length} ${plain.length} ${sink}`);
