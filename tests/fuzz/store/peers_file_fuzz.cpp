// Any text as the plaintext of peers.enc: the reader answers a map or a local-store error, and
// a map it answers is written back and read again unchanged.
#include <cstdlib>
#include <string_view>

#include "pairwise/peer_identity.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = pairwise::parse_peer_identity_file(text);
  if (!parsed.ok()) {
    if (parsed.error().kind != crypto::CryptoError::Kind::kLocalStoreError) std::abort();
    return 0;
  }
  auto again = pairwise::parse_peer_identity_file(pairwise::peer_identity_file_text(*parsed));
  if (!again.ok() || !(*again == *parsed)) std::abort();
  return 0;
}
