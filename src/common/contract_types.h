// The TypeScript form of the values that cross the bridge, derived from the same `fields()`
// declarations that read and write them (common/json_read.h, common/json_write.h): a record
// becomes an interface under its `kTypeName`, an std::optional member an optional key that may
// also be null, a vector an array, an integer a number, and a raw JSON value `unknown`. The page's
// generated command file is written from these descriptions, so a renamed key or a changed type
// on this side changes the page's types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json_value.h"
#include "common/secure_bytes.h"
#include "common/text_keyed.h"

namespace tessarin::contract {

// The records met while describing types, by name. A record the native side reads (an argument)
// lets the page leave out its optional members; a record it only writes (an answer) always
// carries them, as null when empty.
class TypeDefinitions {
 public:
  using Render = std::string (*)(TypeDefinitions& defs, bool read);
  struct Entry {
    Render render = nullptr;
    bool read = false;
    bool written = false;
  };

  // Set while describing arguments, cleared while describing answers.
  bool reading = false;

  // Records `name` in the current use; true when that use is new (its members are then walked).
  bool note(std::string_view name, Render render) {
    if (frozen_) return false;
    Entry& entry = entries_[std::string(name)];
    entry.render = render;
    bool& seen = reading ? entry.read : entry.written;
    const bool fresh = !seen;
    seen = true;
    return fresh;
  }

  // Each record as an interface body, by name.
  std::map<std::string, std::string> bodies() {
    frozen_ = true;
    std::map<std::string, std::string> out;
    for (const auto& [name, entry] : entries_) out[name] = entry.render(*this, entry.read);
    frozen_ = false;
    return out;
  }

 private:
  std::map<std::string, Entry> entries_;
  bool frozen_ = false;
};

template <typename T, typename = void>
struct TypeScript;

// The TypeScript type expression of T; records it names are added to `defs`.
template <typename T>
std::string type_of(TypeDefinitions& defs) {
  return TypeScript<T>::expression(defs);
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <>
struct TypeScript<std::string> {
  static std::string expression(TypeDefinitions& /*defs*/) { return "string"; }
};
template <>
struct TypeScript<SecureString> {
  static std::string expression(TypeDefinitions& /*defs*/) { return "string"; }
};
template <>
struct TypeScript<bool> {
  static std::string expression(TypeDefinitions& /*defs*/) { return "boolean"; }
};
template <typename Int>
struct TypeScript<Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>>> {
  static std::string expression(TypeDefinitions& /*defs*/) { return "number"; }
};
template <>
struct TypeScript<json::Value> {
  static std::string expression(TypeDefinitions& /*defs*/) { return "unknown"; }
};
template <>
struct TypeScript<json::Ordered> {
  static std::string expression(TypeDefinitions& /*defs*/) { return "unknown"; }
};
template <>
struct TypeScript<void> {
  static std::string expression(TypeDefinitions& /*defs*/) { return "null"; }
};

template <typename T>
struct TypeScript<std::optional<T>> {
  static std::string expression(TypeDefinitions& defs) {
    std::string inner = type_of<T>(defs);
    return inner == "unknown" ? inner : inner + " | null";
  }
};

template <typename T>
struct TypeScript<std::vector<T>> {
  static std::string expression(TypeDefinitions& defs) {
    std::string item = type_of<T>(defs);
    if (item.find('|') != std::string::npos) return "(" + item + ")[]";
    return item + "[]";
  }
};

template <typename T>
struct TypeScript<json::TextKeyed<T>> {
  static std::string expression(TypeDefinitions& defs) {
    return "Record<string, " + type_of<T>(defs) + ">";
  }
};

template <typename A, typename B>
struct TypeScript<std::pair<A, B>> {
  static std::string expression(TypeDefinitions& defs) {
    return "[" + type_of<A>(defs) + ", " + type_of<B>(defs) + "]";
  }
};

// The members of a record as an interface body, one `key: type;` a line. In a record the native
// side reads, an optional member may be left out (or be undefined, which JSON leaves out).
template <typename S>
std::string record_body(TypeDefinitions& defs, bool read) {
  std::string body;
  S sample{};
  S::fields(
      [&](std::string_view name, const auto& member) {
        using M = std::decay_t<decltype(member)>;
        const bool optional = IsOptional<M>::value && read;
        body += "  ";
        body += name;
        body += optional ? "?: " : ": ";
        body += type_of<M>(defs);
        if (optional) body += " | undefined";
        body += ";\n";
      },
      sample);
  return body;
}

template <typename S>
struct TypeScript<S, std::void_t<decltype(S::kTypeName)>> {
  static std::string expression(TypeDefinitions& defs) {
    if (defs.note(S::kTypeName, &record_body<S>)) {
      S sample{};
      S::fields([&](std::string_view /*name*/,
                    const auto& member) { type_of<std::decay_t<decltype(member)>>(defs); },
                sample);
    }
    return std::string(S::kTypeName);
  }
};

// A text usable as a template argument: the key of one command argument.
template <std::size_t N>
struct KeyText {
  char text[N]{};
  constexpr KeyText(const char (&from)[N]) {  // NOLINT(google-explicit-constructor)
    for (std::size_t i = 0; i < N; ++i) text[i] = from[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// One argument of a command: its key in the argument object and the type read from it.
template <KeyText Key, typename T>
struct Arg {
  static constexpr std::string_view kKey = Key.view();
  using Type = T;
};

// The argument object of a command with these arguments, as a TypeScript object type.
template <typename... Args>
std::string arguments_of(TypeDefinitions& defs) {
  defs.reading = true;
  if constexpr (sizeof...(Args) == 0) {
    return "Record<string, never>";
  } else {
    std::string out = "{ ";
    bool first = true;
    (([&] {
       if (!first) out += "; ";
       first = false;
       out += Args::kKey;
       out += ": ";
       out += type_of<typename Args::Type>(defs);
     }()),
     ...);
    return out + " }";
  }
}

}  // namespace tessarin::contract
