// Minisign key pairs made at test time with the minisign tool (no secret key is ever kept in
// the repository), and signatures made with them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/base64.h"

namespace tessarin::testing {

inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct MinisignKeys {
  std::filesystem::path secret_key;
  std::filesystem::path public_key;
  std::string pubkey_setting;  // base64 of the public key file, the updater setting's form
};

inline MinisignKeys make_minisign_keys(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  MinisignKeys keys{folder / "key.sec", folder / "key.pub", {}};
  std::string command = "minisign -G -W -f -p " + keys.public_key.string() + " -s " +
                        keys.secret_key.string() + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "minisign -G failed\n");
    std::abort();
  }
  keys.pubkey_setting = base64_encode(read_text_file(keys.public_key));
  return keys;
}

// The signature file's text for `file`; `legacy` signs the file itself ("Ed") instead of its
// BLAKE2b-512 digest ("ED").
inline std::string minisign_sign(const MinisignKeys& keys, const std::filesystem::path& file,
                                 bool legacy = false) {
  std::filesystem::path signature = file.string() + ".minisig";
  std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                        keys.secret_key.string() + " -m " + file.string() + " -x " +
                        signature.string() + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "minisign -S failed\n");
    std::abort();
  }
  return read_text_file(signature);
}

}  // namespace tessarin::testing
