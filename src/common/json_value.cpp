#include "common/json_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/secure_bytes.h"

namespace tessarin::json {

Value::Value() = default;
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

namespace {

// Builds a Value from parser events without collapsing repeated keys.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return add(Value{}); }
  bool boolean(bool val) override {
    Value v;
    v.kind = Value::Kind::kBool;
    v.boolean = val;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t val) override {
    Value v;
    if (val >= 0) {
      v.kind = Value::Kind::kUnsigned;
      v.unsigned_value = static_cast<std::uint64_t>(val);
    } else {
      v.kind = Value::Kind::kSigned;
      v.signed_value = val;
    }
    return add(std::move(v));
  }
  bool number_unsigned(number_unsigned_t val) override {
    Value v;
    v.kind = Value::Kind::kUnsigned;
    v.unsigned_value = val;
    return add(std::move(v));
  }
  bool number_float(number_float_t val, const string_t& /*raw*/) override {
    Value v;
    v.kind = Value::Kind::kFloat;
    v.float_value = val;
    return add(std::move(v));
  }
  bool string(string_t& val) override {
    Value v;
    v.kind = Value::Kind::kString;
    v.text = std::move(val);
    return add(std::move(v));
  }
  bool binary(binary_t& /*val*/) override { return false; }
  bool start_object(std::size_t /*elements*/) override {
    Value v;
    v.kind = Value::Kind::kObject;
    stack_.push_back(std::move(v));
    pending_keys_.emplace_back();
    return true;
  }
  bool key(string_t& val) override {
    pending_keys_.back() = std::move(val);
    return true;
  }
  bool end_object() override {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    pending_keys_.pop_back();
    return add(std::move(done));
  }
  bool start_array(std::size_t /*elements*/) override {
    Value v;
    v.kind = Value::Kind::kArray;
    stack_.push_back(std::move(v));
    pending_keys_.emplace_back();
    return true;
  }
  bool end_array() override { return end_object(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  Value take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Value& parent = stack_.back();
    if (parent.kind == Value::Kind::kArray) {
      parent.items.push_back(std::move(v));
    } else {
      parent.members.push_back(Member{std::move(pending_keys_.back()), std::move(v)});
    }
    return true;
  }

  std::vector<Value> stack_;
  std::vector<std::string> pending_keys_;
  Value root_;
  std::string error_;
};

template <typename Json>
Value convert(const Json& doc) {
  Value v;
  switch (doc.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      break;
    case nlohmann::json::value_t::boolean:
      v.kind = Value::Kind::kBool;
      v.boolean = doc.template get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      v.kind = Value::Kind::kUnsigned;
      v.unsigned_value = doc.template get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_integer: {
      auto i = doc.template get<std::int64_t>();
      if (i >= 0) {
        v.kind = Value::Kind::kUnsigned;
        v.unsigned_value = static_cast<std::uint64_t>(i);
      } else {
        v.kind = Value::Kind::kSigned;
        v.signed_value = i;
      }
      break;
    }
    case nlohmann::json::value_t::number_float:
      v.kind = Value::Kind::kFloat;
      v.float_value = doc.template get<double>();
      break;
    case nlohmann::json::value_t::string:
      v.kind = Value::Kind::kString;
      v.text = doc.template get<std::string>();
      break;
    case nlohmann::json::value_t::array:
      v.kind = Value::Kind::kArray;
      for (const auto& item : doc) v.items.push_back(convert(item));
      break;
    case nlohmann::json::value_t::object:
      v.kind = Value::Kind::kObject;
      for (auto it = doc.begin(); it != doc.end(); ++it) {
        v.members.push_back(Member{it.key(), convert(it.value())});
      }
      break;
    case nlohmann::json::value_t::binary:
      break;
  }
  return v;
}

// Rust's Debug form of a string, as the readers quote it.
std::string debug_quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

const Value* Value::find(std::string_view key) const {
  const Value* found = nullptr;
  for (const auto& member : members) {
    if (member.key == key) found = &member.value;
  }
  return found;
}

Ordered Value::to_json() const {
  switch (kind) {
    case Kind::kNull:
      return nullptr;
    case Kind::kBool:
      return boolean;
    case Kind::kUnsigned:
      return unsigned_value;
    case Kind::kSigned:
      return signed_value;
    case Kind::kFloat:
      return float_value;
    case Kind::kString:
      return text;
    case Kind::kArray: {
      Ordered out = Ordered::array();
      for (const auto& item : items) out.push_back(item.to_json());
      return out;
    }
    case Kind::kObject: {
      Ordered out = Ordered::object();
      for (const auto& [k, v] : members) out[k] = v.to_json();
      return out;
    }
  }
  return nullptr;
}

Value Value::from_json(const nlohmann::json& document) {
  return convert(document);
}
Value Value::from_json(const Ordered& document) {
  return convert(document);
}

Result<Value> parse(std::string_view text) {
  TreeBuilder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                   nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    return fail(std::string(ex.what()));
  }
  if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return builder.take();
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string out(buf, res.ptr);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

void wipe_secrets(Value& value) {
  const auto wipe_text = [](std::string& text) {
    secure_zero(text.data(), text.capacity());
    text.clear();
  };
  value.unsigned_value = 0;
  value.signed_value = 0;
  value.float_value = 0;
  wipe_text(value.text);
  for (auto& item : value.items) wipe_secrets(item);
  for (auto& member : value.members) {
    wipe_text(member.key);
    wipe_secrets(member.value);
  }
}

std::string describe_unexpected(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return std::string("boolean `") + (value.boolean ? "true" : "false") + "`";
    case Value::Kind::kUnsigned:
      return "integer `" + std::to_string(value.unsigned_value) + "`";
    case Value::Kind::kSigned:
      return "integer `" + std::to_string(value.signed_value) + "`";
    case Value::Kind::kFloat:
      return "floating point `" + float_text(value.float_value) + "`";
    case Value::Kind::kString:
      return "string " + debug_quote(value.text);
    case Value::Kind::kArray:
      return "sequence";
    case Value::Kind::kObject:
      return "map";
  }
  return "value";
}

std::string dump(const Ordered& document) {
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tessarin::json
