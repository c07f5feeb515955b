/*
 * Checks how raw HTML becomes link-preview fields, from byte searches up to the whole metadata
 * record. A value is found as raw text in a meta tag or title element, then its character
 * references are decoded and its white space collapsed and cut to a length. Where a routine has a
 * plainer equivalent, the test computes the answer both ways over many inputs: searches against
 * string_view::find, reference reading against a scan of the whole table, the one-pass preview
 * against decoding and then cleaning. The remaining tests compare tables of pages or values with
 * written-out results.
 */
#include "http/page_metadata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "http/http_text.h"
#include "http/named_references.h"
#include "http/reference_index.h"
#include "url/url_parser.h"

namespace tessarin::http {
namespace {

using url::parse_url;

// string_view::find is the model here, so a search must return the same offset or the same npos,
// not merely find something. A change to the search code that skips ahead too far, or reads past
// the end for a needle cut off by the end of the text, shows up as a different offset.
TEST(FindBytes, FindsWhatStringFindFinds) {
  // Texts dense in the needles' bytes, overlapping and cut needles, every start position.
  const std::vector<std::string> texts = {"",
                                          "-",
                                          "-->",
                                          "--->",
                                          "-----",
                                          "<!-- x --->",
                                          std::string(40, '-') + ">",
                                          "<t<ti<tit<titl<title",
                                          "</title</title >",
                                          std::string(50, '<') + "title",
                                          "eeeee<title",
                                          "content=\"content='content=\"",
                                          std::string(33, 'c') + "content='x'",
                                          "abc=\"d=e",
                                          std::string(100, '-') + ">" + std::string(20, '-'),
                                          std::string(64, '<') + "<title>",
                                          [] {
                                            // Forty repeats of nine bytes put 360 bytes of near
                                            // misses before the first whole "<title", which
                                            // therefore starts at offset 360, with "</title" right
                                            // behind it at 366. The 17 trailing bytes keep both
                                            // matches away from the end of the text.
                                            std::string t;
                                            for (int i = 0; i < 40; ++i) t += "<t<ti-->e";
                                            return t + "<title</title" + std::string(17, 'x');
                                          }()};
  for (const std::string& text : texts) {
    for (const std::string_view needle :
         {"-->", "<title", "</title", "content=\"", "content='", "=", "<", "e"}) {
      // Runs one step beyond size(), because a start at or past the end must give npos and not
      // read the text.
      for (std::size_t from = 0; from <= text.size() + 1; ++from) {
        EXPECT_EQ(find_bytes(text, needle, from), std::string_view(text).find(needle, from))
            << text << " / " << needle << " from " << from;
        // Lowering the text keeps each byte at its place, so an offset found in the copy can be
        // compared with one found in the original. The needle must already be lower case.
        const std::string lower = lower_ascii(text);
        EXPECT_EQ(find_word_ignoring_case(text, "title", from),
                  std::string_view(lower).find("title", from))
            << text << " from " << from;
        // find_byte takes a single char, so only "=", "<" and "e" from the needle list reach it.
        if (needle.size() == 1) {
          EXPECT_EQ(find_byte(text, needle[0], from), std::string_view(text).find(needle[0], from))
              << text << " / " << needle << " from " << from;
        }
      }
    }
  }
}

// Pins down a text scan, not an HTML parser: quotes do not protect "<" or ">" inside a value, and
// only quoted attributes count. Names and keys match in any case, while the value keeps its own
// case and loses its outer white space.
TEST(FindMetaContent, MatchesTheTextScanRules) {
  struct Case {
    const char* page;
    const char* attribute;
    const char* key;
    // std::nullopt means no usable value. A blank content counts as unusable too, so the scan
    // moves on to a later tag instead of returning an empty string.
    std::optional<std::string> expected;
  };
  // Two rows show the order of the scan. A double-quoted key wins over an earlier single-quoted
  // one, which gives "later double". In the last row the double-quoted match is blank, and the
  // scan goes on behind it to "after" without turning back to "before". In the "a>b" row the tag
  // ends at the first ">", which leaves the value without its closing quote, so nothing is found.
  const Case cases[] = {
      {R"(<meta property="og:title" content="Hello">)", "property", "og:title", "Hello"},
      {R"(<META CONTENT="Keeps Case" PROPERTY="OG:TITLE">)", "property", "og:title", "Keeps Case"},
      {R"(<meta property='og:title' content='single'>)", "property", "og:title", "single"},
      {R"(<meta property="og:title" content='mixed'>)", "property", "og:title", "mixed"},
      {R"(<meta property=og:title content="unquoted attribute">)", "property", "og:title",
       std::nullopt},
      {R"(<meta property="og:title" content=unquoted>)", "property", "og:title", std::nullopt},
      {R"(<meta property="og:title" content="   "><meta property="og:title" content="second">)",
       "property", "og:title", "second"},
      {R"(<link property="og:title" content="not a meta">)", "property", "og:title", std::nullopt},
      {R"(property="og:title" content="no tag start">)", "property", "og:title", std::nullopt},
      {R"(<meta property="og:title" content="no tag end")", "property", "og:title", std::nullopt},
      {R"(<meta property="og:title" content="  padded  ">)", "property", "og:title", "padded"},
      {R"(<meta property='og:title' content='first single'> <meta property="og:title" content="later double">)",
       "property", "og:title", "later double"},
      {R"(<meta name="description" content="unterminated>)", "name", "description", std::nullopt},
      // Tags that overlap, repeat their match or close late: a tag always runs from the last
      // "<" before a match to the first ">" after it.
      {R"(<meta property="og:title" <b property="og:title" content="x">)", "property", "og:title",
       "x"},
      {R"(<b property="og:title"><meta property="og:title" content="later">)", "property",
       "og:title", "later"},
      {R"(<meta content="first" property="og:title" content="second">)", "property", "og:title",
       "first"},
      {R"(<meta property="og:title" property="og:title" content=" ">)", "property", "og:title",
       std::nullopt},
      {R"(<meta property="og:title" content="a>b">)", "property", "og:title", std::nullopt},
      {R"(<meta x="<" property="og:title" content="after a stray <">)", "property", "og:title",
       std::nullopt},
      {R"(<meta property='og:title' content='before'><meta property="og:title" content=" "><meta property='og:title' content='after'>)",
       "property", "og:title", "after"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_meta_content(c.page, c.attribute, c.key), c.expected) << c.page;
  }
}

// Only the ends of the title are trimmed; the line break and spaces inside "A\n  page" stay, since
// collapsing them is the work of clean_preview_text.
TEST(FindTitleElement, TakesTheFirstTitleTrimmed) {
  EXPECT_EQ(find_title_element("<TITLE lang=en> A\n  page </Title>"), "A\n  page");
  // The end tag matches in any case and may have white space before its ">".
  EXPECT_EQ(find_title_element("<title>Broken end</TITLE\n>"), "Broken end");
  EXPECT_EQ(find_title_element("<title>Spaced end</title \t\r\n>"), "Spaced end");
  // "</titles>" is not an end tag because another letter follows the name, so it stays in the
  // title and the scan goes on to the real one.
  EXPECT_EQ(find_title_element("<title>a</titles>b</title>"), "a</titles>b");
  // Anything but white space between the name and ">" disqualifies the end tag, and no other
  // follows here, so there is no title.
  EXPECT_EQ(find_title_element("<title>a</title x>"), std::nullopt);
  EXPECT_EQ(find_title_element("<title>   </title>"), std::nullopt);
  EXPECT_EQ(find_title_element("<title>never closed"), std::nullopt);
  // The input stops inside the start tag, so there is no ">" after which a title could begin.
  EXPECT_EQ(find_title_element("<title"), std::nullopt);
  EXPECT_EQ(find_title_element("no title here"), std::nullopt);
}

TEST(DecodeHtmlEntities, DecodesEveryReferenceAsABrowserDoes) {
  struct Case {
    const char* input;
    const char* text;       // in an element's text
    const char* attribute;  // in an attribute value
  };
  // Decoding is a single pass: "&amp;lt;" becomes "&lt;" and the result is not decoded again. In
  // the row with the numeric repairs, the twenty-digit number does not fit in 64 bits, so the
  // reader must not let it wrap round to a valid code point. U+0081 stays as it is, while its
  // neighbour 128 becomes the euro sign.
  const Case cases[] = {
      {"Fish &amp; Chips", "Fish & Chips", "Fish & Chips"},
      {"&amp;lt;b&amp;gt;", "&lt;b&gt;", "&lt;b&gt;"},
      {"IDLE &#8212; Python 3.12", "IDLE \u2014 Python 3.12", "IDLE \u2014 Python 3.12"},
      {"size_of::&#60;Src&#62;()", "size_of::<Src>()", "size_of::<Src>()"},
      {"&#8217; &eacute; &#x2014; &#X41; &#65", "\u2019 \u00e9 \u2014 A A",
       "\u2019 \u00e9 \u2014 A A"},
      {"&quot;q&quot; &#39;a&apos; a&nbsp;b", "\"q\" 'a' a\u00a0b", "\"q\" 'a' a\u00a0b"},
      {"&NotNestedGreaterGreater; &fjlig;", "\u2aa2\u0338 fj", "\u2aa2\u0338 fj"},
      {"&CounterClockwiseContourIntegral;", "\u2233", "\u2233"},
      // Without ";": the legacy names only, by the longest one that matches.
      {"&notin; &notit; &not &eacute", "\u2209 \u00acit; \u00ac \u00e9",
       "\u2209 &notit; \u00ac \u00e9"},
      {"&copy=2 &copyx &copy;=2 &amp=", "\u00a9=2 \u00a9x \u00a9=2 &=",
       "&copy=2 &copyx \u00a9=2 &amp="},
      {"&unknown; &ampx; & x &# &#; &#x; &#xZ &", "&unknown; &x; & x &# &#; &#x; &#xZ &",
       "&unknown; &ampx; & x &# &#; &#x; &#xZ &"},
      // Numeric repairs: U+FFFD for 0, surrogates and beyond U+10FFFF; windows-1252 for C1.
      {"&#0;&#xD800;&#xDFFF;&#x110000;&#99999999999999999999;", "\ufffd\ufffd\ufffd\ufffd\ufffd",
       "\ufffd\ufffd\ufffd\ufffd\ufffd"},
      {"&#128;&#x9F;&#x81;&#150;&#x10FFFF;&#13;", "\u20ac\u0178\u0081\u2013\U0010ffff\r",
       "\u20ac\u0178\u0081\u2013\U0010ffff\r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_html_entities(c.input, ReferencePlace::kText), c.text) << c.input;
    EXPECT_EQ(decode_html_entities(c.input, ReferencePlace::kAttribute), c.attribute) << c.input;
  }
}

TEST(DecodeHtmlEntities, TheTableHoldsEveryNamedReference) {
  // 2231 names, with the 106 legacy ones also without ";", sorted for the search.
  const auto table = named_references();
  ASSERT_EQ(table.size(), 2231u);
  // The order is by bytes: upper case before lower case, and a name before its longer forms, so
  // "amp" stands before "amp;". A lookup that relies on sorted names breaks if an entry is added
  // out of place.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
  const auto legacy = std::count_if(table.begin(), table.end(),
                                    [](const auto& entry) { return entry.name.back() != ';'; });
  EXPECT_EQ(legacy, 106);
}

TEST(DecodeHtmlEntities, ReadsTheLongestNameOfTheWholeTable) {
  // Each reference read through the index is the one a plain search of the whole table finds:
  // the longest name the text after "&" begins with, a legacy name refused in an attribute
  // when "=" or a letter or digit follows.
  const auto table = named_references();
  // The plain model for the lookup: it tries each entry and keeps the longest that fits, or
  // returns nullptr. Two names of equal length that both begin the same text would be the same
  // name, so the strict comparison loses nothing on a tie. The pointer refers into the table.
  const auto longest_in_table = [&](std::string_view after_amp) {
    const NamedReference* best = nullptr;
    for (const NamedReference& entry : table) {
      if (after_amp.starts_with(entry.name) &&
          (best == nullptr || entry.name.size() > best->name.size())) {
        best = &entry;
      }
    }
    return best;
  };
  std::vector<std::string> inputs;
  for (const NamedReference& entry : table) {
    const std::string name(entry.name);
    // The single bytes "@", "[", "`" and "{" are the direct neighbours of the ASCII letter ranges,
    // and "/" comes just before "0". A range check that is off by one would take them for letters
    // or digits and wrongly refuse a legacy name in an attribute.
    for (const char* after : {"", ";", "x", "=", " ", "1", "&", "x;", ";;", "\xC3\xA9;", "@", "[",
                              "`", "{", "/:", "Z9;"}) {
      inputs.push_back("&" + name + after);
    }
    // Dropping the last byte turns "notin;" into "notin", which is no name itself. In text the
    // reader must fall back to "not" and report a length of 4, counting the "&".
    inputs.push_back("&" + name.substr(0, name.size() - 1));  // cut at the end of the input
  }
  for (const char* odd : {"&notit;", "&notin", "&amp", "&ampamp;", "&AMPx", "&nbspnbsp;",
                          "&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;",
                          "&CounterClockwiseContourIntegra;", "&CounterClockwiseContourIntegral;x",
                          "&CounterClockwiseContourIntegralX;"}) {
    inputs.emplace_back(odd);
  }
  // Each also with text after it, so that eight bytes follow the "&" (read at once).
  for (std::size_t i = 0, count = inputs.size(); i < count; ++i)
    inputs.push_back(inputs[i] + " ~~~~~~~");
  for (const std::string& input : inputs) {
    // The names in the table carry no "&", so the search starts one byte in.
    const NamedReference* entry = longest_in_table(std::string_view(input).substr(1));
    for (const auto place : {ReferencePlace::kText, ReferencePlace::kAttribute}) {
      const auto read = read_character_reference(input, 0, place);
      // Index of the first byte behind the name, counting the "&": for "&amp=" the name has three
      // bytes, so this is 4 and input[4] is "=". The 0 for a missing entry is never used as an
      // index.
      const std::size_t after = entry == nullptr ? 0 : 1 + entry->name.size();
      // Only the longest match is judged; once it is refused, no shorter name is tried. The size
      // check comes before the indexing and also means that a legacy name at the very end of the
      // input is accepted. The cast is needed because std::isalnum is undefined for negative char
      // values, such as the first byte of "\xC3\xA9".
      const bool refused =
          entry != nullptr && place == ReferencePlace::kAttribute && entry->name.back() != ';' &&
          after < input.size() &&
          (input[after] == '=' || std::isalnum(static_cast<unsigned char>(input[after])));
      if (entry == nullptr || refused) {
        EXPECT_FALSE(read.has_value()) << input;
        continue;
      }
      // Stops the test here, since the lines below dereference the result.
      ASSERT_TRUE(read.has_value()) << input;
      EXPECT_EQ(read->first, entry->first) << input;
      // Some names stand for two code points, such as "&NotNestedGreaterGreater;", so comparing
      // only the first would miss a wrong second one.
      EXPECT_EQ(read->second, entry->second) << input;
      EXPECT_EQ(read->length, after) << input;
    }
  }
}

TEST(DecodedPreviewText, IsTheCleanedTextOfTheDecodedValue) {
  // The one-pass preview of a value against its two steps, over every sequence of up to three
  // pieces: references without ";", legacy names, numeric edge values, references at the end of
  // the value, references to white space and to two code points, and literal white space.
  const std::vector<std::string> pieces = {"&nbsp;",
                                           "&nbsp",
                                           "&Tab;",
                                           "&ThickSpace;",
                                           "&NotNestedGreaterGreater;",
                                           "&notit;",
                                           "&amp",
                                           "&copy=",
                                           "&#",
                                           "&#x",
                                           "&#9",
                                           "&#x20;",
                                           "&#0;",
                                           "&#x110000;",
                                           "&#150;",
                                           "&",
                                           "&#x2028;",
                                           " ",
                                           "\t\v",
                                           "\xC2\xA0",
                                           "\xE3\x80\x80",
                                           "a",
                                           "\xC3\xA9",
                                           "xy"};
  // Each round keeps the existing values and adds every one of them with each of the 24 pieces, so
  // the count grows 25-fold: 1, 25, 625, 15625. Pieces can also join into new references: "&#x"
  // followed by "a" reads as a line feed.
  std::vector<std::string> values = {""};
  for (int round = 0; round < 3; ++round) {
    // Fixed before the loop, because the vector grows inside it; testing against size() would
    // never end.
    const std::size_t before = values.size();
    for (std::size_t v = 0; v < before; ++v) {
      for (const std::string& piece : pieces) values.push_back(values[v] + piece);
    }
  }
  // A long run of leading white space, literal and then from a reference, which must vanish and
  // leave only "x".
  values.push_back(std::string(5000, ' ') + "&Tab;x");
  for (const std::string& value : values) {
    for (const auto place : {ReferencePlace::kText, ReferencePlace::kAttribute}) {
      const std::string decoded = decode_html_entities(value, place);
      // The small limits put the cut inside or next to a decoded reference. Three pieces are at
      // most 75 bytes even undecoded, so 200 checks the uncut result.
      for (const std::size_t max : {1, 2, 3, 5, 200}) {
        ASSERT_EQ(decoded_preview_text(value, place, max), clean_preview_text(decoded, max))
            << value << " max " << max;
      }
    }
  }
}

TEST(CleanPreviewText, CollapsesWhiteSpaceAndCutsByCharacters) {
  // The literal is split before "c" because a hex escape takes in all hex digits that follow, and
  // "\x80c" would be read as one escape. The no-break space and the ideographic space count as
  // white space like the tab and line break, so the mixed run becomes one space.
  EXPECT_EQ(clean_preview_text(" a \t\n b\xC2\xA0\xE3\x80\x80"
                               "c ",
                               200),
            "a b c");
  // A line separator and a next-line character are white space too, so nothing is left.
  EXPECT_EQ(clean_preview_text("\xE2\x80\xA8 \xC2\x85", 200), "");
  // A text of exactly the limit stays whole. One character more and it is cut to two characters
  // plus the ellipsis, which counts towards the limit of three.
  EXPECT_EQ(clean_preview_text("abc", 3), "abc");
  EXPECT_EQ(clean_preview_text("abcd", 3), "ab\xE2\x80\xA6");
  // Characters, not bytes: four two-byte letters cut to three characters.
  EXPECT_EQ(clean_preview_text("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3),
            "\xC3\xA9\xC3\xA9\xE2\x80\xA6");
  const std::string long_title(250, 'x');
  const std::string cleaned = clean_preview_text(long_title, 200);
  EXPECT_EQ(cleaned, std::string(199, 'x') + "\xE2\x80\xA6");
}

// Sources are tried in a fixed order, whatever their order in the page: the plain description wins
// although the Twitter one stands before it. A blank og:title property does not end the search;
// the name="og:title" tag is next and comes before the title element. The site name is not blank
// until "&nbsp;" is decoded, and cleaning then leaves an empty string.
TEST(ReadPageMetadata, TakesEachFieldFromItsFirstSource) {
  auto page_url = parse_url("https://site.example/articles/1");
  ASSERT_TRUE(page_url.ok());
  const std::string page = R"(<html><head><title>Element title</title>
    <meta name="og:title" content="Name og title">
    <meta property="og:title" content="   ">
    <meta name="twitter:description" content="Twitter description">
    <meta name="description" content="  Plain
       description &amp; more ">
    <meta name="twitter:image" content="/img/a.png?x=1&amp;y=2">
    <meta property="og:site_name" content="&nbsp;">
  </head></html>)";
  const PageMetadata meta = read_page_metadata(page, *page_url);
  EXPECT_EQ(meta.title, "Name og title");
  EXPECT_EQ(meta.description, "Plain description & more");
  EXPECT_EQ(meta.image_url, "https://site.example/img/a.png?x=1&amp;y=2");
  EXPECT_EQ(meta.site_name, "");
}

// The value is trimmed and resolved against the page address before its scheme is judged.
// "//cdn.example/y.png" takes over the page's http, "c.png" replaces the last segment of /a/b, and
// the host comes out in lower case. An address that cannot be parsed gives no image, not an error.
TEST(ReadPageMetadata, ImageAddressesMustBeHttpOrHttps) {
  auto page_url = parse_url("http://site.example/a/b");
  ASSERT_TRUE(page_url.ok());
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"data:image/png;base64,AA", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"  https://CDN.example/x.png  ", "https://cdn.example/x.png"},
      {"//cdn.example/y.png", "http://cdn.example/y.png"},
      {"c.png", "http://site.example/a/c.png"},
      {"http://[bad/", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    const std::string page = std::string(R"(<meta property="og:image" content=")") + value + "\">";
    EXPECT_EQ(read_page_metadata(page, *page_url).image_url, expected) << value;
  }
}

}  // namespace
}  // namespace tessarin::http
