/*
 * Replaces the own chain and advances the epoch in the GroupState in memory only; the caller has
 * to save the result.
 */
#include "group/sender_chain.h"

#include "crypto/primitives.h"

namespace tessarin::group {

void mint_own_sender_chain(GroupState& state) {
  SenderChain fresh;
  fresh.chain_key = crypto::random_key();
  fresh.n = 0;
  state.own.reset();
  state.own.emplace(fresh);
}

void reset_group_epoch(GroupState& state) {
  if (state.group_epoch != kMaxEpoch) ++state.group_epoch;
  state.remotes.clear();
  mint_own_sender_chain(state);
}

}  // namespace tessarin::group
