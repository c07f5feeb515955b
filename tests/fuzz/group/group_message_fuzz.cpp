// Any bytes as a group message opened with a chain at counter 5: the reader never reads past
// the input, refuses counters outside the window without touching the chain, and a message that
// opens leaves the chain just past its counter.
#include <cstdlib>
#include <cstring>

#include "group/group_message.h"

using namespace tessarin;
using namespace tessarin::group;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  crypto::ByteView message(data, size);
  auto header = read_group_message_header(message);
  if (!header.has_value()) {
    if (size >= kGroupOverhead && std::memcmp(data, "TSK1", 4) == 0) std::abort();
    return 0;
  }
  SenderChain chain;
  std::memset(chain.chain_key.bytes, 0x42, Key32::size());
  chain.n = 5;
  const SenderChain before = chain;
  auto opened = open_group_message(chain, message, *header, "conversation", "sender");
  if (opened.ok()) {
    if (chain.n != saturating_increment(header->n) || opened->size() != size - kGroupOverhead) {
      std::abort();
    }
  } else if (chain.n != before.n || !(chain.chain_key == before.chain_key)) {
    std::abort();
  }
  return 0;
}
