/*
 * Feeds literal and generated texts to parse, and hand-built trees to the copying, conversion and
 * wiping code. The parse tests fix two limits on input: how deep it may nest, and what happens to
 * a key that appears twice in one object. The other tests start from a Value and go through
 * to_json, from_json and dump, checking that order, number kinds and the repeated-key rule
 * survive. Generated text is needed because the interesting depths, from 256 to a million, cannot
 * be written out by hand.
 */
#include "common/json_value.h"

#include <gtest/gtest.h>

#include <string>

namespace tessarin::json {
namespace {

// The inside text adds levels of its own on top of depth: nested(2, "{\"a\":", "}", "{}") gives
// {"a":{"a":{}}}, which is three levels.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inside = "") {
  std::string text;
  text.reserve(depth * (open.size() + close.size()) + inside.size());
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inside;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

const std::string kTooDeep = "JSON nested deeper than 256 levels";

TEST(JsonValue, NestingIsLimitedTo256Levels) {
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  };
  // The accepted and refused cases sit right at the limit. 255 wrappers around an inner {} make
  // 256 levels and pass; 128 pairs of object and array make 256, and the inner [] makes 257.
  // Arrays and objects therefore share one count.
  const Case cases[] = {
      {"256 arrays", nested(256), true},
      {"256 objects", nested(255, "{\"a\":", "}", "{}"), true},
      {"257 arrays", nested(257), false},
      {"257 mixed", nested(128, "{\"k\":[", "]}", "[]"), false},
      {"150000 arrays", nested(150000), false},
      {"1000000 arrays under a key", "{\"cmd\":\"x\",\"pad\":" + nested(1000000) + "}", false},
      {"unclosed, deeper than the limit", std::string(300, '['), false},
      {"brackets inside a string do not count", "[\"" + std::string(1000, '[') + "\"]", true},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.text);
    EXPECT_EQ(parsed.ok(), c.ok) << c.name;
    if (!c.ok && !parsed.ok() && c.name != "unclosed, deeper than the limit") {
      EXPECT_EQ(parsed.error(), kTooDeep) << c.name;
    }
  }
  // This text is both too deep and unfinished. Expecting the depth message means the limit must
  // act while brackets are being opened, before the end of input is reached.
  EXPECT_EQ(parse(std::string(300, '[')).error(), kTooDeep) << "the depth is found first";
}

TEST(JsonValue, RepeatedKeysAreKeptOrRefusedAtEveryLevel) {
  struct Case {
    const char* text;
    const char* refused_key;  // nullptr: accepted in both modes
  };
  const Case cases[] = {
      {R"({"cmd":"crypto_ping","cmd":"local_store_wipe"})", "cmd"},
      {R"({"args":{"request":{"a":1},"request":{"a":2}}})", "request"},
      {R"({"args":{"request":{"deleteDek":false,"deleteDek":true}}})", "deleteDek"},
      {R"({"list":[{"x":1},{"y":1,"y":2}]})", "y"},
      {R"({"a":1,"\u0061":2})", "a"},
      {R"({"a":{"b":1},"c":{"b":2}})", nullptr},
      {R"([{"a":1},{"a":2}])", nullptr},
      {R"({"a":1,"A":2,"a ":3})", nullptr},
  };
  for (const Case& c : cases) {
    // The default mode must accept every text here, including those the strict mode refuses.
    auto kept = parse(c.text);
    ASSERT_TRUE(kept.ok()) << c.text;
    auto strict = parse(c.text, RepeatedKeys::kRefuse);
    if (c.refused_key == nullptr) {
      EXPECT_TRUE(strict.ok()) << c.text;
    } else {
      ASSERT_FALSE(strict.ok()) << c.text;
      EXPECT_EQ(strict.error(), "duplicate key `" + std::string(c.refused_key) + "`") << c.text;
    }
  }
  auto kept = parse(R"({"cmd":"a","cmd":"b"})");
  ASSERT_TRUE(kept.ok());
  // Both members stay in the parsed tree, and find returns the later one. Only to_json folds them
  // into one.
  EXPECT_EQ(kept->members.size(), 2u);
  EXPECT_EQ(kept->find("cmd")->text, "b");
  EXPECT_EQ(dump(kept->to_json()), R"({"cmd":"b"})");
}

// Trees deeper than any parse yields, built by hand: copying, converting, wiping and freeing
// them must not recurse (200,000 frames of recursion overflow the 8 MiB main stack).
TEST(JsonValue, DeepTreesAreCopiedConvertedAndFreedWithoutRecursion) {
  constexpr std::size_t kDepth = 200000;
  Value root;
  // The pointer stays valid because a node gets its single child before the walk moves down, and
  // its vector is never grown again.
  Value* node = &root;
  for (std::size_t i = 0; i < kDepth; ++i) {
    node->kind = (i % 2 == 0) ? Value::Kind::kArray : Value::Kind::kObject;
    if (node->kind == Value::Kind::kArray) {
      node->items.emplace_back();
      node = &node->items.back();
    } else {
      node->members.push_back(Member{"k", Value{}});
      node = &node->members.back().value;
    }
  }
  node->kind = Value::Kind::kString;
  node->text = "leaf";

  Value copy = root;
  Value assigned;
  assigned = copy;
  Ordered document = assigned.to_json();
  Value back = Value::from_json(document);
  wipe_secrets(back);
  const Value* walk = &copy;
  std::size_t depth = 0;
  // Each level has one child, in items or in members, and the leaf has neither, so the loop ends
  // there after 200000 steps.
  while (!walk->items.empty() || !walk->members.empty()) {
    walk = walk->items.empty() ? &walk->members.front().value : &walk->items.front();
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(walk->text, "leaf");
}

TEST(JsonValue, CopiesAndConversionsKeepOrderKindsAndRepeats) {
  auto parsed = parse(R"({"b":[1,-2,1.5,"t",true,null,{}],"a":{"x":[]},"b":7})");
  ASSERT_TRUE(parsed.ok());
  Value copy = *parsed;
  ASSERT_EQ(copy.members.size(), 3u);
  EXPECT_EQ(copy.members[0].key, "b");
  EXPECT_EQ(copy.members[0].value.items[1].kind, Value::Kind::kSigned);
  EXPECT_EQ(copy.members[0].value.items[2].kind, Value::Kind::kFloat);
  EXPECT_EQ(dump(copy.to_json()), R"({"b":7,"a":{"x":[]}})")
      << "a repeated key keeps its first place and its last value";
  Value round = Value::from_json(Ordered::parse(R"({"z":[1,{"y":"s"}],"a":-1})"));
  EXPECT_EQ(dump(round.to_json()), R"({"z":[1,{"y":"s"}],"a":-1})");
}

}  // namespace
}  // namespace tessarin::json
