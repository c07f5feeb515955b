#include "http/destination_guard.h"

#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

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
           in(0x64400000, 10) ||  // shared address space (carrier-grade NAT)
           in(0xAC100000, 12) ||  // private
           in(0xC0A80000, 16) ||  // private
           in(0xA9FE0000, 16) ||  // link-local
           in(0xC6120000, 15) ||  // benchmarking
           in(0xE0000000, 4) ||   // multicast
           in(0xF0000000, 4));    // reserved, with the limited broadcast 255.255.255.255
}

std::uint32_t embedded_ipv4(const unsigned char* b) {
  return (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) |
         b[15];
}

bool starts_with(const unsigned char* b, std::initializer_list<unsigned char> prefix) {
  std::size_t i = 0;
  for (unsigned char byte : prefix) {
    if (b[i++] != byte) return false;
  }
  return true;
}

bool is_public_ipv6(const unsigned char* b, bool admit_test_loopback) {
  // ::ffff:a.b.c.d, IPv4-mapped: the IPv4 address decides.
  if (starts_with(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF})) {
    return is_public_ipv4(embedded_ipv4(b), admit_test_loopback);
  }
  // ::/96: unspecified, loopback and the deprecated IPv4-compatible ::a.b.c.d, none of which is
  // an internet destination.
  if (starts_with(b, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) return false;
  // 64:ff9b::/96, NAT64: the IPv4 address inside decides (the test loopback is not admitted
  // through a translator).
  if (starts_with(b, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0})) {
    return is_public_ipv4(embedded_ipv4(b), false);
  }
  if ((b[0] & 0xFE) == 0xFC) return false;                  // unique local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;  // link-local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return false;  // site-local (deprecated)
  if (b[0] == 0xFF) return false;                           // multicast
  return true;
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
    return is_public_ipv6(v6.sin6_addr.s6_addr, admit_test_loopback);
  }
  return false;  // any other family is no internet destination
}

}  // namespace tessarin::http
