#include "store/interrupted_writes.h"

#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "store/store_layout.h"

namespace tessarin::store {
namespace fs = std::filesystem;
namespace {

void remove_leftovers_in(const fs::path& folder) {
  std::vector<fs::path> leftovers;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) && is_interrupted_write_name(it->path().filename().string()))
      leftovers.push_back(it->path());
  }
  for (const auto& path : leftovers) (void)remove_file_if_present(path);
}

}  // namespace

void remove_interrupted_writes(const fs::path& root) {
  remove_leftovers_in(root);
  for (const char* name : {kSessionsDir, kSignalDir, kGroupsDir, kMessagesDir})
    remove_leftovers_in(root / name);
  std::error_code ec;
  for (fs::directory_iterator it(root / kMessagesDir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) remove_leftovers_in(it->path());
  }
}

}  // namespace tessarin::store
