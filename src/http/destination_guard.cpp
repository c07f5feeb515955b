#include "http/destination_guard.h"

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace tessarin::http {
namespace {

struct Ipv4Block {
  std::uint32_t network;
  int bits;
};

// Every block of the IANA IPv4 Special-Purpose Address Registry, reachable from the internet
// or not (none of them holds a web site), and multicast.
constexpr std::array<Ipv4Block, 18> kRefusedIpv4 = {{
    {0x00000000, 8},   // "this network", the unspecified address 0.0.0.0 included
    {0x0A000000, 8},   // private
    {0x64400000, 10},  // shared address space (carrier-grade NAT)
    {0x7F000000, 8},   // loopback
    {0xA9FE0000, 16},  // link-local
    {0xAC100000, 12},  // private
    {0xC0000000, 24},  // IETF protocol assignments (DS-Lite, PCP and TURN anycast, NAT64 discovery)
    {0xC0000200, 24},  // documentation (TEST-NET-1)
    {0xC01FC400, 24},  // AS112 DNS sinks
    {0xC034C100, 24},  // AMT relays
    {0xC0586300, 24},  // 6to4 relay anycast (deprecated)
    {0xC0A80000, 16},  // private
    {0xC0AF3000, 24},  // AS112 direct delegation
    {0xC6120000, 15},  // benchmarking
    {0xC6336400, 24},  // documentation (TEST-NET-2)
    {0xCB007100, 24},  // documentation (TEST-NET-3)
    {0xE0000000, 4},   // multicast
    {0xF0000000, 4},   // reserved, with the limited broadcast 255.255.255.255
}};
bool is_public_ipv4(std::uint32_t a, bool admit_test_loopback) {
  if (admit_test_loopback && a == 0x7F000001) return true;
  for (const Ipv4Block& block : kRefusedIpv4) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - block.bits);
    if ((a & mask) == block.network) return false;
  }
  return true;
}

std::uint32_t ipv4_at(const unsigned char* b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Whether the first `bits` bits of the address equal those of `prefix` (16 bytes).
bool in_ipv6_block(const unsigned char* b, const std::array<unsigned char, 16>& prefix, int bits) {
  const int whole = bits / 8;
  if (std::memcmp(b, prefix.data(), static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = bits % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (b[whole] & mask) == (prefix[static_cast<std::size_t>(whole)] & mask);
}

struct Ipv6Block {
  std::array<unsigned char, 16> prefix;
  int bits;
};

// The blocks of the IANA IPv6 Special-Purpose Address Registry refused whole, with the
// deprecated site-local block and multicast. The forms that carry an IPv4 address
// (IPv4-mapped, IPv4-translated, NAT64, 6to4) are judged by is_public_ipv6 first.
const std::array<Ipv6Block, 12> kRefusedIpv6 = {{
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 96},  // ::/96: unspecified, loopback, IPv4-compatible
    {{0x01, 0x00, 0, 0, 0, 0, 0, 0}, 64},        // 100::/64, discard-only
    {{0x01, 0x00, 0, 0, 0, 0, 0, 1}, 64},        // 100:0:0:1::/64, dummy prefix
    {{0x20, 0x01, 0x00, 0x00}, 23},  // 2001::/23, IETF protocol assignments (Teredo 2001::/32,
                                     // benchmarking, ORCHID, AMT, anycast services)
    {{0x20, 0x01, 0x0D, 0xB8}, 32},  // 2001:db8::/32, documentation
    {{0x26, 0x20, 0x00, 0x4F, 0x80, 0x00}, 48},  // 2620:4f:8000::/48, AS112 direct delegation
    {{0x3F, 0xFF}, 20},                          // 3fff::/20, documentation
    {{0x5F, 0x00}, 16},                          // 5f00::/16, segment routing
    {{0xFC}, 7},                                 // fc00::/7, unique local
    {{0xFE, 0x80}, 10},                          // fe80::/10, link-local
    {{0xFE, 0xC0}, 10},                          // fec0::/10, site-local (deprecated)
    {{0xFF}, 8},                                 // ff00::/8, multicast
}};

bool is_public_ipv6(const unsigned char* b, bool admit_test_loopback) {
  constexpr std::array<unsigned char, 16> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  constexpr std::array<unsigned char, 16> kTranslated = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  constexpr std::array<unsigned char, 16> kNat64 = {0x00, 0x64, 0xFF, 0x9B};
  constexpr std::array<unsigned char, 16> kLocalNat64 = {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01};
  constexpr std::array<unsigned char, 16> k6to4 = {0x20, 0x02};
  // ::ffff:0:0/96, IPv4-mapped: no address of the internet is written this way, so the whole
  // block is refused; the test loopback alone passes, being 127.0.0.1 itself.
  if (in_ipv6_block(b, kMapped, 96)) {
    return admit_test_loopback && ipv4_at(b, 12) == 0x7F000001;
  }
  // ::ffff:0:0:0/96, IPv4-translated (SIIT): the IPv4 address inside decides, as for NAT64.
  if (in_ipv6_block(b, kTranslated, 96)) return is_public_ipv4(ipv4_at(b, 12), false);
  // 64:ff9b::/96, NAT64: the IPv4 address inside decides (the test loopback is not admitted
  // through a translator).
  if (in_ipv6_block(b, kNat64, 96)) return is_public_ipv4(ipv4_at(b, 12), false);
  // 64:ff9b:1::/48, local-use NAT64: the operator picks the prefix length inside the block.
  // Only the /96 form, 64:ff9b:1::a.b.c.d, is judged by its IPv4 address; every other address
  // of the block is refused, since where its IPv4 address sits cannot be known.
  if (in_ipv6_block(b, kLocalNat64, 48)) {
    return in_ipv6_block(b, kLocalNat64, 96) && is_public_ipv4(ipv4_at(b, 12), false);
  }
  // 2002::/16, 6to4: the IPv4 address in bits 16 to 47 decides.
  if (in_ipv6_block(b, k6to4, 16)) return is_public_ipv4(ipv4_at(b, 2), false);
  for (const Ipv6Block& block : kRefusedIpv6) {
    if (in_ipv6_block(b, block.prefix, block.bits)) return false;
  }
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
