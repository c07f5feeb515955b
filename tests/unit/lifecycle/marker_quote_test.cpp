#include "lifecycle/marker_quote.h"

#include <gtest/gtest.h>

namespace tessarin::lifecycle {
namespace {

TEST(MarkerQuote, EscapesLikeADebugString) {
  // The explicit length 7 keeps the embedded zero byte, where a plain literal would stop at "nul".
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"Running", R"("Running")"},
      {"it's", R"("it's")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"zw\u200bsp", R"("zw\u{200b}sp")"},  // format character
      {"nb\u00a0sp", R"("nb\u{a0}sp")"},    // space separator other than the space
      {"e\u0301", R"("e\u{301}")"},         // combining mark
      {"priv\ue000", R"("priv\u{e000}")"},  // private use
      {"unassigned\U000e0080", R"("unassigned\u{e0080}")"},
      {"caf\u00e9 \u00fc\u4e2d\U0001f600", "\"caf\u00e9 \u00fc\u4e2d\U0001f600\""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(quote_marker(input), expected) << input;
}

}  // namespace
}  // namespace tessarin::lifecycle
