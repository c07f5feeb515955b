/*
 * Runs the fetch_http_bytes command against a local HTTP server and checks the JSON answer or the
 * error text. `routes` picks each reply from the request target alone, so a test chooses its
 * scenario by the path it fetches. Tests on the fixture share that server setup, while the
 * destination tests start servers of their own and set the loopback switch themselves. The servers
 * also record requests, which lets a test prove what was sent or that nothing was.
 */
#include "http/byte_fetch.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "http_commands.h"

namespace tessarin::http {
namespace {

using testing::http_response;
using testing::LocalHttpServer;
using testing::LoopbackSwitch;
using testing::RecordedRequest;
using testing::ReplyStream;

CommandAnswer fetch(const std::string& url) {
  return testing::run_http_command("fetch_http_bytes", "url", url);
}

// Branches are tried in order, and a target that matches none, such as /image, gets the small PNG
// reply at the end.
void routes(const RecordedRequest& request, ReplyStream& out) {
  const std::string& t = request.target;
  if (t.rfind("/redirect/", 0) == 0) {
    out.send(testing::redirect_countdown(
        t, "/redirect/", 301, http_response(200, {{"Content-Type", "image/png"}}, "png")));
  } else if (t == "/missing") {
    out.send(http_response(404, {{"Content-Type", "text/html; charset=utf-8"}}, "<h1>gone</h1>"));
  } else if (t == "/empty") {
    out.send(http_response(200, {}, ""));
  } else if (t.rfind("/type/", 0) == 0) {
    // Raw header values by path. A path outside the table, such as /type/none, leaves `headers`
    // empty, so the reply carries no Content-Type at all.
    static const std::pair<const char*, const char*> types[] = {
        {"/type/param", "image/png; charset=x"},
        {"/type/spaces", "  IMAGE/JPEG  "},
        {"/type/semicolon", ";"},
        {"/type/latin", "image/\xC3\xA9"}};
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [path, value] : types) {
      if (t == path) headers.emplace_back("Content-Type", value);
    }
    if (t == "/type/two") headers = {{"Content-Type", "image/gif"}, {"Content-Type", "image/png"}};
    out.send(http_response(200, headers, "x"));
  } else if (t.rfind("/size/", 0) == 0) {
    // The digits after the six characters of "/size/" give the body length. std::stoul throws if
    // no number follows.
    out.send(http_response(200, {}, std::string(std::stoul(t.substr(6)), '\x01')));
  } else if (t == "/unbounded") {
    // No declared length: a stream that would go on far past the limit.
    out.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    // 160 blocks of 65536 bytes make exactly 10485760, so the 161st passes the limit. The loop
    // ends early once `send` returns false.
    const std::string block(1 << 16, 'z');
    for (int i = 0; i < 400 && out.send(block); ++i) {
    }
  } else if (t == "/slow") {
    // Headers and two of the four promised bytes go out at once. The pause is longer than the 400
    // ms the test allows, so time runs out while the body is being read.
    out.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab");
    out.pause(std::chrono::milliseconds(1500));
    out.send("cd");
  } else {
    out.send(
        http_response(200, {{"Content-Type", "image/png"}}, std::string("\x89PNG\r\n\x1a\n", 8)));
  }
}

using ByteFetchTest = testing::LocalServerTest<routes, true>;

TEST_F(ByteFetchTest, AnswersStatusTypeBase64AndSizeInOrder) {
  auto answer = fetch(server.url("/image"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The whole text is compared, so key order and the absence of spaces count too. The eight body
  // bytes give twelve base64 characters, the last one padding.
  EXPECT_EQ(answer->dump(),
            R"({"status":200,"contentType":"image/png","dataB64":"iVBORw0KGgo=","sizeBytes":8})");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // Comparing the full list also rules out a second Accept header.
  EXPECT_EQ(requests[0].values("accept"), std::vector<std::string>{"*/*"});
  EXPECT_TRUE(requests[0].values("user-agent").empty());
  EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(ByteFetchTest, ReportsAnyStatusAndAnEmptyBody) {
  auto missing = fetch(server.url("/missing"));
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ((*missing)["status"], 404);
  // The charset parameter is cut off. A 404 is an ordinary answer here, with its body kept, and
  // not an error.
  EXPECT_EQ((*missing)["contentType"], "text/html");
  EXPECT_EQ((*missing)["dataB64"], base64_encode(std::string_view("<h1>gone</h1>")));
  auto empty = fetch(server.url("/empty"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ((*empty)["dataB64"], "");
  EXPECT_EQ((*empty)["sizeBytes"], 0);
  // A missing header gives null, which differs from the empty string that a lone ";" gives in the
  // next test.
  EXPECT_TRUE((*empty)["contentType"].is_null());
}

TEST_F(ByteFetchTest, ContentTypeRule) {
  // Parameters and outer spaces go, but letter case stays. ";" has nothing before the semicolon
  // and so gives "". A value with non-ASCII bytes counts as no type, and of two headers the first
  // wins.
  const std::pair<const char*, nlohmann::ordered_json> cases[] = {
      {"/type/param", "image/png"}, {"/type/spaces", "IMAGE/JPEG"}, {"/type/semicolon", ""},
      {"/type/latin", nullptr},     {"/type/none", nullptr},        {"/type/two", "image/gif"}};
  for (const auto& [path, expected] : cases) {
    auto answer = fetch(server.url(path));
    ASSERT_TRUE(answer.ok()) << path;
    EXPECT_EQ((*answer)["contentType"], expected) << path;
  }
}

TEST_F(ByteFetchTest, SizeLimitIsTenMebibytes) {
  auto at_limit = fetch(server.url("/size/10485760"));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ((*at_limit)["sizeBytes"], 10485760);
  // One byte over the limit, with the length declared up front.
  auto declared = fetch(server.url("/size/10485761"));
  ASSERT_FALSE(declared.ok());
  EXPECT_EQ(declared.error(), "response too large (10485761 > 10485760 bytes)");
  // Without a declared length only the received bytes can be counted. The message still names the
  // limit plus one, not how much the server would have sent.
  auto streamed = fetch(server.url("/unbounded"));
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error(), "response too large (10485761 > 10485760 bytes)");
}

TEST_F(ByteFetchTest, FollowsFiveRedirectsButNotSix) {
  auto five = fetch(server.url("/redirect/5"));
  ASSERT_TRUE(five.ok()) << five.error();
  // "cG5n" is base64 for "png", the body at the end of the chain, so the last reply is the one
  // answered.
  EXPECT_EQ((*five)["dataB64"], "cG5n");
  auto six = fetch(server.url("/redirect/6"));
  ASSERT_FALSE(six.ok());
  EXPECT_EQ(six.error().rfind("request failed: ", 0), 0u) << six.error();
}

TEST_F(ByteFetchTest, RefusesOtherSchemes) {
  for (const char* scheme : {"data", "file", "ftp"}) {
    auto answer =
        fetch(std::string(scheme) + ":" + (std::string(scheme) == "data" ? "," : "//127.0.0.1/x"));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), std::string("scheme not allowed: ") + scheme);
  }
}

TEST_F(ByteFetchTest, TotalTimeLimitCoversTheBody) {
  // The command takes only a URL, so the shorter limit has to go through run_byte_fetch directly.
  ClientSettings settings = fetch_client_settings();
  settings.total_timeout = std::chrono::milliseconds(400);
  auto answer = to_answer(run_byte_fetch(server.url("/slow"), settings));
  ASSERT_FALSE(answer.ok());
  // This prefix, and not "request failed: ", shows that the headers had arrived and the limit
  // struck during the body.
  EXPECT_EQ(answer.error().rfind("read body: ", 0), 0u) << answer.error();
}

TEST(ByteFetchDestinations, LocalAddressesAreRefusedOnEveryHop) {
  LoopbackSwitch loopback(false);
  LocalHttpServer server(routes);
  for (const std::string& url : std::vector<std::string>{
           server.url("/image"), "http://localhost:" + std::to_string(server.port()) + "/",
           "http://[::1]:" + std::to_string(server.port()) + "/",
           std::string("http://10.255.255.1/"),
           "http://0x7f000001:" + std::to_string(server.port()) + "/"}) {
    // Hostname, IPv6 and hexadecimal spellings all end in the same refusal, so it is the address
    // that is judged and not its text. 0x7f000001 is 127.0.0.1.
    auto answer = fetch(url);
    ASSERT_FALSE(answer.ok()) << url;
    EXPECT_EQ(answer.error(), "request failed: destination address not allowed") << url;
  }
  EXPECT_TRUE(server.requests().empty());

  // A public-looking first hop is not enough: the redirect target is checked when connecting.
  loopback.set(true);
  LocalHttpServer private_target(routes);
  LocalHttpServer hop([&](const RecordedRequest&, ReplyStream& out) {
    out.send(http_response(
        302, {{"Location", "http://127.0.0.2:" + std::to_string(private_target.port()) + "/"}},
        ""));
  });
  auto redirected = fetch(hop.url("/start"));
  ASSERT_FALSE(redirected.ok());
  EXPECT_EQ(redirected.error(), "request failed: destination address not allowed");
  // The one recorded request shows that the first hop was reached and the refusal came from the
  // redirect.
  EXPECT_EQ(hop.requests().size(), 1u);
}

TEST(ByteFetchDestinations, SpecialRangesAreRefusedFirstHandAndAfterARedirect) {
  const LoopbackSwitch loopback(true);
  LocalHttpServer local(routes);
  const std::string port = std::to_string(local.port());
  std::string target;
  // `target` is captured by reference, so the handler sends whatever the loop assigned last. It
  // must be set before each fetch and outlive the server.
  LocalHttpServer hop([&](const RecordedRequest&, ReplyStream& out) {
    out.send(http_response(302, {{"Location", target}}, ""));
  });
  for (const std::string& host :
       {std::string("100.64.0.1"), std::string("100.127.255.254"), std::string("198.18.0.1"),
        std::string("198.19.255.254"), std::string("255.255.255.255"), std::string("[::127.0.0.1]"),
        std::string("[::7f00:1]"), std::string("[64:ff9b::127.0.0.1]"),
        std::string("[64:ff9b::10.0.0.1]"), std::string("[64:ff9b::c0a8:101]"),
        std::string("[fec0::1]"), std::string("[fed0::1]")}) {
    target = "http://" + host + ":" + port + "/image";
    auto direct = fetch(target);
    ASSERT_FALSE(direct.ok()) << target;
    EXPECT_EQ(direct.error(), "request failed: destination address not allowed") << target;
    auto redirected = fetch(hop.url("/start"));
    ASSERT_FALSE(redirected.ok()) << target;
    EXPECT_EQ(redirected.error(), "request failed: destination address not allowed") << target;
  }
  EXPECT_TRUE(local.requests().empty());
}

}  // namespace
}  // namespace tessarin::http
