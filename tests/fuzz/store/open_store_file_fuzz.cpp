// Any bytes handed to the sealed-file reader: it answers the plaintext or "decrypt failed",
// nothing else, and a plaintext is always 32 bytes shorter than the file.
#include <cstdlib>

#include "store/sealed_file.h"

using namespace tessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const store::LocalStore store = [] {
    store::LocalStore s;
    for (std::size_t i = 0; i < 32; ++i) s.dek.bytes[i] = static_cast<std::uint8_t>(i);
    return s;
  }();
  crypto::ByteView input(data, size);
  auto opened = store::open_store_file(store, input);
  if (opened.ok()) {
    if (opened->size() + 32 != size) std::abort();
  } else if (opened.error().kind != crypto::CryptoError::Kind::kDecryptFailed) {
    std::abort();
  }
  // Whatever the input, sealing it gives a file that opens to it.
  auto sealed = store::seal_store_file(store, input);
  if (!sealed.ok()) std::abort();
  auto reopened = store::open_store_file(store, *sealed);
  if (!reopened.ok() || !std::equal(reopened->begin(), reopened->end(), data, data + size))
    std::abort();
  return 0;
}
