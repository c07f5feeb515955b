#include "http/destination_guard.h"

#include <netinet/in.h>

#include <cstdint>
#include <cstring>

namespace tessarin::http {
namespace {

bool is_public_ipv4(std::uint32_t a, bool admit_test_loopback) {
  if (admit_test_loopback && a == 0x7F000001) return true;
  const auto in = [a](std::uint32_t net, int bits) {
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (a & mask) == net;
  };
  return !(in(0x00000000, 8) ||   // unspecified, "this network"
           in(0x7F000000, 8) ||   // loopback
           in(0x0A000000, 8) ||   // private
           in(0xAC100000, 12) ||  // private
           in(0xC0A80000, 16) ||  // private
           in(0xA9FE0000, 16) ||  // link-local
           in(0xE0000000, 4));    // multicast
}

}  // namespace

bool is_public_destination(const sockaddr* address, socklen_t length, bool admit_test_loopback) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    return is_public_ipv4(ntohl(v4.sin_addr.s_addr), admit_test_loopback);
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    const unsigned char* b = v6.sin6_addr.s6_addr;
    bool zero_prefix = true;
    for (int i = 0; i < 10; ++i) zero_prefix = zero_prefix && b[i] == 0;
    if (zero_prefix && b[10] == 0xFF && b[11] == 0xFF) {
      const std::uint32_t a = (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) |
                              (std::uint32_t{b[14]} << 8) | b[15];
      return is_public_ipv4(a, admit_test_loopback);
    }
    bool all_zero_but_last =
        zero_prefix && b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0;
    if (all_zero_but_last && (b[15] == 0 || b[15] == 1)) return false;  // unspecified, loopback
    if ((b[0] & 0xFE) == 0xFC) return false;                            // unique local
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;            // link-local
    if (b[0] == 0xFF) return false;                                     // multicast
    return true;
  }
  return false;  // any other family is no internet destination
}

}  // namespace tessarin::http
