// Small helpers for the store tests: the shared temporary folder and environment override
// (support/temp_dir.h), and sealed files made under a chosen key.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/atomic_file.h"
#include "crypto/primitives.h"
#include "store/local_store.h"
#include "store/sealed_file.h"
#include "support/temp_dir.h"

namespace tessarin::store::testing {

using tessarin::testing::ScopedEnv;
using tessarin::testing::TempDir;

inline Key32 key_of(std::uint8_t fill) {
  Key32 key;
  for (std::size_t i = 0; i < key.size(); ++i) key.bytes[i] = static_cast<std::uint8_t>(fill + i);
  return key;
}

inline LocalStore store_at(const std::filesystem::path& root, const Key32& key) {
  LocalStore store;
  store.root = root;
  store.dek = key;
  return store;
}

// Writes `plaintext` sealed under `key` to `path`, creating its folder.
inline void write_sealed(const std::filesystem::path& path, const Key32& key,
                         std::string_view plaintext) {
  std::filesystem::create_directories(path.parent_path());
  auto sealed = seal_store_file(store_at(path.parent_path(), key), crypto::as_bytes(plaintext));
  ASSERT_TRUE(sealed.ok());
  ASSERT_TRUE(write_file_atomic(path, *sealed).ok());
}

inline std::string read_text(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
}

inline std::string open_text(const std::filesystem::path& path, const Key32& key) {
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return "<unreadable>";
  auto plain = open_store_file(store_at(path.parent_path(), key), *bytes);
  if (!plain.ok()) return "<" + plain.error().message() + ">";
  return std::string(plain->begin(), plain->end());
}

}  // namespace tessarin::store::testing
