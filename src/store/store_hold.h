// The opening every engine call on the open local store shares: the readiness check, then the
// "local store mutex" held for the whole of the work, and "local store not initialized" when
// the store is closed (before the call, or meanwhile).
#pragma once

#include <type_traits>
#include <utility>

#include "common/named_mutex.h"
#include "crypto/crypto_error.h"
#include "store/local_store.h"
#include "store/store_state.h"

namespace tessarin::store {

// Holds the "local store mutex" for the life of the object; `store()` is the open store or none
// when it was closed meanwhile.
class StoreHold {
 public:
  explicit StoreHold(StoreState& state) : lock_(state.local_store_mutex), state_(state) {}
  LocalStore* store() { return state_.local_store.has_value() ? &*state_.local_store : nullptr; }

 private:
  NamedLock lock_;
  StoreState& state_;
};

inline crypto::CryptoResult<void> require_store_ready(StoreState& state) {
  if (!local_store_ready(state)) return fail(crypto::CryptoError::local_store_not_initialized());
  return {};
}

// Runs `work(LocalStore&)` under the "local store mutex"; its result is the call's result.
template <typename Work>
std::invoke_result_t<Work, LocalStore&> with_store(StoreState& state, Work&& work) {
  StoreHold hold(state);
  LocalStore* store = hold.store();
  if (store == nullptr) return fail(crypto::CryptoError::local_store_not_initialized());
  return std::forward<Work>(work)(*store);
}

// The readiness check, then `with_store`.
template <typename Work>
std::invoke_result_t<Work, LocalStore&> with_open_store(StoreState& state, Work&& work) {
  if (!local_store_ready(state)) return fail(crypto::CryptoError::local_store_not_initialized());
  return with_store(state, std::forward<Work>(work));
}

}  // namespace tessarin::store
