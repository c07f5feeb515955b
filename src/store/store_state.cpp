/*
 * Looks into the store slot under its mutex, released on return.
 */
#include "store/store_state.h"

namespace tessarin::store {

bool local_store_ready(StoreState& state) {
  NamedLock lock(state.local_store_mutex, "local");
  return state.local_store.has_value();
}

}  // namespace tessarin::store
