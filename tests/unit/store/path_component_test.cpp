/*
 * Checks how an identifier becomes one file or folder name: accepted input is compared with its
 * exact replacement, refused input with the error text that commands show.
 */
#include "store/path_component.h"

#include <gtest/gtest.h>

namespace tessarin::store {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(PathComponent, KeepsLettersDigitsAndDashReplacesEverythingElse) {
  // One underscore replaces a whole character, however many bytes it has, while the colon and
  // backslash in C:\x give two. Turning .. into __ keeps an identifier from naming the parent
  // folder.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"conv-42", "conv-42"},
      {"a.b/c", "a_b_c"},
      {"user_1", "user_1"},
      {"\xc3\xa9", "_"},  // one two-byte character
      {"a\xe2\x82\xac"
       "b",
       "a_b"},                    // a three-byte character
      {"\xf0\x9f\x98\x80", "_"},  // a four-byte character
      {"a.b", "a_b"},
      {"a b", "a_b"},
      {"..", "__"},
      {"C:\\x", "C__x"},
      {repeat("a", 200), repeat("a", 200)},
      {repeat("\xc3\xa9", 100), repeat("_", 100)},
  };
  for (const auto& [input, expected] : cases) {
    auto out = sanitize_path_component(input);
    ASSERT_TRUE(out.ok()) << input;
    EXPECT_EQ(*out, expected) << input;
  }
}

TEST(PathComponent, RefusesEmptyAndOverlongIdentifiers) {
  // Length is counted in bytes of the input, not of the result: 101 two-byte characters would
  // shrink to 101 underscores, but their 202 bytes exceed the limit of 200.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "local store error: empty path component"},
      {repeat("a", 201), "local store error: path component too long"},
      {repeat("\xc3\xa9", 101), "local store error: path component too long"},
  };
  for (const auto& [input, expected] : cases) {
    auto out = sanitize_path_component(input);
    ASSERT_FALSE(out.ok()) << input;
    EXPECT_EQ(out.error().command_text(), expected);
  }
}

}  // namespace
}  // namespace tessarin::store
