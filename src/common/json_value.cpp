/*
 * Holds a JSON tree that keeps object members in the order they arrive, repeated keys included,
 * and moves it between text, nlohmann documents and the phrases used in error messages. `parse`
 * feeds the library's parser events to TreeBuilder, which assembles the tree; `from_json` and
 * `to_json` convert whole documents. Copying, converting, wiping and freeing walk with a list on
 * the heap instead of recursing, so deep nesting does not use up the stack. The walks that hold
 * node addresses rely on a child vector not changing size once an address in it is taken.
 */
#include "common/json_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/secure_bytes.h"

namespace tessarin::json {

namespace {

// Children are left to copy_tree. A new plain field of Value has to be added here too, or copies
// lose it.
void copy_scalars(Value& to, const Value& from) {
  to.kind = from.kind;
  to.boolean = from.boolean;
  to.unsigned_value = from.unsigned_value;
  to.signed_value = from.signed_value;
  to.float_value = from.float_value;
  to.text = from.text;
}

// Copies `from` into the empty `to` node by node: each node's children are sized once before
// their addresses are taken, so the addresses stay valid.
void copy_tree(Value& to, const Value& from) {
  std::vector<std::pair<Value*, const Value*>> work{{&to, &from}};
  while (!work.empty()) {
    // `auto` copies the pair, since pop_back destroys the entry and the pushes below may
    // reallocate the list.
    auto [target, source] = work.back();
    work.pop_back();
    copy_scalars(*target, *source);
    target->items.resize(source->items.size());
    for (std::size_t i = 0; i < source->items.size(); ++i) {
      work.emplace_back(&target->items[i], &source->items[i]);
    }
    target->members.resize(source->members.size());
    for (std::size_t i = 0; i < source->members.size(); ++i) {
      target->members[i].key = source->members[i].key;
      work.emplace_back(&target->members[i].value, &source->members[i].value);
    }
  }
}

bool has_children(const Value& value) {
  return !value.items.empty() || !value.members.empty();
}

// Moves the children that have children of their own onto `to`; the others are freed here.
void move_children(Value& from, std::vector<Value>& to) {
  for (auto& item : from.items) {
    if (has_children(item)) to.push_back(std::move(item));
  }
  // Items moved from are empty by now and the others had no children, so clearing does not descend
  // into subtrees.
  from.items.clear();
  for (auto& member : from.members) {
    if (has_children(member.value)) to.push_back(std::move(member.value));
  }
  from.members.clear();
}

}  // namespace

Value::Value() = default;
Value::Value(const Value& other) {
  copy_tree(*this, other);
}
// noexcept lets a growing vector of Values move its elements instead of copying whole subtrees.
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy is complete before the old children are freed, so `other` may be a node inside this
    // tree, and a copy that throws leaves this value unchanged.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}
// The old children go through the destructor below, which does not recurse.
Value& Value::operator=(Value&&) noexcept = default;
// Children are moved out onto a list and freed one by one once they hold no children of their
// own, so a deep tree costs heap, not stack.
Value::~Value() {
  // Leaves, and nodes already emptied by move_children, stop here; this is what keeps destruction
  // from recursing.
  if (!has_children(*this)) return;
  std::vector<Value> pending;
  move_children(*this, pending);
  while (!pending.empty()) {
    Value last = std::move(pending.back());
    pending.pop_back();
    // `last` hands over its children before it goes out of scope, so its own destructor returns at
    // once.
    move_children(last, pending);
  }
}

namespace {

// Builds a Value from parser events without collapsing repeated keys (or refusing them), and
// stops at the first container deeper than kMaxDepth. The parser itself keeps its nesting on
// the heap.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TreeBuilder(RepeatedKeys repeated)
      : refuse_repeats_(repeated == RepeatedKeys::kRefuse) {}

  bool null() override { return add(Value{}); }
  bool boolean(bool val) override {
    Value v;
    v.kind = Value::Kind::kBool;
    v.boolean = val;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t val) override {
    Value v;
    // A non-negative integer is stored as unsigned whichever event delivers it, so parsing yields
    // kSigned for negative numbers only.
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
  bool start_object(std::size_t /*elements*/) override { return open(Value::Kind::kObject); }
  bool key(string_t& val) override {
    // The set takes its own copy, as `val` is moved into pending_keys_ below. Without
    // refuse_repeats_ a repeated key passes and both members are kept.
    if (refuse_repeats_ && !seen_keys_.back().insert(val).second) {
      error_ = "duplicate key `" + val + "`";
      return false;
    }
    pending_keys_.back() = std::move(val);
    return true;
  }
  bool end_object() override {
    Value done = std::move(stack_.back());
    // The stacks are popped before `add`, so that it sees the enclosing container and the key
    // waiting there. For {"a":[1]} the closing bracket pops the array, then adds it to the object
    // under "a".
    stack_.pop_back();
    pending_keys_.pop_back();
    if (refuse_repeats_) seen_keys_.pop_back();
    return add(std::move(done));
  }
  bool start_array(std::size_t /*elements*/) override { return open(Value::Kind::kArray); }
  // Works for arrays because `open` pushes a key slot, and with refuse_repeats_ a key set, for
  // either kind.
  bool end_array() override { return end_object(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  Value take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool open(Value::Kind kind) {
    // Counts the containers already open: with kMaxDepth of them the next one is refused, before
    // anything is pushed.
    if (stack_.size() >= kMaxDepth) {
      error_ = "JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    Value v;
    v.kind = kind;
    stack_.push_back(std::move(v));
    pending_keys_.emplace_back();
    if (refuse_repeats_) seen_keys_.emplace_back();
    return true;
  }

  bool add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Value& parent = stack_.back();
    if (parent.kind == Value::Kind::kArray) {
      parent.items.push_back(std::move(v));
    } else {
      // Uses up the key stored by the `key` event before this value; the next member's key
      // overwrites the moved-from string.
      parent.members.push_back(Member{std::move(pending_keys_.back()), std::move(v)});
    }
    return true;
  }

  bool refuse_repeats_;
  std::vector<Value> stack_;
  std::vector<std::string> pending_keys_;
  std::vector<std::unordered_set<std::string>> seen_keys_;  // with refuse_repeats_ only
  Value root_;
  std::string error_;
};

template <typename Json>
void convert_scalar(Value& v, const Json& doc) {
  switch (doc.type()) {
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
      // Same rule as number_integer above, so a converted document gets the same integer kinds as
      // parsed text.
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
    default:  // null, discarded, binary; containers are filled by the caller
      break;
  }
}

// The same node-by-node walk as copy_tree, from a plain JSON document.
template <typename Json>
Value convert(const Json& document) {
  Value root;
  std::vector<std::pair<Value*, const Json*>> work{{&root, &document}};
  while (!work.empty()) {
    auto [target, source] = work.back();
    work.pop_back();
    if (source->is_array()) {
      target->kind = Value::Kind::kArray;
      target->items.resize(source->size());
      std::size_t i = 0;
      for (const auto& item : *source) work.emplace_back(&target->items[i++], &item);
    } else if (source->is_object()) {
      target->kind = Value::Kind::kObject;
      target->members.resize(source->size());
      std::size_t i = 0;
      for (auto it = source->begin(); it != source->end(); ++it, ++i) {
        target->members[i].key = it.key();
        work.emplace_back(&target->members[i].value, &it.value());
      }
    } else {
      convert_scalar(*target, *source);
    }
  }
  return root;
}

// Rust's Debug form of a string, as the readers quote it.
std::string debug_quote(const std::string& text) {
  std::string out = "\"";
  // unsigned char keeps bytes of 0x80 and above from turning negative, so they miss the control
  // test and pass through unchanged.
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
  // No early exit: the last member with a repeated key wins, as in to_json. The pointer leads into
  // `members` and holds only until they change; null means there is no such key.
  for (const auto& member : members) {
    if (member.key == key) found = &member.value;
  }
  return found;
}

Ordered Value::to_json() const {
  Ordered root;
  std::vector<std::pair<Ordered*, const Value*>> work{{&root, this}};
  while (!work.empty()) {
    auto [target, source] = work.back();
    work.pop_back();
    switch (source->kind) {
      case Kind::kNull:
        *target = nullptr;
        break;
      case Kind::kBool:
        *target = source->boolean;
        break;
      case Kind::kUnsigned:
        *target = source->unsigned_value;
        break;
      case Kind::kSigned:
        *target = source->signed_value;
        break;
      case Kind::kFloat:
        *target = source->float_value;
        break;
      case Kind::kString:
        *target = source->text;
        break;
      case Kind::kArray: {
        *target = Ordered::array();
        auto& items = target->get_ref<Ordered::array_t&>();
        items.resize(source->items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
          work.emplace_back(&items[i], &source->items[i]);
        break;
      }
      case Kind::kObject: {
        // Every key first, in order of first appearance, so the slots no longer move; then
        // the last value of each key fills its slot.
        *target = Ordered::object();
        auto& slots = target->get_ref<Ordered::object_t&>();
        // Views into the source's keys, which outlive this block. {"a":1,"b":2,"a":3} appends
        // slots a and b, repoints a to its last member, and gives {"a":3,"b":2}.
        std::unordered_map<std::string_view, const Value*> last;
        for (const auto& member : source->members) {
          auto [at, first] = last.try_emplace(member.key, &member.value);
          if (first) {
            slots.emplace_back(member.key, nullptr);
          } else {
            at->second = &member.value;
          }
        }
        for (auto& [key, slot] : slots) work.emplace_back(&slot, last.at(key));
        break;
      }
    }
  }
  return root;
}

Value Value::from_json(const nlohmann::json& document) {
  return convert(document);
}
Value Value::from_json(const Ordered& document) {
  return convert(document);
}

Result<Value> parse(std::string_view text, RepeatedKeys repeated) {
  TreeBuilder builder(repeated);
  bool ok = false;
  try {
    // The final `true` refuses text after the value. A callback that returns false stops the parse
    // without a parse_error event, which is why the builder sets its own error text first.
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
  // Fixed notation needs at most about 330 characters: 309 digits for the largest doubles, some
  // 324 decimals for the smallest.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string out(buf, res.ptr);
  // to_chars writes the shortest digits that read back as the same value, so 5.0 comes out as "5"
  // and gets ".0" to stay recognisable as a float.
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

void wipe_secrets(Value& value) {
  const auto wipe_text = [](std::string& text) {
    // Covers the whole capacity, not just the current length, since a longer earlier text may have
    // left bytes past the end; clear alone would not overwrite the characters.
    secure_zero(text.data(), text.capacity());
    text.clear();
  };
  std::vector<Value*> work{&value};
  while (!work.empty()) {
    Value* node = work.back();
    work.pop_back();
    node->unsigned_value = 0;
    node->signed_value = 0;
    node->float_value = 0;
    wipe_text(node->text);
    // The nodes themselves stay: kinds, booleans and the tree's shape are unchanged, and as no
    // vector is resized the pointers on the list remain valid.
    for (auto& item : node->items) work.push_back(&item);
    for (auto& member : node->members) {
      wipe_text(member.key);
      work.push_back(&member.value);
    }
  }
}

// Supplies the middle part of the invalid_type and invalid_value texts: the number 5 gives integer
// `5`, while arrays and objects are named without their contents.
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
  // -1 gives one line without added white space and `false` leaves non-ASCII text unescaped;
  // `replace` turns invalid UTF-8 into U+FFFD where the default handler would throw.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tessarin::json
