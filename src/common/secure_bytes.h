// Buffers for secrets: memory is overwritten with zeros before it is returned to the heap,
// also when the buffer grows and moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessarin {

void secure_zero(void* data, std::size_t size);

template <typename T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() = default;
  template <typename U>
  ZeroingAllocator(const ZeroingAllocator<U>& /*other*/) {}  // NOLINT
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) {
    secure_zero(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <typename U>
  bool operator==(const ZeroingAllocator<U>& /*other*/) const {
    return true;
  }
};

// Bytes of key material. Zeroed when freed.
using SecureBytes = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;
// Text that holds a secret (a key in base64, a session's JSON). Zeroed when freed. Its small
// buffer lives inside the object, so it is wiped by the destructor below as well.
class SecureString {
 public:
  SecureString() = default;
  explicit SecureString(std::string text) : text_(std::move(text)) {}
  SecureString(const SecureString&) = default;
  SecureString(SecureString&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  SecureString& operator=(const SecureString& other) {
    if (this != &other) {
      wipe();
      text_ = other.text_;
    }
    return *this;
  }
  SecureString& operator=(SecureString&& other) noexcept {
    if (this != &other) {
      wipe();
      text_ = std::move(other.text_);
      other.wipe();
    }
    return *this;
  }
  ~SecureString() { wipe(); }

  const std::string& str() const { return text_; }
  std::string& mutable_str() { return text_; }
  void wipe() {
    secure_zero(text_.data(), text_.capacity());
    text_.clear();
  }

 private:
  std::string text_;
};

// A fixed-size key that wipes itself.
template <std::size_t N>
struct SecretKey {
  std::uint8_t bytes[N] = {};
  SecretKey() = default;
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey() { secure_zero(bytes, N); }
  static constexpr std::size_t size() { return N; }
  std::uint8_t* data() { return bytes; }
  const std::uint8_t* data() const { return bytes; }
  bool operator==(const SecretKey& other) const;
};

template <std::size_t N>
bool SecretKey<N>::operator==(const SecretKey& other) const {
  unsigned diff = 0;
  for (std::size_t i = 0; i < N; ++i) diff |= bytes[i] ^ other.bytes[i];
  return diff == 0;
}

using Key32 = SecretKey<32>;

}  // namespace tessarin
