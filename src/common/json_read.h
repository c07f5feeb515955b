// Typed reading of JSON values into request and record structures, with the reader messages
// the front end sees ("missing field `x`", "duplicate field `x`", "invalid type: integer `5`,
// expected a string", "invalid length 1, expected struct X with 2 elements").
//
// A structure takes part by declaring its name and its fields in declaration order, with
// TESSARIN_RECORD_FIELDS (common/record_fields.h):
//
//   struct SealMessageRequest {
//     std::string session_handle;
//     std::string plaintext;
//     TESSARIN_RECORD_FIELDS(SealMessageRequest, (session_handle, "sessionHandle"),
//                            (plaintext, "plaintext"));
//   };
//
// An object may list its keys in any order; unknown keys are ignored; a known key given twice
// is refused; std::optional fields may be absent or null; an array of the values in
// declaration order is accepted in place of the object.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json_value.h"
#include "common/result.h"

namespace tessarin::json {

std::string invalid_type(const Value& value, std::string_view expected);
std::string invalid_value(const Value& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);

struct FieldSlot {
  std::string_view name;
  bool optional = false;
  std::function<Status(const Value&)> read;
  bool seen = false;
};

Status read_fields(const Value& value, std::string_view type_name, std::vector<FieldSlot>& slots);

template <typename T, typename = void>
struct ReadTraits;

template <typename T>
Status read_value(const Value& value, T& out) {
  return ReadTraits<T>::read(value, out);
}

template <>
struct ReadTraits<std::string> {
  static constexpr bool kOptional = false;
  static Status read(const Value& v, std::string& out) {
    if (v.kind != Value::Kind::kString) return fail(invalid_type(v, "a string"));
    out = v.text;
    return {};
  }
};

template <>
struct ReadTraits<bool> {
  static constexpr bool kOptional = false;
  static Status read(const Value& v, bool& out) {
    if (v.kind != Value::Kind::kBool) return fail(invalid_type(v, "a boolean"));
    out = v.boolean;
    return {};
  }
};

template <typename Int>
struct IntegerName;
template <>
struct IntegerName<std::uint32_t> {
  static constexpr std::string_view kName = "u32";
};
template <>
struct IntegerName<std::uint64_t> {
  static constexpr std::string_view kName = "u64";
};
template <>
struct IntegerName<std::int64_t> {
  static constexpr std::string_view kName = "i64";
};
template <>
struct IntegerName<std::int32_t> {
  static constexpr std::string_view kName = "i32";
};

template <typename Int>
struct ReadTraits<Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>>> {
  static constexpr bool kOptional = false;
  static Status read(const Value& v, Int& out) {
    constexpr std::string_view name = IntegerName<Int>::kName;
    if (v.kind == Value::Kind::kUnsigned) {
      if (v.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
        return fail(invalid_value(v, name));
      }
      out = static_cast<Int>(v.unsigned_value);
      return {};
    }
    if (v.kind == Value::Kind::kSigned) {
      if constexpr (std::is_unsigned_v<Int>) {
        return fail(invalid_value(v, name));
      } else {
        if (v.signed_value < static_cast<std::int64_t>(std::numeric_limits<Int>::min())) {
          return fail(invalid_value(v, name));
        }
        out = static_cast<Int>(v.signed_value);
        return {};
      }
    }
    return fail(invalid_type(v, name));
  }
};

template <typename T>
struct ReadTraits<std::optional<T>> {
  static constexpr bool kOptional = true;
  static Status read(const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    T inner{};
    TESSARIN_TRY_VOID(ReadTraits<T>::read(v, inner));
    out = std::move(inner);
    return {};
  }
};

template <typename T>
struct ReadTraits<std::vector<T>> {
  static constexpr bool kOptional = false;
  static Status read(const Value& v, std::vector<T>& out) {
    if (v.kind != Value::Kind::kArray) return fail(invalid_type(v, "a sequence"));
    out.clear();
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
      T element{};
      TESSARIN_TRY_VOID(ReadTraits<T>::read(item, element));
      out.push_back(std::move(element));
    }
    return {};
  }
};

template <typename A, typename B>
struct ReadTraits<std::pair<A, B>> {
  static constexpr bool kOptional = false;
  static Status read(const Value& v, std::pair<A, B>& out) {
    constexpr std::string_view expected = "a tuple of size 2";
    if (v.kind != Value::Kind::kArray) return fail(invalid_type(v, expected));
    if (v.items.empty()) return fail(invalid_length(0, expected));
    TESSARIN_TRY_VOID(ReadTraits<A>::read(v.items[0], out.first));
    if (v.items.size() < 2) return fail(invalid_length(1, expected));
    TESSARIN_TRY_VOID(ReadTraits<B>::read(v.items[1], out.second));
    if (v.items.size() > 2) return fail(invalid_length(v.items.size(), "fewer elements in array"));
    return {};
  }
};

// Any JSON value, kept as it is.
template <>
struct ReadTraits<Value> {
  static constexpr bool kOptional = false;
  static Status read(const Value& v, Value& out) {
    out = v;
    return {};
  }
};

template <typename S>
struct ReadTraits<S, std::void_t<decltype(S::kTypeName)>> {
  static constexpr bool kOptional = false;
  static Status read(const Value& v, S& out) {
    std::vector<FieldSlot> slots;
    S::fields(
        [&slots](std::string_view name, auto& member) {
          using M = std::decay_t<decltype(member)>;
          slots.push_back(FieldSlot{name, ReadTraits<M>::kOptional, [&member](const Value& fv) {
                                      return ReadTraits<M>::read(fv, member);
                                    }});
        },
        out);
    return read_fields(v, S::kTypeName, slots);
  }
};

// Reads a whole record from text: the value, then nothing but white space.
template <typename S>
Result<S> read_text(std::string_view text) {
  TESSARIN_TRY_ASSIGN(Value value, parse(text));
  S out{};
  TESSARIN_TRY_VOID(read_value(value, out));
  return out;
}

}  // namespace tessarin::json
