// A sender-key distribution payload prepared for its targets and waiting to be sealed.
#pragma once

#include <cstdint>
#include <string>

namespace tessarin::group {

struct SkdmPayload {
  std::string conversation_id;
  std::uint64_t group_epoch = 0;
  std::string sender_user_id;
  std::string chain_key_b64;
  std::uint32_t chain_n = 0;
};

}  // namespace tessarin::group
