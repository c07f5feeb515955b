// The URL corpus shared by the oracle test and the URL benchmark: hand-picked cases and a
// seeded, generated mix of schemes, authorities, hosts in every number form, ports, paths,
// queries and fragments, plus references resolved against a few bases.
//
// International names cover letters of several scripts, emoji and symbols that UTS #46 allows,
// right-to-left labels that pass and fail the Bidi rule, joiners, labels and names that grow
// beyond the DNS lengths once encoded, and the xn-- forms of all of these.

const handPicked = [
  'http://example.com', 'HTTPS://EXAMPLE.COM/', 'http://example.com/v1', 'http://example.com/v1?x=1',
  'http://example.com/v10', 'http://example.com/V1/keys', 'http://example.com/v1/../x', 'mailto:a@b.c',
  'ftp://example.com/file', '/v1/keys', 'v1/keys', '', ' ', '//example.com/', 'http://', 'http:///',
  'http://:80/', 'http://user@/', 'http://@a/', 'http://a:b@c:80/', 'http://a:@c/', 'http://:b@c/',
  'http://[::1]/', 'http://[::1', 'http://[::1]x/', 'http://[1:2:3:4:5:6:7:8]/', 'http://[1:2:3:4:5:6:7:8:9]/',
  'http://[::ffff:127.0.0.1]/', 'http://[::1.2.3.4]/', 'http://[1::2::3]/', 'http://[0:0:0:0:0:0:0:0]/',
  'http://[1:0:0:2:0:0:0:3]/', 'http://[1:0:0:0:2:0:0:3]/', 'http://[::1.2.3]/', 'http://[::1.2.3.04]/',
  'http://[::256.2.3.4]/', 'http://[1:2:3:4:5:6:7::]/', 'http://[:1]/', 'http://[1:]/', 'http://[fe80::1%25eth0]/',
  'http://0x7f.1/', 'http://0177.0.0.1/', 'http://2130706433/', 'http://127.1/', 'http://127.0.1/',
  'http://0x7f000001/', 'http://1.2.3.4.5/', 'http://1.2.3.256/', 'http://1.2.65536/', 'http://1.16777216/',
  'http://4294967295/', 'http://4294967296/', 'http://0x100000000/', 'http://1.0x/', 'http://foo.0x/',
  'http://09/', 'http://1.2.3.09/', 'http://0x/', 'http://0xg/', 'http://1.2.3.4./', 'http://1.2.3.4../',
  'http://foo.1/', 'http://foo.09/', 'http://1.2.3/', 'http://999999999999999999999/', 'http://0.0.0.0/',
  'http://a%41/', 'http://%25/', 'http://a b/', 'http://a<b/', 'http://a^b/', 'http://a|b/', 'http://a%00b/',
  'http://a%7Fb/', 'http://a\u0000b/', 'http://ex\u00adample.com/', 'http://%C2%AD/', 'http://%zz/',
  'http://münchen.de/', 'http://MÜNCHEN.DE/', 'http://faß.de/', 'http://xn--zca.de/', 'http://XN--ZCA.de/',
  'http://xn--a.com/', 'http://xn--/', 'http://日本語.jp/', 'http://ＥＸＡＭＰＬＥ.com/', 'http://example。com/',
  'http://a．b｡c/', 'http://①.com/', 'http://ǅ.com/', 'http://a\u200db.com/', 'http://ab--c.com/',
  'http://-abc.de/', 'http://abc-.de/', 'http://xn--mnchen-3ya.de/', 'http://%E6%97%A5%E6%9C%AC.jp/',
  'http://%FF.com/', 'http://ex.com:65535/', 'http://ex.com:65536/', 'http://ex.com:1a/', 'http://ex.com:/',
  'http://ex.com:080/', 'https://ex.com:443/', 'https://ex.com:80/', 'ws://ex.com:80/', 'ftp://ex.com:21/',
  'http://ex.com:00000000000000000000080/', 'http://ex.com:99999999999999999999/', 'http://ex.com:-1/',
  'http://a/^`{}', 'http://a/ b ', 'http://a/%2e%2E/b', 'http://a/b/./c', 'http://a/b/../../../c',
  'http://a/b/%2e', 'http://a/b/..', 'http://a\\b\\c', 'http:\\\\a\\b', 'http:/\\/a/', 'http:a/b',
  'http:/a/b', 'http:////a/b', 'http://a/?q=\'"<>`', 'sc://a/?q=\'"<>`', 'http://a/#f "<>`',
  'http://a/ü?ü#ü', 'http://a/\u{1F600}', 'data:text/plain,hi', 'data:space ?x', 'data:a b #f', 'javascript:alert(1)',
  'sc:a b?q', 'sc:a ?q', 'sc:a  #f', 'sc: ?', 'sc:a \t?q', 'sc:^x?^#^', 'http://a/^?^#^', 'sc://h/^/%5E',
  'sc:/a^b', 'file:///^', 'sc://ü/', 'sc://%/', 'sc://a b/', 'sc://[::1]/', 'sc://[::1/', 'sc://', 'sc:///', 'sc://@/',
  'sc://a:b@/', 'sc://x:65536/', 'sc:\\../', 'a:/.//p', 'web+demo:/.//not-a-host/', 'sc:/a/../..//b',
  'file:///C|/x', 'file://host/C|/x', 'file:C|/x/../..', 'file://localhost/x', 'file://LOCALHOST/x',
  'file:///', 'file:', 'file:/', 'file://', 'file://a/b', 'file:\\\\a\\b', 'file:///C:/..', 'file:c:\\x',
  'file://[::1]/', 'file://1.2.3/', 'file:///a/../../b', 'FILE:///x', 'file:/C|', 'file:///c|',
  ' \t http://x/ ', 'http://x/\u00a0', 'ht\ttp://x/', 'http://x\n.com/', '\u0000http://x/', 'http://x/\u0001',
  'http://x/\u007f', 'http://x?\u007f', 'http://x#\u007f', '1http://x/', 'h_t://x/', 'a+b-c.d://x/',
  'http://user:pa ss@x/', 'http://us@er:pa@ss@x/', 'http://ü:ß@x/', 'http://a%40b@x/', 'http://a[b@x/',
  'http://a;b=c@x/', 'http://a/b;c=d', 'http://a/%zz', 'http://a/%', 'http://a?%', 'http://a#%',
  'http://a.b.c.d.e.f.g/', 'http://a..b/', 'http://.a/', 'http://a./', 'http://./', 'http://../',
  'http://localhost./', 'https://[::]/', 'http://[0::0:1]/',
  // Emoji and symbols, and their A-labels.
  'http://☃.net/', 'http://xn--n3h.net/', 'http://💩.la/', 'http://xn--ls8h.la/', 'http://☕.com/',
  'http://xn--53h.com/', 'http://XN--N3H.NET/', 'http://♥.example/', 'http://xn--g6h.example/',
  'http://∑.com/', 'http://√.com/', 'http://★.jp/', 'http://👍.example/', 'http://🇩🇪.de/', 'http://✈️.aero/',
  'http://xn--3bi.aero/', 'http://ab☃.com/', 'http://xn--ab-gsx.com/', 'http://≠.com/', 'http://≮.com/',
  'http://⑴.com/', 'http://a½b/', 'http://-☃.com/', 'http://☃-.com/', 'http://ab--☃.com/', 'http://a..☃/',
  'http://.☃.com/', 'http://☃.com./', 'http://☃.1/', 'http://☃.0x7f/', 'http://１２７.０.０.１/',
  'http://ｆｏｏ．ｃｏｍ/', 'http://a？b.com/', 'http://a⒈b.com/', 'http://a․b.com/', 'http://a℀b.com/',
  'http://a⩴b/', 'http://a︐b/', 'http://\uFFFD.com/', 'http://xn--zn7c.com/', 'http://\u0301a.com/',
  'http://\u200b.com/', 'http://a\u034fb.com/', 'http://ς.gr/', 'http://xn--3xa.gr/',
  // Right-to-left labels, the Bidi rule and the joiners.
  'http://مثال.إختبار/', 'http://xn--mgbh0fb.xn--kgbechtv/', 'http://example.עברית/',
  'http://example.xn--5dbqzzl/', 'http://שלום.com/', 'http://xn--9dbne9b.com/', 'http://a.שלום/',
  'http://1.שלום/', 'http://1.xn--9dbne9b/', 'http://1.\u064A.com/', 'http://\u064A.1/',
  'http://שלום1.com/', 'http://אa.com/', 'http://xn--a-yoc/', 'http://ابc.com/', 'http://ا1ب.com/',
  'http://١۱.com/', 'http://a١.com/', 'http://א\u0308.com/', 'http://xn--ssa73l.com/', 'http://aـb.com/',
  'http://ب\u200cب.com/', 'http://xn--ngba799q.com/', 'http://a\u200cb.com/', 'http://a\u200db.com/',
  'http://\u200d.example/', 'http://xn--1ug.example/', 'http://क्\u200dष.in/', 'http://xn--11b2ezcw70k.in/',
  'http://ශ්රී/', 'http://نامهای/',
  // A-labels that are not what they claim, and labels beyond the DNS lengths once encoded.
  'http://xn--ab-.com/', 'http://xn--ss-/', 'http://xn--n3h-.com/', 'http://xn--xn--n3h/', 'http://xn--.com/',
  'http://a.xn--.com/', 'http://xn---.com/', 'http://xn--tešla/', 'http://xn--ls8h=/', 'http://xn--a.xn--zca/',
  `http://${'ü'.repeat(60)}.de/`, `http://xn--${'tda'}${'a'.repeat(59)}.de/`, `http://${'☃'.repeat(40)}.net/`,
  `http://x${'0123456789'.repeat(6)}1†/`, `http://${'a'.repeat(70)}ü.com/`,
  `http://${Array.from({ length: 30 }, () => 'bücher').join('.')}.de/`,
];

const bases = [
  'http://example.com/a/b/c?q#f', 'https://u:p@ex.org:8443/dir/file.html', 'file:///C:/dir/file',
  'file://host/share/x', 'sc://host/p/q', 'sc:opaque', 'data:text/plain,hi', 'http://[::1]:81/x/',
];

const references = [
  '', '.', '..', '../..', '../../../x', './x', 'x', 'x/', '/x', '//other/x', '///x', '?q2', '#f2',
  '\\x', '\\\\other\\x', '/img/a.png', 'img/a.png', 'http:x', 'https:x', 'http:/x', 'HTTP://Q/',
  'sc:x', 'sc://h/', ':x', ' /x', '%2e%2e/x', '.%2E/x', 'C|/y', '/C:/y', 'file:y', 'file:/y', '//',
  '//h:1/x', '?', '#', 'x?a b#c d', 'mailto:x', 'data:image/png;base64,AA', 'javascript:void(0)',
  '..\\..\\x', 'a/./b/../c', '/..//x', 'ü', '//ü/', '//[::1]/', '//1.2.3.4:5/',
  '//☃.net/', '//xn--ls8h.la/x', '//שלום.com/', '//a\u200db/',
];

// Deterministic Park-Miller generator: the same corpus in every run.
function rng(seed: number): () => number {
  let s = seed;
  return () => {
    s = (s * 48271) % 2147483647;
    return s / 2147483647;
  };
}

const pieces = {
  scheme: ['http', 'https', 'HTTP', 'HtTpS', 'ftp', 'ws', 'wss', 'file', 'sc', 'mailto', 'data', 'x-y.z+w', ''],
  sep: ['://', '://', '://', ':/', ':', ':\\\\', ':///', ':/\\', ':\\/'],
  userinfo: ['', '', '', 'user@', 'user:pass@', 'u:p:q@', '@', 'a@b@', '%40@', 'ü:ß@', 'user:@', ':pw@', 'a b@', 'a<>@'],
  host: [
    'example.com', 'EXAMPLE.COM', 'a.b.c', 'localhost', 'x', 'foo.bar.', 'a..b', '', '0', '127.0.0.1',
    '127.1', '127.0.1', '0x7f.0.0.1', '0x7F000001', '017700000001', '0177.0.0.01', '2130706433',
    '4294967295', '4294967296', '256.0.0.1', '1.256', '1.2.65536', '1.2.3.4.5', '0x', '0xx', '08', '0.08',
    '1.2.3.4.', '1.2.3.4..', 'foo.09', 'foo.0x1', 'foo.1e', '0X1.0X2.0X3.0X4', '00000000000001',
    '[::1]', '[::]', '[1:2:3:4:5:6:7:8]', '[1::8]', '[::ffff:1.2.3.4]', '[::ffff:7f00:1]', '[FEDC::]',
    '[1:2::3:4]', '[0:0:1:0:0:0:0:1]', '[1:2:3:4:5:6:1.2.3.4]', '[1::2::3]', '[::1', '[:::]', '[g::]',
    '[::1.2.3.4.5]', '[1:2:3:4:5:6:7:8:9]', '[12345::]',
    'münchen.de', 'ÜBER.example', 'faß.de', 'straße.de', '日本語.jp', 'пример.рф', 'ελλάδα.gr',
    'xn--mnchen-3ya.de', 'XN--MNCHEN-3YA.DE', 'xn--zca', 'xn--a', 'ｅｘａｍｐｌｅ.com', 'a。b', 'a%2eb',
    'ex%41mple.com', '%65%78.com', 'a%20b', 'a b', 'a#b', 'a%b', 'a%25b', 'a^b', 'a|b', 'a\\b', 'a<b',
    'ab--cd.com', '-a.com', 'a-.com', 'ü.-x.com', 'café.fr', 'ex\u00ADample.org',
    '☃.net', 'xn--n3h.net', '💩.la', 'XN--LS8H.LA', '☕.com', 'xn--53h.com', '♥.example', '∑.com', '👍.example',
    'ab☃.com', '≠.com', '⑴.com', 'שלום.com', 'xn--9dbne9b.com', 'مثال.إختبار', 'xn--mgbh0fb.xn--kgbechtv',
    'a.שלום', 'אa.com', 'ب\u200cب.com', 'a\u200db.com', `${'ü'.repeat(60)}.de`, 'ü.☃.日本',
  ],
  port: ['', '', '', ':', ':80', ':443', ':21', ':0', ':8080', ':65535', ':65536', ':08080', ':1a', ':99999999999'],
  path: [
    '', '/', '/a/b', '/a/../b', '/./a', '/%2e/a', '/%2E%2e/x', '/a/.', '/a/..', '\\a\\b', '/ü', '/a b',
    '/a"<>`{}|^', '/C|/x', '//double', '/a/%zz', '/..;/x', '/a/./../b/', '/v1', '/v1/keys', '/~user',
    '/%7Euser', '/a%2Fb', '/.hidden', '/..a', '/a..', '/a/%2e%2e%2f', '/tab\there', "/it's",
  ],
  query: ['', '', '?', '?a=b', '?a b\'"<>', '?ü=ß', '?#', '?a=1&b=2', "?'"],
  fragment: ['', '', '#', '#frag', '#a b<>`"', '#ü', '#?x#y'],
  pad: ['', '', '', '', ' ', '\t', '\n', '\u0001', ' \u0000'],
};

export interface UrlCase {
  input: string;
  base: string;
}

export function buildCorpus(): UrlCase[] {
  const cases: UrlCase[] = [];
  for (const input of handPicked) cases.push({ input, base: '' });
  for (const base of bases) for (const input of references) cases.push({ input, base });
  const random = rng(20261216);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)] as T;
  for (let i = 0; i < 5000; i += 1) {
    const input =
      pick(pieces.pad) + pick(pieces.scheme) + pick(pieces.sep) + pick(pieces.userinfo) + pick(pieces.host) +
      pick(pieces.port) + pick(pieces.path) + pick(pieces.query) + pick(pieces.fragment) + pick(pieces.pad);
    cases.push({ input, base: i % 10 === 0 ? pick(bases) : '' });
  }
  // Short random strings of URL syntax after a few prefixes, for the corners in between.
  const tokens = ['a', 'B', '1', '0', 'x', '.', '/', '\\', ':', '@', '[', ']', '%', '2', 'e', 'E', '?', '#', ' ',
    '\t', 'ü', 'é', '日', '-', '_', '~', '|', '^', 'f', '0x', '::', '..', '%2e', '%41', 'ß', 'ǅ', 'c:', 'C|', '/', '/',
    '☃', '💩', 'ש', 'ا', '\u200d', 'xn--', '１', '。'];
  const prefixes = ['http://', 'https:', 'file:', 'file://', 'sc:', 'sc://', 'ws:/', '', '//', 'ftp:\\\\', 'HTTP://a', 'data:'];
  const tokenBases = ['', '', 'http://h/a/b', 'file:///C:/x/y', 'sc://h/a/', 'file://srv/x'];
  for (let i = 0; i < 4000; i += 1) {
    let input = pick(prefixes);
    const count = Math.floor(random() * 14);
    for (let k = 0; k < count; k += 1) input += pick(tokens);
    cases.push({ input, base: pick(tokenBases) });
  }
  return cases;
}

export function toLine(c: UrlCase): string {
  return `${Buffer.from(c.input, 'utf8').toString('hex')}\t${Buffer.from(c.base, 'utf8').toString('hex')}`;
}

export function nodeHref(c: UrlCase): string | null {
  try {
    return c.base ? new URL(c.input, c.base).href : new URL(c.input).href;
  } catch {
    return null;
  }
}
