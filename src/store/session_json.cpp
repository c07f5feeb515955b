#include "store/session_json.h"

#include <cstdio>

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

std::size_t write_session(std::string* out, const StoredSession& s) {
  std::size_t n = 0;
  bool first = true;
  auto key = [&](std::string_view name) {
    n += put_raw(out, first ? "{" : ",");
    first = false;
    n += put_string(out, name);
    n += put_raw(out, ":");
  };
  key("accessToken");
  n += put_string(out, s.access_token);
  key("refreshToken");
  n += put_string(out, s.refresh_token);
  key("expiresAt");
  n += put_raw(out, std::to_string(s.expires_at));
  key("userId");
  n += put_string(out, s.user_id);
  key("deviceId");
  n += put_string(out, s.device_id);
  key("sessionId");
  n += put_string(out, s.session_id);
  key("username");
  n += put_string(out, s.username);
  key("displayName");
  n += put_string(out, s.display_name);
  key("apiBaseUrl");
  n += put_string(out, s.api_base_url);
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

json::Ordered stored_session_json(const StoredSession& s) {
  json::Ordered out = json::Ordered::object();
  out["accessToken"] = s.access_token;
  out["refreshToken"] = s.refresh_token;
  out["expiresAt"] = s.expires_at;
  out["userId"] = s.user_id;
  out["deviceId"] = s.device_id;
  out["sessionId"] = s.session_id;
  out["username"] = s.username;
  out["displayName"] = s.display_name;
  out["apiBaseUrl"] = s.api_base_url;
  return out;
}

}  // namespace tessarin::store
