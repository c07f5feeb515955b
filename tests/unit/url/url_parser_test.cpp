/*
 * Runs literal inputs through parse_http_url, parse_url and resolve_url and compares the outcome
 * with exact strings. Most tests are tables walked by a loop that first asserts whether the parse
 * succeeded, because the value is read after a success and the error after a refusal. The
 * parse_http_url tables also pin the wording of refusals, while the host data table checks just
 * that a refusal happens. Schemes outside http and https, such as sc, mailto and data, go through
 * parse_url or resolve_url when they are expected to parse.
 */
#include "url/url_parser.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace tessarin::http {
namespace {

struct UrlCheckCase {
  const char* input;
  const char* expected;  // the serialisation, or the error text
  bool accepted;
};

// Taking the array by reference lets N be deduced and keeps the range-for working; a plain pointer
// would lose the length.
template <std::size_t N>
void expect_url_checks(const UrlCheckCase (&cases)[N]) {
  for (const auto& c : cases) {
    auto parsed = parse_http_url(c.input);
    // Stops at a mismatch, since the next line picks the value or the error by ok(). The input is
    // streamed because all rows share the same source line in a failure report.
    ASSERT_EQ(parsed.ok(), c.accepted) << c.input;
    EXPECT_EQ(parsed.ok() ? parsed->serialization() : parsed.error(), c.expected) << c.input;
  }
}

TEST(UrlCheck, AcceptsHttpAndHttpsAndNamesEveryRefusal) {
  // In the first row the scheme and host are lowercased, 443 is dropped as the https default, "."
  // vanishes and ".." removes "b", leaving /a/c. In 0x7f.1 the last part fills the remaining three
  // bytes, hence 127.0.0.1. Two refusals sit one past a limit: port 65536, and 0x100000000, which
  // needs 33 bits. a%25b fails because the host is percent-decoded first, which exposes a bare
  // "%".
  const UrlCheckCase cases[] = {
      {"HTTPS://Example.COM:443/a/./b/../c", "https://example.com/a/c", true},
      {"http://example.com", "http://example.com/", true},
      {"  http://ex.com/a b\t", "http://ex.com/a%20b", true},
      {"http://münchen.de/", "http://xn--mnchen-3ya.de/", true},
      {"http://0x7f.1/", "http://127.0.0.1/", true},
      {"http://[0:0::1]:8080/", "http://[::1]:8080/", true},
      {"mailto:a@b.c", "scheme not allowed: mailto", false},
      {"ftp://files.example/x", "scheme not allowed: ftp", false},
      {"data:text/plain,hi", "scheme not allowed: data", false},
      {"file:///etc/passwd", "scheme not allowed: file", false},
      {"/v1/keys", "invalid url: relative URL without a base", false},
      {"http://", "invalid url: empty host", false},
      {"http://user@/x", "invalid url: empty host", false},
      {"http://ex.com:65536/", "invalid url: invalid port number", false},
      {"http://ex.com:8a/", "invalid url: invalid port number", false},
      {"http://1.2.3.256/", "invalid url: invalid IPv4 address", false},
      {"http://0x100000000/", "invalid url: invalid IPv4 address", false},
      {"http://[1::2::3]/", "invalid url: invalid IPv6 address", false},
      {"http://a%25b/", "invalid url: invalid domain character", false},
      {"http://a<b/", "invalid url: invalid domain character", false},
      {"http://xn--a.com/", "invalid url: invalid international domain name", false},
  };
  expect_url_checks(cases);
}

// Host names by UTS #46 with the URL Standard's options, then the host parser's own checks.
TEST(UrlHost, MapsInternationalNamesByUts46) {
  std::string sixty_umlauts;
  for (int i = 0; i < 60; ++i) sixty_umlauts += "\u00fc";
  // Order matters in several rows. Full-width digits become ASCII before the IPv4 check, so they
  // yield 127.0.0.1. A snowman followed by ".1" ends in a number, so the whole host is treated as
  // IPv4 and fails. %C2%AD decodes to a soft hyphen, which the mapping deletes, leaving nothing.
  const UrlCheckCase cases[] = {
      // Emoji and symbols that IDNA2008 alone would refuse, and their A-labels in any case.
      {"http://\u2603.net/", "http://xn--n3h.net/", true},
      {"http://XN--N3H.net/", "http://xn--n3h.net/", true},
      {"http://\U0001F4A9.la/", "http://xn--ls8h.la/", true},
      {"http://\u2615.com/", "http://xn--53h.com/", true},
      // Mapping: full-width letters and dots, deviation characters kept (non-transitional).
      {"http://\uFF25\uFF38\uFF21\uFF2D\uFF30\uFF2C\uFF25\u3002com/", "http://example.com/", true},
      {"http://\u00df.de/", "http://xn--zca.de/", true},
      // No hyphen checks, empty labels allowed, no DNS lengths.
      {"http://-a..ab--c-.\u2603/", "http://-a..ab--c-.xn--n3h/", true},
      {"http://b\u00fccher.de/", "http://xn--bcher-kva.de/", true},
      // The host parser's checks after the mapping: forbidden code points, numbers, emptiness.
      {"http://a\uFF1Fb.com/", "invalid url: invalid domain character", false},
      {"http://\uFF11\uFF12\uFF17.\uFF10.\uFF10.\uFF11/", "http://127.0.0.1/", true},
      {"http://\u2603.1/", "invalid url: invalid IPv4 address", false},
      {"http://%C2%AD/", "invalid url: empty host", false},
      // Joiners, the Bidi rule over every label of a right-to-left name (a label that begins
      // with a digit only before the right-to-left ones), and A-labels.
      {"http://\u0628\u200c\u0628.com/", "http://xn--ngba799q.com/", true},
      {"http://a\u200db.com/", "invalid url: invalid international domain name", false},
      {"http://\u05e9\u05dc\u05d5\u05dd.com/", "http://xn--9dbne9b.com/", true},
      {"http://\u05d0a.com/", "invalid url: invalid international domain name", false},
      {"http://1.\u05e9\u05dc\u05d5\u05dd/", "http://1.xn--9dbne9b/", true},
      {"http://\u05e9\u05dc\u05d5\u05dd.1x/", "invalid url: invalid international domain name",
       false},
      {"http://xn--ab-.com/", "invalid url: invalid international domain name", false},
      {"http://xn--zn7c.com/", "invalid url: invalid international domain name", false},
      {"http://a\u2488b.com/", "invalid url: invalid international domain name", false},
  };
  // A failed ASSERT inside the helper returns from the helper alone, so the length checks below
  // still run.
  expect_url_checks(cases);
  // A label far beyond 63 bytes once encoded is kept whole.
  auto longer = parse_http_url("http://" + sixty_umlauts + ".de/");
  ASSERT_TRUE(longer.ok());
  // The first umlaut encodes as "tda"; each of the other 59 follows directly with a delta of zero,
  // written "a". The label is 4 + 3 + 59 = 66 characters long.
  EXPECT_EQ(longer->host(), "xn--tda" + std::string(59, 'a') + ".de");
  // So is a name of several hundred characters, both ways.
  std::string many_labels, many_ace;
  // Both strings grow in step, one label per pass. Each encoded label takes 14 characters with its
  // dot, so the expected host has 40 * 14 + 2 = 562, well over the 253 that DNS permits.
  for (int i = 0; i < 40; ++i) {
    many_labels += "b\u00fccher.";
    many_ace += "xn--bcher-kva.";
  }
  auto longest = parse_http_url("http://" + many_labels + "de/");
  ASSERT_TRUE(longest.ok());
  EXPECT_EQ(longest->host(), many_ace + "de");
}

// The cases of the web-platform-tests' UTS #46 ToASCII data, each as the host of
// "https://<input>/x": the host it gives, or null where the URL is refused.
TEST(UrlHost, GivesTheHostsOfTheToAsciiData) {
  // Exactly 63 characters, the DNS maximum for a label, so one more character in a row below
  // crosses it.
  const std::string long_label = "x01234567890123456789012345678901234567890123456789012345678901";
  std::string long_domain;
  // Four blocks of 51 and a last one of 50 make 254 characters, dots included, so any suffix goes
  // past 253. The final dot makes that suffix a label of its own, and as it is not numeric the
  // digit labels are not read as IPv4.
  for (int i = 0; i < 4; ++i) long_domain += "01234567890123456789012345678901234567890123456789.";
  long_domain += "0123456789012345678901234567890123456789012345678.";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      // hyphens in the third and fourth place, first or last; empty labels
      {"aa--", "aa--"},
      {"a\u2020--", "xn--a---kp0a"},
      {"ab--c", "ab--c"},
      {"-x", "-x"},
      {"-\u2020", "xn----xhn"},
      {"-x.xn--zca", "-x.xn--zca"},
      {"-x.\u00df", "-x.xn--zca"},
      {"x-.xn--zca", "x-.xn--zca"},
      {"x-.\u00df", "x-.xn--zca"},
      {"x..xn--zca", "x..xn--zca"},
      {"x..\u00df", "x..xn--zca"},
      // Punycode that does not decode, or that holds a code point that is not ASCII
      {"xn--a", std::nullopt},
      {"xn--a.xn--zca", std::nullopt},
      {"xn--a.\u00df", std::nullopt},
      {"xn--ls8h=", std::nullopt},
      {"xn--te\u0161la", std::nullopt},
      {"xn--zca.xn--zca", "xn--zca.xn--zca"},
      {"xn--zca.\u00df", "xn--zca.xn--zca"},
      {"ab--c.xn--zca", "ab--c.xn--zca"},
      {"ab--c.\u00df", "ab--c.xn--zca"},
      // CheckJoiners and CheckBidi
      {"\u200d.example", std::nullopt},
      {"xn--1ug.example", std::nullopt},
      {"\u064aa", std::nullopt},
      {"\u064a.", "xn--mhb."},
      {"1.\u064a", "1.xn--mhb"},
      {"\u064a.1", std::nullopt},
      {"xn--mhb.1", std::nullopt},
      {"xn--a-yoc", std::nullopt},
      // non-transitional processing
      {"\u0dc1\u0dca\u200d\u0dbb\u0dd3", "xn--10cl1a0b660p"},
      {"\u0646\u0627\u0645\u0647\u200c\u0627\u06cc", "xn--mgba3gch31f060k"},
      {"\ufffd.com", std::nullopt},
      {"xn--zn7c.com", std::nullopt},
      // no DNS lengths
      {long_label + "x", long_label + "x"},
      {long_label + "\u2020", "xn--" + long_label + "-6963b"},
      {long_label + "x.xn--zca", long_label + "x.xn--zca"},
      {long_label + "x.\u00df", long_label + "x.xn--zca"},
      {long_domain + "x", long_domain + "x"},
      {long_domain + "xn--zca", long_domain + "xn--zca"},
      {long_domain + "\u00df", long_domain + "xn--zca"},
      // ignored code points, and a host that they leave empty
      {"a\u00adb", "ab"},
      {"a%C2%ADb", "ab"},
      {"\u00ad", std::nullopt},
      {"%C2%AD", std::nullopt},
      {"xn--", std::nullopt},
      // what UseSTD3ASCIIRules would refuse
      {"\u2260", "xn--1ch"},
      {"\u226e", "xn--gdh"},
      {"\u226f", "xn--hdh"},
  };
  for (const auto& [input, expected] : cases) {
    auto url = parse_url("https://" + input + "/x");
    if (!expected) {
      // The streamed text is evaluated only when the expectation fails, which is when a URL exists
      // to serialise. The same holds for url.error() in the assertion below.
      EXPECT_FALSE(url.ok()) << input << " gave " << url->serialization();
      continue;
    }
    ASSERT_TRUE(url.ok()) << input << ": " << url.error();
    EXPECT_EQ(url->host(), *expected) << input;
  }
}

TEST(UrlCheck, GivesSchemeHostAndNormalisedPath) {
  // Port 81 is not the http default, so it is kept. The ".." removes v1, while %7e is neither
  // decoded nor changed to upper case. The query and fragment come back without their "?" and "#".
  auto url = parse_http_url("HTTP://User:Pw@EXAMPLE.com:81/v1/../v2/%7e?q=1#f");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme(), "http");
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->path(), "/v2/%7e");
  EXPECT_EQ(url->port(), 81u);
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "f");
}

TEST(UrlResolve, ResolvesReferencesAgainstABase) {
  // The base carries a query and a fragment so that the rows show both being dropped.
  auto base = parse_url("https://ex.com/dir/page.html?x#y");
  ASSERT_TRUE(base.ok());
  // A relative path replaces everything after the last slash, so img/a.png lands under /dir/.
  // "//cdn.ex.org" keeps just the scheme, "?z" keeps the path as well, and a reference with its
  // own scheme ignores the base.
  const std::pair<const char*, const char*> cases[] = {
      {"/img/a.png", "https://ex.com/img/a.png"},
      {"img/a.png", "https://ex.com/dir/img/a.png"},
      {"../a.png", "https://ex.com/a.png"},
      {"//cdn.ex.org/a.png", "https://cdn.ex.org/a.png"},
      {"?z", "https://ex.com/dir/page.html?z"},
      {"data:image/png;base64,AA", "data:image/png;base64,AA"},
  };
  for (const auto& [reference, expected] : cases) {
    auto resolved = resolve_url(*base, reference);
    ASSERT_TRUE(resolved.ok()) << reference;
    EXPECT_EQ(resolved->serialization(), expected);
  }
  // A mailto URL has an opaque path with no segments, so "a" has nothing to be resolved against.
  auto opaque = parse_url("mailto:x@y");
  ASSERT_TRUE(opaque.ok());
  auto refused = resolve_url(*opaque, "a");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "relative URL with a cannot-be-a-base base");
}

TEST(UrlParse, EncodesCaretInPathsAndTheSpaceBeforeAnOpaquePathsQuery) {
  // The caret is encoded in a path made of segments but left alone in queries, fragments and
  // opaque paths. Of several spaces ending an opaque path before "?" or "#", just the last is
  // encoded: two spaces give " %20". A tab is removed before parsing, so it does not shield the
  // space ahead of it.
  const std::pair<const char*, const char*> cases[] = {
      {"http://a/^x?^#^", "http://a/%5Ex?^#^"},
      {"sc://h/^/%5E", "sc://h/%5E/%5E"},
      {"file:///^", "file:///%5E"},
      {"sc:^x", "sc:^x"},
      {"data:space ?x", "data:space%20?x"},
      {"data:a b #f", "data:a b%20#f"},
      {"sc:a  ?q", "sc:a %20?q"},
      {"sc:a \t?q", "sc:a%20?q"},
      {"sc:a b", "sc:a b"},
  };
  for (const auto& [input, expected] : cases) {
    auto url = parse_url(input);
    ASSERT_TRUE(url.ok()) << input;
    EXPECT_EQ(url->serialization(), expected) << input;
  }
}

TEST(UrlParse, ReparsingTheSerialisationGivesItBack) {
  for (const char* input : {"http://a/b/../%2e%2E/c?d#e", "sc://h/a/..", "file:///C|/x/../..",
                            "web+x:/.//p", "http://[::ffff:1.2.3.4]/", "http://faß.de/ü?ü#ü"}) {
    auto first = parse_url(input);
    ASSERT_TRUE(first.ok()) << input;
    auto second = parse_url(first->serialization());
    ASSERT_TRUE(second.ok()) << input;
    EXPECT_EQ(second->serialization(), first->serialization());
  }
}

TEST(UrlParse, InvalidUtf8BecomesReplacementCharacters) {
  // 0xFF can never occur in UTF-8, and 0xC3 starts a sequence that the end of the input cuts
  // short. Each yields its own U+FFFD, percent-encoded as three bytes.
  auto url = parse_url("http://ex.com/\xFF\xC3");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->serialization(), "http://ex.com/%EF%BF%BD%EF%BF%BD");
}

}  // namespace
}  // namespace tessarin::http
