/*
 * Builds the refusal texts and matches a JSON array or object against a record's field slots. A
 * slot's callback does the reading of its field, so a failure midway leaves the earlier fields
 * already read. `seen` is not reset here, so reading an object needs a fresh slot list.
 */
#include "common/json_read.h"

namespace tessarin::json {

std::string invalid_type(const Value& value, std::string_view expected) {
  return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Value& value, std::string_view expected) {
  return "invalid value: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

Status read_fields(const Value& value, std::string_view type_name, std::vector<FieldSlot>& slots) {
  const std::string expected_struct = "struct " + std::string(type_name);
  if (value.kind == Value::Kind::kArray) {
    const std::string expected_len = expected_struct + " with " + std::to_string(slots.size()) +
                                     (slots.size() == 1 ? " element" : " elements");
    for (std::size_t i = 0; i < slots.size(); ++i) {
      // The index equals the number of items present: one item for two fields gives "invalid
      // length 1". Optional fields may not be left out in this form.
      if (i >= value.items.size()) return fail(invalid_length(i, expected_len));
      TESSARIN_TRY_VOID(slots[i].read(value.items[i]));
    }
    if (value.items.size() > slots.size()) {
      return fail(invalid_length(value.items.size(), "fewer elements in array"));
    }
    return {};
  }
  if (value.kind != Value::Kind::kObject) return fail(invalid_type(value, expected_struct));
  for (const auto& [key, member] : value.members) {
    for (auto& slot : slots) {
      if (slot.name != key) continue;
      // Checked before reading, so a second value does not overwrite the first.
      if (slot.seen) return fail("duplicate field `" + key + "`");
      slot.seen = true;
      TESSARIN_TRY_VOID(slot.read(member));
      break;
    }
  }
  // Runs after the whole object, as keys come in any order; the first missing field in slot order
  // is the one reported.
  for (const auto& slot : slots) {
    if (!slot.seen && !slot.optional) return fail("missing field `" + std::string(slot.name) + "`");
  }
  return {};
}

}  // namespace tessarin::json
