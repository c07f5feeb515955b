// Answer records of the probe and the self-tests, written as JSON in declaration order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/record_fields.h"

namespace tessarin::diagnostics {

// ping_engine sets ok to true whatever it finds; an engine without an open store shows only as
// localStoreReady false.
struct PingResult {
  bool ok = true;
  std::string nonce;
  std::size_t identity_count = 0;
  std::size_t session_count = 0;
  bool local_store_ready = false;
  std::string engine;
  TESSARIN_RECORD_FIELDS(PingResult, (ok, "ok"), (nonce, "nonce"),
                         (identity_count, "identityCount"), (session_count, "sessionCount"),
                         (local_store_ready, "localStoreReady"), (engine, "engine"));
};

struct SpikeRoundtripResult {
  // Whether the decrypted text equalled the input; a failing crypto step is answered as an error
  // instead.
  bool ok = false;
  std::string plaintext_out;
  std::string note;
  TESSARIN_RECORD_FIELDS(SpikeRoundtripResult, (ok, "ok"), (plaintext_out, "plaintextOut"),
                         (note, "note"));
};

struct OfflineRoundtripResult {
  std::string plaintext_out;
  // True only when all five identity checks of the demo came out as expected, not just the
  // blocking one.
  bool identity_change_blocks = false;
  // Set to 1 on success, since the demo fails unless it reads back exactly one record.
  std::uint32_t local_messages = 0;
  TESSARIN_RECORD_FIELDS(OfflineRoundtripResult, (plaintext_out, "plaintextOut"),
                         (identity_change_blocks, "identityChangeBlocks"),
                         (local_messages, "localMessages"));
};

}  // namespace tessarin::diagnostics
