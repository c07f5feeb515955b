// The HTTP bridge as tessarin_desktop links it: the test switches in the environment change
// nothing.
#include <gtest/gtest.h>

#include "http/api_request.h"
#include "http/byte_fetch.h"
#include "http/link_preview.h"
#include "http/test_overrides.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"

namespace tessarin::http {
namespace {

using testing::http_response;
using testing::LocalHttpServer;
using testing::RecordedRequest;
using testing::ReplyStream;
using testing::ScopedEnv;

void answer_ok(const RecordedRequest&, ReplyStream& out) {
  out.send(http_response(200, {{"Content-Type", "image/png"}}, "bytes"));
}

TEST(ShippedSwitches, TheEnvironmentsTestSwitchesAreIgnored) {
  testing::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << "openssl could not make the test certificates";
  const testing::TlsFiles files = certificates.server();
  LocalHttpServer tls_server(answer_ok, &files);
  LocalHttpServer plain_server(answer_ok);
  ScopedEnv loopback("TESSARIN_TEST_ALLOW_LOOPBACK", "1");
  ScopedEnv ca("TESSARIN_TEST_CA_FILE", certificates.ca_file().c_str());
  ScopedEnv oembed("TESSARIN_TEST_OEMBED_BASE", plain_server.url("").c_str());

  EXPECT_FALSE(test_loopback_admitted());
  EXPECT_EQ(test_ca_file(), std::nullopt);
  EXPECT_EQ(preview_clients().oembed_base, std::nullopt);

  // The test authority is not trusted for the REST client...
  ApiHttpRequest request{"GET", tls_server.url("/v1/tls"), std::nullopt, std::nullopt};
  auto rest = run_api_request(request, api_client_settings());
  ASSERT_FALSE(rest.ok());
  EXPECT_EQ(rest.error().rfind("request failed: ", 0), 0u) << rest.error();
  // ...and a link from a peer does not reach 127.0.0.1.
  auto fetched = run_byte_fetch(plain_server.url("/image.png"), fetch_client_settings());
  ASSERT_FALSE(fetched.ok());
  EXPECT_EQ(fetched.error(), "request failed: destination address not allowed");
  EXPECT_TRUE(plain_server.requests().empty());
}

}  // namespace
}  // namespace tessarin::http
