// Answer records of the probe and the self-tests, written as JSON in declaration order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessarin::crypto {

struct PingResult {
  bool ok = true;
  std::string nonce;
  std::size_t identity_count = 0;
  std::size_t session_count = 0;
  bool local_store_ready = false;
  std::string engine;
  static constexpr std::string_view kTypeName = "PingResult";
  template <typename F>
  static void fields(F&& field, PingResult& r) {
    field("ok", r.ok);
    field("nonce", r.nonce);
    field("identityCount", r.identity_count);
    field("sessionCount", r.session_count);
    field("localStoreReady", r.local_store_ready);
    field("engine", r.engine);
  }
};

struct SpikeRoundtripResult {
  bool ok = false;
  std::string plaintext_out;
  std::string note;
  static constexpr std::string_view kTypeName = "SpikeRoundtripResult";
  template <typename F>
  static void fields(F&& field, SpikeRoundtripResult& r) {
    field("ok", r.ok);
    field("plaintextOut", r.plaintext_out);
    field("note", r.note);
  }
};

struct OfflineRoundtripResult {
  std::string plaintext_out;
  bool identity_change_blocks = false;
  std::uint32_t local_messages = 0;
  static constexpr std::string_view kTypeName = "OfflineRoundtripResult";
  template <typename F>
  static void fields(F&& field, OfflineRoundtripResult& r) {
    field("plaintextOut", r.plaintext_out);
    field("identityChangeBlocks", r.identity_change_blocks);
    field("localMessages", r.local_messages);
  }
};

}  // namespace tessarin::crypto
