// The local message history behind the local_store_* message commands. Each call holds the
// "local store mutex" for its whole work and answers "local store not initialized" without an
// open store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/crypto_error.h"
#include "store/requests.h"
#include "store/store_state.h"

namespace tessarin::store {

class MessageHistory {
 public:
  explicit MessageHistory(StoreState& state) : state_(state) {}

  crypto::CryptoResult<void> put(PutLocalMessageRequest request);
  // The readable records of the conversation, stably sorted by serverTs, with the fields of
  // the message as it was put; the payload is the stored bytes as UTF-8 text (invalid
  // sequences replaced).
  crypto::CryptoResult<std::vector<PutLocalMessageRequest>> list(
      const std::string& conversation_id);
  // The newest `limit` of those records (the end of list()'s answer), in the same order: what a
  // window shows first of a long conversation. Every record is still read to find them.
  crypto::CryptoResult<std::vector<PutLocalMessageRequest>> list_newest(
      const std::string& conversation_id, std::uint32_t limit);
  // The conversation folder names, sorted bytewise.
  crypto::CryptoResult<std::vector<std::string>> conversations();
  // Makes every write of the store so far durable (store/store_writes.h): the page asks for it
  // before its sync cursor moves past the lines it stored.
  crypto::CryptoResult<void> commit();

 private:
  StoreState& state_;
};

}  // namespace tessarin::store
