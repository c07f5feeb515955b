// The sealed file of one conversation's group state, "<sanitized conversation id>.blob" in the
// folder `groups`, whose plaintext is the compact JSON record PersistedGroupStateV1:
//   {"v":1,"conversationId":..,"groupEpoch":..,"localUserId":..,"ownChainKeyB64":..|null,
//    "ownN":..,"remotes":[{"senderUserId":..,"chainKeyB64":..,"n":..}],"groupKeyB64":null}
// None of these operations locks: the caller holds the "local store mutex" across its whole
// load, change and save.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/secure_bytes.h"
#include "crypto/crypto_error.h"
#include "group/sender_chain.h"
#include "store/dek_keyring.h"
#include "store/local_store.h"

namespace tessarin::group {

// <root>/groups/<component>.blob, or the path component rule's error.
crypto::CryptoResult<std::filesystem::path> group_state_path(const std::filesystem::path& root,
                                                             std::string_view conversation_id);

// The compact JSON record of a state (written with "v" 1 and "groupKeyB64" null).
SecureBytes group_state_record(const GroupState& state);

// Reads a record and rebuilds the state of `conversation_id` from it. A text that is not a
// PersistedGroupStateV1 fails at the `json` stage with the reader's message; a record that reads
// but does not restore (version, key lengths, another conversation's record) fails at the
// `state` stage with the error's message text.
struct GroupStateReadError {
  enum class Stage { kJson, kState } stage;
  std::string message;
};
Result<GroupState, GroupStateReadError> read_group_state_record(std::string_view text,
                                                                std::string_view conversation_id);

// None when the conversation has no file; otherwise the state or the loader's error.
crypto::CryptoResult<std::optional<GroupState>> load_group_state(const store::LocalStore& store,
                                                                 std::string_view conversation_id);
// True when the conversation's file opens and holds the state of another conversation whose id
// shares the file name.
bool file_holds_another_conversation(const store::LocalStore& store,
                                     std::string_view conversation_id);
// The same, with "no file" as GROUP_NOT_INITIALIZED (or GROUP_BLOB_UNLOADABLE when a file
// appeared meanwhile).
crypto::CryptoResult<GroupState> require_group_state(const store::LocalStore& store,
                                                     std::string_view conversation_id);
// Seals the state, checks in memory that the sealed bytes open, then replaces the file
// atomically; a failed check leaves the old file. Afterwards makes sure the credential store
// holds the store's key (stored only when not known to be there; a failure is ignored).
// When the state is written: at once and durably (after whatever waits for the store's commit),
// or with the store's next commit (store/store_writes.h), which the openings of received
// messages and distribution messages use.
enum class GroupWrite { kNow, kAtCommit };

crypto::CryptoResult<void> save_group_state(const store::LocalStore& store, const GroupState& state,
                                            store::DekKeyring keyring,
                                            GroupWrite when = GroupWrite::kNow);

}  // namespace tessarin::group
