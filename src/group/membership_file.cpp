/*
 * Converts the accepted-member map to JSON text and back, and moves that text through the store's
 * sealing to and from its file. Saving writes the whole map each time and goes straight to the
 * file, without waiting for a store commit. Loading replaces the map only after reading, opening
 * and parsing have all succeeded.
 */
#include "group/membership_file.h"

#include <filesystem>
#include <system_error>

#include "common/atomic_file.h"
#include "common/json_read.h"
#include "common/record_fields.h"
#include "crypto/primitives.h"
#include "store/json_file_error.h"
#include "store/sealed_file.h"
#include "store/store_layout.h"

namespace tessarin::group {
namespace {

// The value stays raw JSON because its keys are conversation ids, not fixed field names.
// parse_membership_file walks it entry by entry.
struct MembershipAcceptedFile {
  json::Value accepted;
  TESSARIN_RECORD_FIELDS(MembershipAcceptedFile, (accepted, "accepted"));
};

}  // namespace

// A map with g1 holding u1 and u2 gives {"accepted":{"g1":["u1","u2"]}}. An empty map still writes
// an empty object, which the parser requires.
std::string membership_file_text(const MembershipMap& membership) {
  json::Ordered accepted = json::Ordered::object();
  for (const auto& [conversation_id, members] : membership) accepted[conversation_id] = members;
  json::Ordered file = json::Ordered::object();
  file["accepted"] = std::move(accepted);
  return json::dump(file);
}

crypto::CryptoResult<MembershipMap> parse_membership_file(std::string_view text) {
  auto parsed = store::parse_json_file_text(text);
  if (!parsed.ok()) return fail(crypto::CryptoError::local_store(parsed.error()));
  MembershipAcceptedFile file;
  if (auto read = json::read_value(*parsed, file); !read.ok()) {
    return fail(crypto::CryptoError::local_store(store::json_file_error(text, read.error())));
  }
  // A raw value can be of another kind, such as an array or null, so the kind is checked before
  // its members are walked.
  if (!file.accepted.is_object()) {
    return fail(crypto::CryptoError::local_store(
        store::json_file_error(text, json::invalid_type(file.accepted, "a map"))));
  }
  // Filled apart from the store: one list that is not an array of strings fails the whole file,
  // and the partial map is dropped.
  MembershipMap out;
  for (const auto& [conversation_id, value] : file.accepted.members) {
    std::vector<std::string> members;
    if (auto read = json::read_value(value, members); !read.ok()) {
      return fail(crypto::CryptoError::local_store(store::json_file_error(text, read.error())));
    }
    out.insert_or_assign(conversation_id, std::move(members));
  }
  return out;
}

crypto::CryptoResult<void> save_membership(const store::LocalStore& store) {
  std::string text = membership_file_text(store.membership);
  TESSARIN_TRY_ASSIGN(auto sealed, store::seal_store_file(store, crypto::as_bytes(text)));
  if (auto written = write_file_atomic(store.root / store::kMembershipFile, sealed);
      !written.ok()) {
    return fail(crypto::CryptoError::from_io(written.error()));
  }
  return {};
}

crypto::CryptoResult<void> load_membership(store::LocalStore& store) {
  const auto path = store.root / store::kMembershipFile;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || ec) {
    store.membership = MembershipMap{};
    return {};
  }
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return fail(crypto::CryptoError::from_io(bytes.error()));
  TESSARIN_TRY_ASSIGN(auto plaintext, store::open_store_file(store, *bytes));
  // The view borrows the bytes of `plaintext`, which must therefore outlive the parse. The parsed
  // map owns its strings.
  std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
  TESSARIN_TRY_ASSIGN(auto membership, parse_membership_file(text));
  store.membership = std::move(membership);
  return {};
}

}  // namespace tessarin::group
