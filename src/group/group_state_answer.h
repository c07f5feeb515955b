// The summary of one group state that the state commands answer. The caller holds the "local
// store mutex".
#pragma once

#include "group/answers.h"
#include "group/sender_chain.h"
#include "store/local_store.h"

namespace tessarin::group {

GroupStateDto group_state_answer(const store::LocalStore& store, const GroupState& state,
                                 bool own_key_just_minted);

}  // namespace tessarin::group
