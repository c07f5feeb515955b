#include "common/json_write.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/record_fields.h"
#include "common/text_keyed.h"

namespace tessarin::json {
namespace {

struct WrittenAnswer {
  long status = 0;
  std::optional<std::string> kind;
  TextKeyed<std::string> headers;
  TESSARIN_RECORD_FIELDS(WrittenAnswer, (status, "status"), (kind, "kind"), (headers, "headers"));
};

// A record is written in the order its fields() names its members; an empty optional is null; a
// repeated key of a keyed object keeps its first place and its last value, as the answers built
// by assigning to a JSON object did.
TEST(JsonWrite, RecordOrderNullsAndRepeatedKeys) {
  struct Case {
    WrittenAnswer record;
    std::string_view bytes;
  };
  const Case cases[] = {
      {{}, R"({"status":0,"kind":null,"headers":{}})"},
      {{204, "x", {{{"b", "1"}, {"a", "2"}}}},
       R"({"status":204,"kind":"x","headers":{"b":"1","a":"2"}})"},
      {{200, std::nullopt, {{{"set-cookie", "1"}, {"etag", "e"}, {"set-cookie", "2"}}}},
       R"({"status":200,"kind":null,"headers":{"set-cookie":"2","etag":"e"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_value(c.record).dump(), c.bytes);
}

}  // namespace
}  // namespace tessarin::json
