#include "store/quarantine.h"

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "common/log.h"
#include "common/private_folder.h"
#include "store/dek_mirror.h"
#include "store/store_layout.h"

namespace tessarin::store {
namespace fs = std::filesystem;
namespace {

std::int64_t seconds_since_1970() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

// Moves every entry of root/name into quarantine/name; the source folder stays.
void move_folder_entries(const fs::path& root, const fs::path& quarantine, const char* name) {
  std::error_code ec;
  const fs::path source = root / name;
  if (!fs::is_directory(source, ec)) return;
  const fs::path target = quarantine / name;
  create_private_folder(target, ec);
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (const auto& entry : entries) {
    std::error_code move_ec;
    fs::rename(entry, target / entry.filename(), move_ec);
  }
}

}  // namespace

crypto::CryptoResult<fs::path> create_quarantine_folder(const fs::path& root) {
  std::error_code ec = create_private_folders(root);
  if (ec) return fail(crypto::CryptoError::from_io(ec));
  const std::string base = kQuarantinePrefix + std::to_string(seconds_since_1970());
  for (int attempt = 0; attempt < 10000; ++attempt) {
    fs::path candidate = root / (attempt == 0 ? base : base + "_" + std::to_string(attempt));
    // create_directory answers false, without an error, when the name is already taken.
    if (create_private_folder(candidate, ec)) return candidate;
    if (ec) return fail(crypto::CryptoError::from_io(ec));
  }
  return fail(crypto::CryptoError::from_io(std::make_error_code(std::errc::file_exists)));
}

crypto::CryptoResult<void> quarantine_store_data(const fs::path& root) {
  TESSARIN_TRY_ASSIGN(fs::path quarantine, create_quarantine_folder(root));
  for (const char* name : {kMembershipFile, kPeersFile}) {
    std::error_code ec;
    if (fs::exists(root / name, ec)) fs::rename(root / name, quarantine / name, ec);
  }
  // The mirror's key opens none of this data; a plain-text key is not kept.
  if (auto destroyed = destroy_dek_mirror(root); !destroyed.ok()) {
    log_line("could not remove dek_mirror_v1: " + destroyed.error());
  }
  for (const char* name : {kSignalDir, kGroupsDir, kSessionsDir, kOpenedDir})
    move_folder_entries(root, quarantine, name);

  std::error_code ec;
  if (fs::is_directory(root / kMessagesDir, ec)) {
    fs::rename(root / kMessagesDir, quarantine / kMessagesDir, ec);
    if (ec) {
      log_line("could not quarantine messages/ (left in place; may stay unloadable)");
    } else {
      create_private_folder(root / kMessagesDir, ec);
    }
  }
  for (const char* name : {kGroupsDir, kSessionsDir, kSignalDir, kMessagesDir}) {
    (void)create_private_folders(root / name);
  }
  log_line("quarantined unloadable store data under " + quarantine.string());
  return {};
}

}  // namespace tessarin::store
