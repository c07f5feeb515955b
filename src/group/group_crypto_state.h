// The group layer's part of the managed crypto object: the pending sender-key distribution
// payloads behind the "skdm mutex", above the pairwise layer's part.
#pragma once

#include <string>
#include <unordered_map>

#include "common/named_mutex.h"
#include "group/skdm_payload.h"
#include "pairwise/pairwise_state.h"

namespace tessarin::group {

struct GroupCryptoState : pairwise::PairwiseState {
  NamedMutex skdm_mutex{"skdm mutex"};
  std::unordered_map<std::string, SkdmPayload> pending_skdms;
};

}  // namespace tessarin::group
