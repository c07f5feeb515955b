// A JSON tree that keeps what the argument and record readers must see: object members in
// input order with repeated keys kept, and integers apart from numbers with a fraction or an
// exponent. Parsing refuses nesting deeper than kMaxDepth, and every walk over a tree (copy,
// destruction, conversion, wiping) runs on a heap stack of its own, so no input can exhaust the
// thread's stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tessarin::json {

using Ordered = nlohmann::ordered_json;

struct Member;

struct Value {
  enum class Kind { kNull, kBool, kUnsigned, kSigned, kFloat, kString, kArray, kObject };

  Kind kind = Kind::kNull;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;  // kUnsigned: any integer >= 0
  std::int64_t signed_value = 0;     // kSigned: integers < 0
  double float_value = 0;            // kFloat: a fraction, an exponent, or too large for 64 bits
  std::string text;                  // kString
  std::vector<Value> items;          // kArray
  std::vector<Member> members;       // kObject, input order, repeats kept

  // Defined out of line, where Value is complete: libc++ and clang's checks refuse to build
  // the members of a vector of pairs that hold the incomplete type inside its own class.
  // Copy and destruction walk the tree without recursion.
  Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  bool is_object() const { return kind == Kind::kObject; }
  bool is_null() const { return kind == Kind::kNull; }
  // The last member under `key` (a later repeat wins, as in a plain JSON map), or nullptr.
  const Value* find(std::string_view key) const;

  // The value as a plain JSON document (a repeated key keeps its last value).
  Ordered to_json() const;
  static Value from_json(const nlohmann::json& document);
  static Value from_json(const Ordered& document);
};

struct Member {
  std::string key;
  Value value;
};

// Arrays and objects may nest this deep, counting the outermost one as 1.
inline constexpr std::size_t kMaxDepth = 256;

enum class RepeatedKeys {
  kKeep,    // kept in order; the typed readers refuse those they read
  kRefuse,  // the whole text is refused, in any object at any depth
};

// Parses one JSON text; only white space may follow the value. The error is the parser's
// message, "JSON nested deeper than 256 levels", or "duplicate key `K`" (with kRefuse).
Result<Value> parse(std::string_view text, RepeatedKeys repeated = RepeatedKeys::kKeep);

// Overwrites every number and every string (values and member keys) of the tree with zeros
// and empties the strings: for parsed texts that held key material.
void wipe_secrets(Value& value);

// How the JSON readers name an unexpected value in their messages: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const Value& value);

// Rust-style shortest decimal form of a float, always with a decimal point ("1.0", "0.5").
std::string float_text(double value);

// Dumps compactly; invalid UTF-8 is replaced rather than thrown.
std::string dump(const Ordered& document);

}  // namespace tessarin::json
