// Hosts of URLs: domains, IPv4 and IPv6 addresses, opaque hosts and the empty host, parsed
// and serialised by the WHATWG URL Standard.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessarin::url {

enum class HostKind { kDomain, kIpv4, kIpv6, kOpaque, kEmpty };

struct UrlHost {
  HostKind kind = HostKind::kEmpty;
  std::string text;  // serialised: "[...]" for IPv6, dotted decimal for IPv4
};

// The failure descriptions the parser reports.
inline constexpr std::string_view kEmptyHost = "empty host";
inline constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
inline constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
inline constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
inline constexpr std::string_view kInvalidIdna = "invalid international domain name";

// The host parser: `opaque` for hosts of non-special schemes. `input` is valid UTF-8, as the
// URL parser's input always is.
Result<UrlHost> parse_host(std::string_view input, bool opaque);

// The numeric address of a dotted or bracketed host text, for address checks.
bool parse_ipv6_pieces(std::string_view input, unsigned short (&pieces)[8]);

}  // namespace tessarin::url
