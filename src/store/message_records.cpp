#include "store/message_records.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/atomic_file.h"
#include "common/base64.h"
#include "common/json_read.h"
#include "common/json_write.h"
#include "common/private_folder.h"
#include "common/record_fields.h"
#include "crypto/utf8_text.h"
#include "store/path_component.h"
#include "store/sealed_file.h"
#include "store/store_layout.h"
#include "store/store_writes.h"

namespace tessarin::store {
namespace {

namespace fs = std::filesystem;
using crypto::CryptoError;

struct LocalMessageRecord {
  LocalMessageMeta meta;
  std::string payload_b64;
  TESSARIN_RECORD_FIELDS(LocalMessageRecord, (meta, "meta"), (payload_b64, "payloadB64"));
};

std::string_view extension_of(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

std::string record_text(const LocalMessageMeta& meta, crypto::ByteView payload) {
  return json::dump(json::write_value(LocalMessageRecord{meta, base64_encode(payload)}));
}

// Calls `visit` with each entry of `folder`, none when the folder is not there; a failure to
// list it is an I/O error.
template <typename Visit>
crypto::CryptoResult<void> for_each_entry(const fs::path& folder, Visit visit) {
  if (!metadata_readable(folder)) return {};
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(CryptoError::from_io(ec.message()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(CryptoError::from_io(ec.message()));
    visit(*it);
  }
  if (ec) return fail(CryptoError::from_io(ec.message()));
  return {};
}

std::optional<LocalMessage> read_message_file(const LocalStore& store, const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return std::nullopt;
  auto plaintext = open_store_file(store, *bytes);
  if (!plaintext.ok()) return std::nullopt;
  auto record = json::read_text<LocalMessageRecord>(
      std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
  if (!record.ok()) return std::nullopt;
  auto payload = base64_decode(record->payload_b64);
  if (!payload.has_value()) return std::nullopt;
  return LocalMessage{std::move(record->meta), crypto::Bytes(payload->begin(), payload->end())};
}

}  // namespace

crypto::CryptoResult<void> write_message_record(const LocalStore& store,
                                                const LocalMessageMeta& meta,
                                                crypto::ByteView payload) {
  TESSARIN_TRY_ASSIGN(std::string folder_name, sanitize_path_component(meta.conversation_id));
  TESSARIN_TRY_ASSIGN(std::string file_name, sanitize_path_component(meta.id));
  fs::path folder = store.root / kMessagesDir / folder_name;
  std::error_code ec = create_private_folders(folder);
  if (ec) return fail(CryptoError::from_io(ec.message()));
  const fs::path file = folder / (file_name + kBlobExtension);
  // Ids that differ only in replaced characters ("m.1" and "m_1") name one file: a record
  // stored there under other ids is never replaced by this one.
  if (auto stored = read_message_file(store, file); stored.has_value()) {
    if (stored->meta.conversation_id != meta.conversation_id) {
      return fail(CryptoError::local_store("conversation " + meta.conversation_id +
                                           " collides with another id under the same file name"));
    }
    if (stored->meta.id != meta.id) {
      return fail(CryptoError::local_store("message " + meta.id +
                                           " collides with another id under the same file name"));
    }
  }
  std::string text = record_text(meta, payload);
  TESSARIN_TRY_ASSIGN(crypto::Bytes sealed, seal_store_file(store, crypto::as_bytes(text)));
  // In place at once, durable with the store's next commit (store/store_writes.h).
  return write_store_file_unsynced(store, file, sealed);
}

crypto::CryptoResult<std::vector<LocalMessage>> read_conversation_messages(
    const LocalStore& store, std::string_view conversation_id) {
  TESSARIN_TRY_ASSIGN(std::string folder_name, sanitize_path_component(conversation_id));
  std::vector<LocalMessage> out;
  const fs::path folder = store.root / kMessagesDir / folder_name;
  TESSARIN_TRY_VOID(for_each_entry(folder, [&](const fs::directory_entry& entry) {
    if (extension_of(entry.path().filename().string()) != "blob") return;
    auto message = read_message_file(store, entry.path());
    if (!message.has_value()) return;
    if (message->meta.conversation_id != conversation_id) return;
    out.push_back(std::move(*message));
  }));
  std::stable_sort(out.begin(), out.end(), [](const LocalMessage& a, const LocalMessage& b) {
    return a.meta.server_ts < b.meta.server_ts;
  });
  return out;
}

crypto::CryptoResult<std::vector<std::string>> list_conversation_folders(const LocalStore& store) {
  std::vector<std::string> names;
  const fs::path folder = store.root / kMessagesDir;
  TESSARIN_TRY_VOID(for_each_entry(folder, [&](const fs::directory_entry& entry) {
    std::error_code type_ec;
    if (entry.is_symlink(type_ec) || !entry.is_directory(type_ec)) return;
    std::string name = entry.path().filename().string();
    if (!crypto::is_valid_utf8(crypto::as_bytes(name))) return;
    names.push_back(std::move(name));
  }));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tessarin::store
