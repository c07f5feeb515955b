// Which network addresses the commands that follow links from peers' messages may reach.
#pragma once

#include <sys/socket.h>

namespace tessarin::http {

// False for loopback, private (RFC 1918, unique local), link-local, unspecified and
// multicast addresses and the IPv4-mapped forms of these. `admit_test_loopback` admits
// 127.0.0.1 alone, for tests against local servers.
bool is_public_destination(const sockaddr* address, socklen_t length, bool admit_test_loopback);

}  // namespace tessarin::http
