#include "store/session_json.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "common/json_read.h"
#include "store/json_file_error.h"

namespace tessarin::store {
namespace {

// Appends (or, with out == nullptr, only counts) the JSON string form of `text`.
std::size_t put_string(std::string* out, std::string_view text) {
  std::size_t n = 2;
  if (out) *out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    const char* escape = nullptr;
    switch (c) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\b':
        escape = "\\b";
        break;
      case '\f':
        escape = "\\f";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\t':
        escape = "\\t";
        break;
      default:
        break;
    }
    if (escape) {
      n += 2;
      if (out) *out += escape;
    } else if (c < 0x20) {
      n += 6;
      if (out) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        *out += buf;
      }
    } else {
      n += 1;
      if (out) *out += ch;
    }
  }
  if (out) *out += '"';
  return n;
}

std::size_t put_raw(std::string* out, std::string_view text) {
  if (out) *out += text;
  return text.size();
}

// The session's members in the order its fields() names them: its texts as JSON strings, its
// expiry as a number.
std::size_t write_session(std::string* out, const StoredSession& s) {
  std::size_t n = 0;
  bool first = true;
  // fields() is shared with the reader, which fills the record; writing only reads it.
  StoredSession::fields(
      [&](std::string_view name, const auto& value) {
        n += put_raw(out, first ? "{" : ",");
        first = false;
        n += put_string(out, name);
        n += put_raw(out, ":");
        using M = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<M, std::string>) {
          n += put_string(out, value);
        } else {
          static_assert(std::is_same_v<M, std::int64_t>, "a session holds texts and one number");
          n += put_raw(out, std::to_string(value));
        }
      },
      const_cast<StoredSession&>(s));
  n += put_raw(out, "}");
  return n;
}

}  // namespace

SecureString stored_session_text(const StoredSession& session) {
  SecureString text;
  text.mutable_str().reserve(write_session(nullptr, session));
  write_session(&text.mutable_str(), session);
  return text;
}

Result<StoredSession> parse_stored_session(std::string_view text) {
  TESSARIN_TRY_ASSIGN(json::Value value, parse_json_file_text(text));
  StoredSession session;
  if (auto read = json::read_value(value, session); !read.ok())
    return fail(json_file_error(text, read.error()));
  return session;
}

}  // namespace tessarin::store
