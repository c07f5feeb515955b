/*
 * Checks is_public_destination on literal addresses, without any network. `allowed` turns the text
 * into a socket address and asks the guard. The first table must be refused and the second
 * admitted, and many admitted entries sit right beside a refused range, so together they pin its
 * bounds. The last test repeats a few addresses with the loopback setting on.
 */
#include "http/destination_guard.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace tessarin::http {
namespace {

bool allowed(const char* text, bool admit_test_loopback = false) {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return is_public_destination(reinterpret_cast<sockaddr*>(&v4), sizeof v4, admit_test_loopback);
  }
  EXPECT_EQ(inet_pton(AF_INET6, text, &v6.sin6_addr), 1) << text;
  v6.sin6_family = AF_INET6;
  return is_public_destination(reinterpret_cast<sockaddr*>(&v6), sizeof v6, admit_test_loopback);
}

TEST(DestinationGuard, RefusesLocalPrivateAndSpecialAddresses) {
  for (const char* address :
       {"127.0.0.1", "127.5.6.7", "0.0.0.0", "0.1.2.3", "10.0.0.1", "100.64.0.0", "100.100.100.200",
        "100.127.255.255", "172.16.0.1", "172.31.255.255", "192.168.1.1", "169.254.169.254",
        "198.18.0.1", "198.19.255.255", "224.0.0.1", "239.255.255.250", "240.0.0.1",
        "255.255.255.255", "::1", "::", "::127.0.0.1", "::10.0.0.1", "::8.8.8.8", "fc00::1",
        "fd12:3456::1", "fe80::1", "febf::1", "fec0::1", "feff:ffff::1", "ff02::1",
        "::ffff:127.0.0.1", "::ffff:10.1.2.3", "::ffff:100.64.0.1", "::ffff:169.254.1.1",
        "::ffff:255.255.255.255", "::ffff:0.0.0.0", "64:ff9b::127.0.0.1", "64:ff9b::10.0.0.1",
        "64:ff9b::192.168.0.1", "64:ff9b::169.254.169.254", "64:ff9b::100.64.0.1",
        "64:ff9b::0.0.0.0", "::ffff:0:127.0.0.1", "::ffff:0:10.0.0.1", "::ffff:0:192.168.1.1",
        "::ffff:0:169.254.169.254", "::ffff:0:0.0.0.0",
        // The rest of the IANA special-purpose registries.
        "192.0.0.0", "192.0.0.8", "192.0.0.170", "192.0.0.255", "192.0.2.1", "192.31.196.1",
        "192.52.193.1", "192.88.99.1", "192.175.48.1", "198.51.100.7", "203.0.113.255",
        "::ffff:8.8.8.8", "::ffff:0:0", "64:ff9b::192.0.2.1", "64:ff9b:1::127.0.0.1",
        "64:ff9b:1::10.0.0.1", "64:ff9b:1::203.0.113.9", "64:ff9b:1:ffff::8.8.8.8",
        "64:ff9b:1:808:8:800::", "2002:7f00:1::1", "2002:a00:1::1", "2002:c000:201::1",
        "2002:c0a8:101::", "2002::1", "2001::1", "2001:0:4136:e378:8000:63bf:3fff:fdd2",
        "2001:1::1", "2001:2::1", "2001:3::1", "2001:4:112::1", "2001:1ff:ffff::1", "2001:db8::1",
        "2001:db8:ffff::1", "2620:4f:8000::1", "3fff::1", "3fff:fff:ffff::1", "5f00::1", "100::1",
        "100::ffff:ffff:ffff:ffff", "100:0:0:1::1"}) {
    EXPECT_FALSE(allowed(address)) << address;
  }
}

TEST(DestinationGuard, AdmitsPublicAddresses) {
  for (const char* address : {"8.8.8.8",
                              "172.15.255.255",
                              "172.32.0.1",
                              "192.169.0.1",
                              "100.63.255.255",
                              "100.128.0.1",
                              "198.17.255.255",
                              "198.20.0.1",
                              "223.255.255.255",
                              "191.255.255.255",
                              "192.0.1.255",
                              "192.0.3.0",
                              "198.51.99.255",
                              "198.51.101.0",
                              "203.0.112.255",
                              "203.0.114.0",
                              "2606:4700::1111",
                              "fbff::1",
                              "64:ff9b::93.184.216.34",
                              "64:ff9b:1::93.184.216.34",
                              "::ffff:0:93.184.216.34",
                              "2002:808:808::1",
                              "2001:200::1",
                              "2001:db7:ffff::1",
                              "2001:db9::1",
                              "3fff:1000::1",
                              "100:0:0:2::1",
                              "2620:4f:8001::1",
                              "5eff::1"}) {
    EXPECT_TRUE(allowed(address)) << address;
  }
}

TEST(DestinationGuard, TestSettingAdmitsOnly127001) {
  EXPECT_TRUE(allowed("127.0.0.1", true));
  EXPECT_TRUE(allowed("::ffff:127.0.0.1", true));
  EXPECT_FALSE(allowed("127.0.0.2", true));
  EXPECT_FALSE(allowed("::1", true));
  EXPECT_FALSE(allowed("::127.0.0.1", true));
  EXPECT_FALSE(allowed("64:ff9b::127.0.0.1", true)) << "not through a translator";
  EXPECT_FALSE(allowed("::ffff:0:127.0.0.1", true)) << "not through a translator";
  EXPECT_FALSE(allowed("64:ff9b:1::127.0.0.1", true)) << "not through a translator";
  EXPECT_FALSE(allowed("2002:7f00:1::1", true)) << "not through a 6to4 relay";
  EXPECT_FALSE(allowed("10.0.0.1", true));
}

}  // namespace
}  // namespace tessarin::http
