// Which network addresses the commands that follow links from peers' messages may reach.
#pragma once

#include <sys/socket.h>

namespace tessarin::http {

// False for every block of the IANA IPv4 and IPv6 special-purpose address registries
// (loopback, private, shared, link-local, documentation, benchmarking, protocol assignments,
// Teredo, discard-only, IPv4-mapped, ...), multicast, the reserved 240.0.0.0/4 and the
// deprecated site-local and IPv4-compatible forms. NAT64 (64:ff9b::/96, and the /96 form of the
// local-use 64:ff9b:1::/48) and 6to4 (2002::/16) addresses are judged by the IPv4 address they
// carry. `admit_test_loopback` admits 127.0.0.1 alone (also IPv4-mapped), for tests against
// local servers.
bool is_public_destination(const sockaddr* address, socklen_t length, bool admit_test_loopback);

}  // namespace tessarin::http
