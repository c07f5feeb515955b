// Which network addresses the commands that follow links from peers' messages may reach.
#pragma once

#include <sys/socket.h>

namespace tessarin::http {

// False for loopback, private (RFC 1918, unique local), shared (100.64.0.0/10), benchmarking
// (198.18.0.0/15), link-local, site-local, unspecified, multicast and reserved (240.0.0.0/4,
// broadcast included) addresses, for IPv4-compatible IPv6 addresses (::a.b.c.d), and for the
// IPv4-mapped and NAT64 (64:ff9b::/96) forms of a refused IPv4 address. `admit_test_loopback`
// admits 127.0.0.1 alone (also IPv4-mapped), for tests against local servers.
bool is_public_destination(const sockaddr* address, socklen_t length, bool admit_test_loopback);

}  // namespace tessarin::http
