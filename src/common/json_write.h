// Writing answer records as JSON through the same `fields()` declaration the readers use
// (common/json_read.h): members in declaration order, an empty std::optional as null, a vector
// as an array, a nested record as an object, and a json::Ordered value as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json_value.h"
#include "common/secure_bytes.h"
#include "common/text_keyed.h"

namespace tessarin::json {

template <typename T, typename = void>
struct WriteTraits;

template <typename T>
Ordered write_value(const T& value) {
  return WriteTraits<T>::write(value);
}

template <>
struct WriteTraits<std::string> {
  static Ordered write(const std::string& v) { return Ordered(v); }
};

// A secret text is copied only into the answer document itself.
template <>
struct WriteTraits<SecureString> {
  static Ordered write(const SecureString& v) { return Ordered(v.str()); }
};

template <>
struct WriteTraits<bool> {
  static Ordered write(bool v) { return Ordered(v); }
};

template <typename Int>
struct WriteTraits<Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool>>> {
  static Ordered write(Int v) { return Ordered(v); }
};

template <>
struct WriteTraits<Ordered> {
  static Ordered write(const Ordered& v) { return v; }
};

template <typename T>
struct WriteTraits<std::optional<T>> {
  static Ordered write(const std::optional<T>& v) {
    return v.has_value() ? WriteTraits<T>::write(*v) : Ordered(nullptr);
  }
};

template <typename T>
struct WriteTraits<std::vector<T>> {
  static Ordered write(const std::vector<T>& v) {
    Ordered out = Ordered::array();
    for (const auto& item : v) out.push_back(WriteTraits<T>::write(item));
    return out;
  }
};

template <typename T>
struct WriteTraits<TextKeyed<T>> {
  static Ordered write(const TextKeyed<T>& v) {
    Ordered out = Ordered::object();
    for (const auto& [name, value] : v.entries) out[name] = WriteTraits<T>::write(value);
    return out;
  }
};

template <typename S>
struct WriteTraits<S, std::void_t<decltype(S::kTypeName)>> {
  static Ordered write(const S& record) {
    Ordered out = Ordered::object();
    // fields() is shared with the readers, which fill the record; writing only reads it.
    S::fields(
        [&out](std::string_view name, const auto& member) {
          using M = std::decay_t<decltype(member)>;
          out[std::string(name)] = WriteTraits<M>::write(member);
        },
        const_cast<S&>(record));
    return out;
  }
};

}  // namespace tessarin::json
