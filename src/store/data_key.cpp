#include "store/data_key.h"

#include <system_error>

#include "common/atomic_file.h"
#include "common/base64.h"
#include "common/log.h"
#include "crypto/primitives.h"
#include "store/credential_entry.h"
#include "store/dek_mirror.h"
#include "store/quarantine.h"
#include "store/sealed_file.h"
#include "store/store_layout.h"
#include "store/store_root_claim.h"

namespace tessarin::store {
namespace fs = std::filesystem;
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool has_blob_extension(const fs::path& path) {
  return path.extension() == kBlobExtension;
}

// The .blob entries of a folder in listing order; empty when it is missing or unlistable.
std::vector<fs::path> blob_entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (has_blob_extension(it->path())) out.push_back(it->path());
  }
  return out;
}

// Message records are data too: a store that kept only its history (the crypto files cleared
// by a new set-up) must not be taken for an empty one, or its key would be replaced and every
// record left unreadable in place.
bool has_message_record(const fs::path& root) {
  std::error_code ec;
  for (fs::directory_iterator it(root / kMessagesDir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code inner;
    for (fs::directory_iterator file(it->path(), inner), none; !inner && file != none;
         file.increment(inner)) {
      if (has_blob_extension(file->path())) return true;
    }
  }
  return false;
}

enum class FileProbe { kUnreadable, kOpened, kRefused };

FileProbe probe_file(const LocalStore& probe, const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return FileProbe::kUnreadable;
  return open_store_file(probe, *bytes).ok() ? FileProbe::kOpened : FileProbe::kRefused;
}

// A set of files decides as soon as one exists: the key fits when any of them opens.
std::optional<ProbeResult> probe_files(const LocalStore& probe,
                                       const std::vector<fs::path>& files) {
  if (files.empty()) return std::nullopt;
  for (const auto& file : files) {
    if (probe_file(probe, file) == FileProbe::kOpened) return ProbeResult::kOpened;
  }
  return ProbeResult::kRefused;
}

std::optional<ProbeResult> probe_single(const LocalStore& probe, const fs::path& path) {
  switch (probe_file(probe, path)) {
    case FileProbe::kOpened:
      return ProbeResult::kOpened;
    case FileProbe::kRefused:
      return ProbeResult::kRefused;
    case FileProbe::kUnreadable:
      break;
  }
  return std::nullopt;
}

crypto::CryptoResult<CredentialEntry> open_dek_entry(platform::CredentialStore& credentials) {
  auto entry = open_credential_entry(credentials, kDekEntryName);
  if (!entry.ok()) return fail(crypto::CryptoError::local_store("keyring: " + entry.error()));
  return std::move(entry).value();
}

// Whether the credential store now answers exactly this key.
bool keyring_holds(platform::CredentialStore& credentials, const Key32& dek) {
  auto entry = open_credential_entry(credentials, kDekEntryName);
  if (!entry.ok()) return false;
  auto value = entry->get();
  if (!value.ok() || !value->has_value()) return false;
  auto key = decode_dek((*value)->str());
  return key.ok() && *key == dek;
}

// Once the credential store holds the key, a mirror file with the same key is not needed.
void retire_mirror_of(platform::CredentialStore& credentials, const fs::path& root,
                      const Key32& dek) {
  auto mirror = read_dek_mirror(root);
  if (!mirror || !(*mirror == dek) || !keyring_holds(credentials, dek)) return;
  if (auto destroyed = destroy_dek_mirror(root); !destroyed.ok()) {
    log_line("could not remove dek_mirror_v1: " + destroyed.error());
  }
}

}  // namespace

crypto::CryptoResult<Key32> decode_dek(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  auto decoded = base64_decode_checked(text);
  if (!decoded.ok()) return fail(crypto::CryptoError::local_store("dek b64: " + decoded.error()));
  if (decoded->size() != Key32::size())
    return fail(crypto::CryptoError::local_store("dek length != 32"));
  Key32 key;
  std::copy(decoded->begin(), decoded->end(), key.data());
  return key;
}

crypto::CryptoResult<std::vector<DekCandidate>> load_dek_candidates(DekKeyring keyring,
                                                                    const fs::path& root) {
  TESSARIN_TRY_ASSIGN(auto entry, open_dek_entry(keyring.credentials));
  std::vector<DekCandidate> candidates;
  auto value = entry.get();
  if (!value.ok()) {
    // The credential store did not answer, or cannot tell whether the entry exists (a locked
    // collection): nothing may be decided about the data.
    keyring.record.forget();
    log_line("keyring get error: " + value.error());
    return fail(crypto::CryptoError::local_store("keyring: " + value.error()));
  }
  if (value->has_value()) {
    TESSARIN_TRY_ASSIGN(Key32 key, decode_dek((*value)->str()));
    candidates.push_back(DekCandidate{key, "keyring"});
  } else {
    keyring.record.forget();
  }
  if (auto mirror = read_dek_mirror(root)) {
    if (candidates.empty() || !(candidates.front().key == *mirror)) {
      candidates.push_back(DekCandidate{*mirror, "mirror"});
    }
  }
  return candidates;
}

bool store_has_ciphertext(const fs::path& root) {
  std::error_code ec;
  for (const fs::path& path :
       {root / kSignalDir / kIdentityFile, root / kMembershipFile, root / kPeersFile}) {
    if (fs::exists(path, ec)) return true;
  }
  return !blob_entries(root / kGroupsDir).empty() || !blob_entries(root / kSessionsDir).empty() ||
         has_message_record(root);
}

ProbeResult probe_dek(const fs::path& root, const Key32& key) {
  LocalStore probe;
  probe.root = root;
  probe.dek = key;
  // A sealed file that opens proves the key; only when every file that could be tried refuses
  // it is the key rejected. One damaged file therefore cannot make the store's own key look
  // foreign (which would quarantine the store and replace the key for good).
  bool refused = false;
  auto tally = [&refused](std::optional<ProbeResult> result) {
    if (result == ProbeResult::kRefused) refused = true;
    return result == ProbeResult::kOpened;
  };
  if (tally(probe_single(probe, root / kSignalDir / kIdentityFile))) return ProbeResult::kOpened;
  if (tally(probe_files(probe, blob_entries(root / kGroupsDir)))) return ProbeResult::kOpened;
  if (tally(probe_single(probe, root / kMembershipFile))) return ProbeResult::kOpened;
  if (tally(probe_single(probe, root / kPeersFile))) return ProbeResult::kOpened;
  // Before a key is called fitting, the session and message files have their say as well.
  if (tally(probe_files(probe, blob_entries(root / kSessionsDir)))) return ProbeResult::kOpened;
  std::vector<fs::path> messages;
  std::error_code ec;
  for (fs::directory_iterator it(root / kMessagesDir, ec), end; !ec && it != end;
       it.increment(ec)) {
    for (auto& file : blob_entries(it->path())) messages.push_back(std::move(file));
  }
  if (tally(probe_files(probe, messages))) return ProbeResult::kOpened;
  return refused ? ProbeResult::kRefused : ProbeResult::kNothingReadable;
}

crypto::CryptoResult<void> store_dek_in_keyring(DekKeyring keyring, const fs::path& root,
                                                const Key32& dek) {
  // The one credential entry holds the key of the person's own store. A key that was found in
  // a root in the temporary folder (its dek_mirror_v1) came from whoever filled that folder, so
  // it opens that root for this run and is never stored.
  if (outside_app_data_folder(root)) {
    if (auto mirror = read_dek_mirror(root); mirror && *mirror == dek) {
      return fail(crypto::CryptoError::local_store(
          "keyring set: a key found in a store root outside the app data folder is not stored"));
    }
  }
  SecureString text(base64_encode(crypto::view(dek)));
  keyring.record.forget();
  TESSARIN_TRY_ASSIGN(auto entry, open_dek_entry(keyring.credentials));
  if (auto set = entry.set(text); !set.ok()) {
    return fail(crypto::CryptoError::local_store("keyring set: " + set.error()));
  }
  keyring.record.remember(root, dek);
  return {};
}

crypto::CryptoResult<void> write_dek_mirror(DekKeyring keyring, const fs::path& root,
                                            const Key32& dek) {
  if (keyring.record.holds(root, dek)) return {};
  return store_dek_in_keyring(keyring, root, dek);
}

crypto::CryptoResult<void> confirm_dek_in_keyring(DekKeyring keyring, const fs::path& root,
                                                  const Key32& dek) {
  TESSARIN_TRY_ASSIGN(auto entry, open_dek_entry(keyring.credentials));
  auto value = entry.get();
  if (!value.ok()) {
    keyring.record.forget();
    return fail(crypto::CryptoError::local_store("keyring: " + value.error()));
  }
  if (value->has_value()) {
    auto held = decode_dek((*value)->str());
    if (held.ok() && *held == dek) {
      keyring.record.remember(root, dek);
      return {};
    }
  }
  return store_dek_in_keyring(keyring, root, dek);
}

crypto::CryptoResult<Key32> select_store_key(DekKeyring keyring, const fs::path& root) {
  TESSARIN_TRY_ASSIGN(auto candidates, load_dek_candidates(keyring, root));
  const bool has_data = store_has_ciphertext(root);
  for (const auto& candidate : candidates) {
    const bool from_mirror = candidate.source == "mirror";
    bool fits;
    if (!has_data) {
      // A mirror key is taken only when it opens data that is there.
      fits = !from_mirror;
    } else {
      ProbeResult probe = probe_dek(root, candidate.key);
      fits =
          probe == ProbeResult::kOpened || (probe == ProbeResult::kNothingReadable && !from_mirror);
      if (!fits) {
        log_line("DEK from " + candidate.source +
                 " cannot decrypt existing store blobs \u2014 trying next");
      }
    }
    if (!fits) continue;
    log_line("DEK loaded from " + candidate.source +
             " (verified against blobs=" + (has_data ? "true" : "false") + ")");
    if (from_mirror) {
      (void)store_dek_in_keyring(keyring, root, candidate.key);
    } else {
      // Just read from the entry: it holds this key, nothing to store.
      keyring.record.remember(root, candidate.key);
    }
    (void)write_dek_mirror(keyring, root, candidate.key);
    retire_mirror_of(keyring.credentials, root, candidate.key);
    return candidate.key;
  }

  // The fresh key must be stored before any data is moved aside: a credential store that
  // refuses it (a locked collection) leaves the store exactly as it was.
  Key32 fresh = crypto::random_key();
  TESSARIN_TRY_VOID(store_dek_in_keyring(keyring, root, fresh));
  TESSARIN_TRY_VOID(write_dek_mirror(keyring, root, fresh));
  if (has_data) {
    log_line("DEK_MISMATCH: quarantining unloadable ciphertext and creating fresh DEK");
    TESSARIN_TRY_VOID(quarantine_store_data(root));
  }
  log_line(std::string("DEK created (") +
           (has_data ? "after DEK_MISMATCH quarantine" : "empty store") + ")");
  return fresh;
}

}  // namespace tessarin::store
