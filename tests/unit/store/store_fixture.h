// Small helpers for the store tests: a private temporary folder, environment overrides that
// are undone afterwards, and sealed files made under a chosen key.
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

namespace tessarin::store::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessarin-store-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class EnvOverride {
 public:
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvOverride() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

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
