// The one declaration of a record that crosses the bridge or lives in a JSON file: placed inside
// the struct after its members, it names the struct and pairs each member with its JSON key in
// the order the record is written and read.
//
//   struct SealMessageRequest {
//     std::string session_handle;
//     std::string plaintext;
//     TESSARIN_RECORD_FIELDS(SealMessageRequest, (session_handle, "sessionHandle"),
//                            (plaintext, "plaintext"));
//   };
//
// It declares what the readers (common/json_read.h), the writers (common/json_write.h) and the
// page's types (common/contract_types.h) take from a record:
//
//   template <typename F> static void fields(F&& field, SealMessageRequest& r) {
//     field("sessionHandle", r.session_handle);
//     field("plaintext", r.plaintext);
//   }
//   static constexpr std::string_view kTypeName = "SealMessageRequest";
//
// The type name is the struct's own name spelled once: the readers and writers call
// `S::fields(field, S&)`, which compiles only when the name given is the struct itself.
#pragma once

#include <string_view>

// Up to 64 members; past that the expansion stops short and the record fails to compile.
#define TESSARIN_RECORD_FIELDS(Type, ...)                        \
  template <typename F>                                          \
  static void fields(F&& field, Type& r) {                       \
    TESSARIN_RECORD_FOR_EACH(TESSARIN_RECORD_FIELD, __VA_ARGS__) \
  }                                                              \
  static constexpr std::string_view kTypeName = #Type

// (member, "key") -> field("key", r.member);
#define TESSARIN_RECORD_FIELD(pair) TESSARIN_RECORD_FIELD_ pair
#define TESSARIN_RECORD_FIELD_(member, key) field(key, r.member);

// Applies `macro` to each further argument, one a rescan; TESSARIN_RECORD_EXPAND rescans 4^3 times.
#define TESSARIN_RECORD_FOR_EACH(macro, ...) \
  __VA_OPT__(TESSARIN_RECORD_EXPAND(TESSARIN_RECORD_FOR_EACH_STEP(macro, __VA_ARGS__)))
#define TESSARIN_RECORD_FOR_EACH_STEP(macro, first, ...) \
  macro(first) __VA_OPT__(TESSARIN_RECORD_FOR_EACH_AGAIN TESSARIN_RECORD_PARENS(macro, __VA_ARGS__))
#define TESSARIN_RECORD_FOR_EACH_AGAIN() TESSARIN_RECORD_FOR_EACH_STEP
#define TESSARIN_RECORD_PARENS ()
#define TESSARIN_RECORD_EXPAND(...) \
  TESSARIN_RECORD_EXPAND3(          \
      TESSARIN_RECORD_EXPAND3(TESSARIN_RECORD_EXPAND3(TESSARIN_RECORD_EXPAND3(__VA_ARGS__))))
#define TESSARIN_RECORD_EXPAND3(...) \
  TESSARIN_RECORD_EXPAND2(           \
      TESSARIN_RECORD_EXPAND2(TESSARIN_RECORD_EXPAND2(TESSARIN_RECORD_EXPAND2(__VA_ARGS__))))
#define TESSARIN_RECORD_EXPAND2(...) \
  TESSARIN_RECORD_EXPAND1(           \
      TESSARIN_RECORD_EXPAND1(TESSARIN_RECORD_EXPAND1(TESSARIN_RECORD_EXPAND1(__VA_ARGS__))))
#define TESSARIN_RECORD_EXPAND1(...) __VA_ARGS__
