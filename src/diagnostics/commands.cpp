/*
 * Adapts the diagnostics calls to the command surface: each handler reads its one typed argument,
 * returns early if that fails, and converts the outcome with to_answer. Only the ping is given the
 * caller's CryptoState; the round trips take just the plaintext.
 */
#include "diagnostics/commands.h"

#include "crypto/error_answer.h"
#include "diagnostics/self_tests.h"
#include "pairwise/requests.h"

namespace tessarin::crypto {

CommandAnswer crypto_ping(CryptoState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<CryptoPingRequest>(args, "request"));
  return to_answer(ping_engine(state, request));
}

CommandAnswer crypto_spike_roundtrip(const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto plaintext, read_arg<std::string>(args, "plaintext"));
  return to_answer(run_spike_roundtrip(plaintext));
}

CommandAnswer crypto_offline_roundtrip_demo(const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto plaintext, read_arg<std::string>(args, "plaintext"));
  return to_answer(run_offline_roundtrip_demo(plaintext));
}

}  // namespace tessarin::crypto
