// A value-or-error type. GCC 12's std::expected lacks the monadic members, so the project
// carries its own small one. Errors are values: nothing in the program throws across a
// command, a thread or a callback boundary.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tessarin {

template <typename E>
struct Unexpected {
  E error;
};

template <typename E>
Unexpected<std::decay_t<E>> fail(E&& error) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(error)};
}

inline Unexpected<std::string> fail(const char* text) {
  return Unexpected<std::string>{text};
}

template <typename T, typename E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  template <typename U>
  Result(Unexpected<U> error)
      : state_(std::in_place_index<1>, E(std::move(error.error))) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <typename U>
  Result(Unexpected<U> error) : error_(E(std::move(error.error))), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void, std::string>;

}  // namespace tessarin

// TRY(expr): evaluates a Result; on failure returns its error from the enclosing function.
#define TESSARIN_CONCAT_INNER(a, b) a##b
#define TESSARIN_CONCAT(a, b) TESSARIN_CONCAT_INNER(a, b)
#define TESSARIN_TRY_VOID(expr)                                                     \
  do {                                                                              \
    auto&& try_result_ = (expr);                                                    \
    if (!try_result_.ok()) return ::tessarin::fail(std::move(try_result_).error()); \
  } while (0)
// TESSARIN_TRY_ASSIGN(decl, expr): `auto x` = the value of expr, or return its error.
#define TESSARIN_TRY_ASSIGN(decl, expr) \
  TESSARIN_TRY_ASSIGN_IMPL(TESSARIN_CONCAT(try_tmp_, __LINE__), decl, expr)
// `tmp` is the name being declared and `decl` a declaration (`auto x`) or a place to assign to:
// neither may stand in parentheses, so the usual rule for macro arguments does not apply.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TESSARIN_TRY_ASSIGN_IMPL(tmp, decl, expr)                 \
  auto tmp = (expr);                                              \
  if (!tmp.ok()) return ::tessarin::fail(std::move(tmp).error()); \
  decl = std::move(tmp).value()
// NOLINTEND(bugprone-macro-parentheses)
