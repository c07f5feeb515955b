// The one adapter between a command row and the method that does the work: it reads the
// arguments the row takes, in order, with the argument error texts of the command surface; runs
// the method on the service the row builds from the handler environment; and answers through
// `to_answer`: the value written through its `fields()`, or the command text of the error. An
// error type has a command text when `command_text(const E&)` is declared beside it.
//
//   bound<Env, &group_engine<Env>, &GroupEngine::init, Arg<"request", GroupInitRequest>>(
//       "crypto_group_init", RunMode::kSync)
//
// `Make` builds the service from the environment (an object, or a reference to a managed one
// that a free function takes first); nullptr when the method needs none.
//
// An argument is read from its key, unless its type says where else it may stand: an argument
// with a static `read(const CommandArgs&)` answering `Result<Type>` is read by that, and its key
// and type still describe it to the page.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/command.h"
#include "common/command_row.h"
#include "common/json_write.h"
#include "common/result.h"

namespace tessarin {

inline const std::string& command_text(const std::string& error) {
  return error;
}

template <typename T, typename E>
CommandAnswer to_answer(Result<T, E> result) {
  if (!result.ok()) return fail(std::string(command_text(result.error())));
  if constexpr (std::is_void_v<T>) {
    return answer_null();
  } else if constexpr (std::is_same_v<T, json::Ordered>) {
    return std::move(result).value();
  } else {
    return json::write_value(*result);
  }
}

template <typename R>
struct ResultValue;
template <typename T, typename E>
struct ResultValue<Result<T, E>> {
  using type = T;
};

namespace binding {

template <auto Make, auto Method, typename Env, typename... Values>
decltype(auto) call(Env& env, Values&&... values) {
  if constexpr (std::is_null_pointer_v<decltype(Make)>) {
    return std::invoke(Method, std::forward<Values>(values)...);
  } else {
    auto&& service = Make(env);
    return std::invoke(Method, service, std::forward<Values>(values)...);
  }
}

template <typename A>
concept ReadsItself = requires(const CommandArgs& args) {
  { A::read(args) } -> std::same_as<Result<typename A::Type>>;
};

template <typename A>
Result<typename A::Type> read_argument(const CommandArgs& args) {
  if constexpr (ReadsItself<A>) {
    return A::read(args);
  } else {
    return read_arg<typename A::Type>(args, A::kKey);
  }
}

template <typename A>
bool read_one(const CommandArgs& args, typename A::Type& out, std::string& error) {
  auto read = read_argument<A>(args);
  if (!read.ok()) {
    error = read.error();
    return false;
  }
  out = std::move(read).value();
  return true;
}

template <typename Env, auto Make, auto Method, typename... Args>
CommandAnswer run(Env& env, const CommandArgs& args) {
  std::tuple<typename Args::Type...> values;
  std::string error;
  const bool read = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (read_one<Args>(args, std::get<I>(values), error) && ...);
  }
  (std::index_sequence_for<Args...>{});
  if (!read) return fail(std::move(error));
  return std::apply(
      [&](auto&... value) { return to_answer(call<Make, Method>(env, std::move(value)...)); },
      values);
}

template <typename Env, auto Make, auto Method, typename... Args>
using Answer = typename ResultValue<std::decay_t<decltype(call<Make, Method>(
    std::declval<Env&>(), std::declval<typename Args::Type>()...))>>::type;

}  // namespace binding

// The row of a command that runs `Method` with the arguments `Args` and answers its result.
template <typename Env, auto Make, auto Method, typename... Args>
constexpr CommandRow<Env> bound(std::string_view name, RunMode mode) {
  return CommandRow<Env>{name, mode, takes<Args...>,
                         answers<binding::Answer<Env, Make, Method, Args...>>,
                         &binding::run<Env, Make, Method, Args...>};
}

}  // namespace tessarin
