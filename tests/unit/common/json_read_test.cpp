/*
 * Checks reading JSON text into records, with the exact error texts, and the JSON value type
 * underneath. Inner and Sample declare their fields with TESSARIN_RECORD_FIELDS, and read_text
 * fills them from an object or from an array. Between them they cover strings, two integer widths,
 * optional values, a list and a nested record.
 */
#include "common/json_read.h"

#include <gtest/gtest.h>

#include "common/record_fields.h"

namespace tessarin::json {
namespace {

struct Inner {
  std::string name;
  std::optional<std::string> note;
  TESSARIN_RECORD_FIELDS(Inner, (name, "name"), (note, "note"));
};

// The order of this field list matters: an array is read by position, so its second element is
// count and its sixth is inner.
struct Sample {
  std::string text;
  std::uint32_t count = 0;
  std::int64_t stamp = 0;
  std::optional<bool> flag;
  std::vector<std::string> ids;
  Inner inner;
  TESSARIN_RECORD_FIELDS(Sample, (text, "text"), (count, "count"), (stamp, "stamp"), (flag, "flag"),
                         (ids, "ids"), (inner, "inner"));
};

// An accepted input gives an empty string, which matches no expected message, so it fails its row.
std::string read_error(std::string_view text) {
  auto result = read_text<Sample>(text);
  return result.ok() ? "" : result.error();
}

TEST(JsonRead, ReaderMessages) {
  // Closes inner but not the outer object; the row that uses it adds the last brace.
  const std::string ok_tail = R"("ids":[],"inner":{"name":"n"})";
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {R"({"count":1,"stamp":2,)" + ok_tail + "}", "missing field `text`"},
      {R"({"text":5})", "invalid type: integer `5`, expected a string"},
      {R"({"text":null})", "invalid type: null, expected a string"},
      {R"({"text":"a","count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"text":"a","count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"text":"a","count":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"text":"a","count":1e2})", "invalid type: floating point `100.0`, expected u32"},
      {R"({"text":"a","count":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"text":"a","count":"7"})", "invalid type: string \"7\", expected u32"},
      {R"({"text":"a","count":1,"stamp":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"text":"a","text":"b"})", "duplicate field `text`"},
      {R"({"text":"a","count":1,"stamp":2,"flag":"x"})",
       "invalid type: string \"x\", expected a boolean"},
      {R"({"text":"a","count":1,"stamp":2,"ids":{}})", "invalid type: map, expected a sequence"},
      {R"({"text":"a","count":1,"stamp":2,"ids":[1]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"text":"a","count":1,"stamp":2,"ids":[],"inner":{}})", "missing field `name`"},
      {R"({"text":"a","count":1,"stamp":2,"ids":[],"inner":{"name":"x","name":"y"}})",
       "duplicate field `name`"},
      {R"({"text":"a","count":1,"stamp":2,"ids":[],"inner":"s"})",
       "invalid type: string \"s\", expected struct Inner"},
      {R"(["a",1])", "invalid length 2, expected struct Sample with 6 elements"},
      {R"(["a",1,2,null,[],["n",null],7])", "invalid length 7, expected fewer elements in array"},
      {R"(true)", "invalid type: boolean `true`, expected struct Sample"},
      {R"({"text":"a","count":"a\"\n"})", "invalid type: string \"a\\\"\\n\", expected u32"},
  };
  // Reading stops at the first fault, so many rows leave out later fields: {"text":5} reports the
  // wrong type, not the missing count. A number written with a point or an exponent counts as
  // floating point even when whole, so 1e2 is refused for a u32 and shown as 100.0.
  for (const auto& c : cases) {
    EXPECT_EQ(read_error(c.input), c.message) << c.input;
  }
}

TEST(JsonRead, AcceptsObjectsInAnyOrderArraysAndUnknownKeys) {
  // 4294967295 is 2^32 - 1, the largest u32; one more is refused in the table above. The unknown
  // keys zzz and x are skipped at both levels, and the absent flag and note stay empty.
  auto object = read_text<Sample>(
      R"({"inner":{"name":"n","x":1},"ids":["a","b"],"stamp":-3,"zzz":{"deep":[1,2]},"count":4294967295,"text":"t"})");
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(object->count, 4294967295u);
  EXPECT_EQ(object->stamp, -3);
  EXPECT_FALSE(object->flag.has_value());
  EXPECT_EQ(object->ids.size(), 2u);
  EXPECT_FALSE(object->inner.note.has_value());

  // The nested record may be an array as well: ["n","note"] fills name and then note.
  auto array = read_text<Sample>(R"(["t",1,2,true,["x"],["n","note"]])");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->flag, std::optional<bool>(true));
  EXPECT_EQ(array->inner.note, std::optional<std::string>("note"));
}

TEST(JsonRead, TextRecordsAllowOnlyWhiteSpaceAfterTheValue) {
  EXPECT_TRUE(read_text<Inner>(" {\"name\":\"n\"} \n").ok());
  EXPECT_FALSE(read_text<Inner>("{\"name\":\"n\"} x").ok());
  // A second complete value after the first is refused just like stray text.
  EXPECT_FALSE(read_text<Inner>("{\"name\":\"n\"}{}").ok());
  EXPECT_FALSE(read_text<Inner>("").ok());
}

TEST(JsonValue, KeepsRepeatedKeysInOrderAndFindsTheLast) {
  auto v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->find("a")->unsigned_value, 3u);
  // Converting merges the repeated key: a keeps its first place, ahead of b, but takes its last
  // value, 3.
  EXPECT_EQ(dump(v->to_json()), R"({"a":3,"b":2})");
}

TEST(JsonValue, DumpNeverThrowsOnInvalidUtf8) {
  // The bytes FF and FE never occur in valid UTF-8. Only the absence of an exception is checked,
  // not the text that dump produces.
  Ordered doc = std::string("\xff\xfe ok");
  EXPECT_NO_THROW((void)dump(doc));
}

}  // namespace
}  // namespace tessarin::json
