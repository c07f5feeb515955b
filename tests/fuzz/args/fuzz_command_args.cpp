// Feeds arbitrary bytes through the argument reading of every request shape: malformed input
// must come back as an error text, never as a crash, a hang or an exception.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calls/requests.h"
#include "common/command.h"
#include "group/requests.h"
#include "http/requests.h"
#include "pairwise/requests.h"
#include "store/requests.h"

using namespace tessarin;

namespace {

// Parses the input as JSON once, then reads that same payload as each request type in turn through
// read_all. A read may succeed or fail, but a failure whose text lacks the expected prefix traps,
// which the fuzzer reports as a crash.
template <typename T>
void read_all(const CommandArgs& args, std::string_view key) {
  auto result = read_arg<T>(args, key);
  // rfind with position 0 can match only at the start, so this is a prefix test; the prefix ends
  // with the opening backtick, and what follows it is not checked.
  if (!result.ok() && result.error().rfind("invalid args `", 0) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  // Text that is not JSON ends here, so the readers below only meet well-formed values, of
  // whatever shape.
  if (!parsed.ok()) return 0;
  CommandArgs args{"fuzz_command", std::move(parsed).value(), false};
  (void)json::dump(args.payload.to_json());
  read_all<std::string>(args, "url");
  read_all<bool>(args, "enabled");
  read_all<store::LocalStoreInitRequest>(args, "request");
  read_all<store::PutLocalMessageRequest>(args, "request");
  // The key differs by type: an input with only a "request" member offers nothing under "session",
  // "req", "url" or "enabled".
  read_all<store::StoredSession>(args, "session");
  read_all<pairwise::EstablishSessionRequest>(args, "request");
  read_all<pairwise::OpenMessageRequest>(args, "request");
  read_all<pairwise::GenerateOpkBatchRequest>(args, "request");
  read_all<group::GroupInitRequest>(args, "request");
  read_all<group::GroupDecryptRequest>(args, "request");
  read_all<group::GroupSkdmTargetsRequest>(args, "request");
  read_all<http::ApiHttpRequest>(args, "req");
  read_all<calls::CallKeyWaitRequest>(args, "request");
  read_all<calls::CallSessionStartRequest>(args, "request");
  return 0;
}
