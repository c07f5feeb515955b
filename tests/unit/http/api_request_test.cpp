/*
 * Tests the api_http_request command over real sockets against local HTTP and HTTPS servers. A
 * request record goes through the command's argument reader and the client to a server handler,
 * and the tests look at both ends: the answer or error text, and the requests the server recorded.
 * The second view tells a call refused before sending from one that was sent and then failed.
 * Fixture tests share the routes handler, while the redirect, limit and TLS tests run servers of
 * their own. The test authority is given through an environment variable of the whole process, so
 * a test that sets it also has to unset it.
 */
#include "http/api_request.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "http/commands.h"
#include "support/local_server_test.h"

namespace tessarin::http {
namespace {

using testing::http_response;
using testing::LocalHttpServer;
using testing::RecordedRequest;
using testing::ReplyStream;

// A header list as the front end sends it: an array of [name, value] arrays.
nlohmann::ordered_json pairs(std::initializer_list<std::pair<std::string, std::string>> list) {
  // An array of pairs keeps the order and any repeated names, which a JSON object would not.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& [name, value] : list)
    out.push_back(nlohmann::ordered_json::array({name, value}));
  return out;
}

// Enters through the command rather than the client below it, so reading the record's fields is
// tested too.
CommandAnswer call_api(const nlohmann::ordered_json& req) {
  return api_http_request(testing::one_field_args("api_http_request", "req", req));
}

// Answers by path: /v1/echo echoes nothing special, /v1/redirect/N redirects N more times,
// /v1/odd sends unusual headers and bytes, /v1/status/N answers with that status.
void routes(const RecordedRequest& request, ReplyStream& out) {
  const std::string& target = request.target;
  if (target.rfind("/v1/redirect/", 0) == 0) {
    // Counts down one hop per request and answers "landed" at zero.
    out.send(testing::redirect_countdown(target, "/v1/redirect/", 302,
                                         http_response(200, {}, "landed")));
  } else if (target == "/v1/odd") {
    // Holds what the answer has to convert: a repeated header name, a value outside ASCII,
    // mixed-case names, and a body with two invalid bytes and a UTF-8 sequence cut off at its end.
    out.send(http_response(200,
                           {{"Set-Cookie", "a=1"},
                            {"Set-Cookie", "b=2"},
                            {"X-Latin", "caf\xC3\xA9"},
                            {"X-Mixed-Case", "Value"}},
                           "ok \xFF\xFE end \xE2\x82"));
  } else if (target.rfind("/v1/status/", 0) == 0) {
    // "/v1/status/" is 11 characters long, so the rest is the number.
    const int status = std::stoi(target.substr(11));
    // HTTP allows no body on 204 and 304, so none is sent with them.
    out.send(http_response(status, {}, status == 204 || status == 304 ? "" : "status body"));
  } else {
    out.send(http_response(200, {{"Content-Type", "text/plain"}}, "hello"));
  }
}

// The API client reaches the local server without the loopback switch.
using ApiRequestTest = testing::LocalServerTest<routes, false>;

TEST_F(ApiRequestTest, PathRuleLooksOnlyAtTheNormalisedPath) {
  // A query or fragment plays no part in the rule: "/v1?x=/v2" is judged as "/v1".
  for (const char* path : {"/v1", "/v1?x=/v2", "/v1/keys#frag"}) {
    auto answer = call_api({{"method", "GET"}, {"url", server.url(path)}});
    ASSERT_TRUE(answer.ok()) << path << ": " << answer.error();
    EXPECT_EQ((*answer)["status"], 200);
  }
  // "/v10" shows that a bare text prefix isn't enough, and "/V1/keys" that case counts. "/v1/../x"
  // is resolved first, so both the check and the message see "/x".
  const std::pair<const char*, const char*> refused[] = {{"/v10", "/v10"},
                                                         {"/V1/keys", "/V1/keys"},
                                                         {"/", "/"},
                                                         {"/api/v1/keys", "/api/v1/keys"},
                                                         {"/v1/../x", "/x"}};
  for (const auto& [path, reported] : refused) {
    auto answer = call_api({{"method", "GET"}, {"url", server.url(path)}});
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), std::string("only /v1/* API paths allowed (got ") + reported + ")");
  }
  // Three accepted paths made three requests; the five refused ones reached nothing.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(ApiRequestTest, UrlAndMethodFailuresComeBeforeAnyRequest) {
  // The order of checks shows in the texts: "mailto:x@y" has no /v1 path either, yet its scheme is
  // reported. A method of blanks is trimmed to nothing and counts as missing, and "ge t" is
  // upper-cased before it is judged, hence "GE T".
  const std::pair<nlohmann::ordered_json, const char*> cases[] = {
      {{{"method", "GET"}, {"url", "/v1/keys"}}, "invalid url: relative URL without a base"},
      {{{"method", "GET"}, {"url", "ftp://127.0.0.1/v1"}}, "scheme not allowed: ftp"},
      {{{"method", "GET"}, {"url", "mailto:x@y"}}, "scheme not allowed: mailto"},
      {{{"method", " \t "}, {"url", server.url("/v1")}}, "method required"},
      {{{"method", "ge t"}, {"url", server.url("/v1")}}, "invalid method: GE T"},
      {{{"method", "GET()"}, {"url", server.url("/v1")}}, "invalid method: GET()"},
  };
  for (const auto& [req, expected] : cases) {
    auto answer = call_api(req);
    ASSERT_FALSE(answer.ok()) << req.dump();
    EXPECT_EQ(answer.error(), expected);
  }
  // The last three cases have a good address on this server, so an empty list proves that the
  // method is checked before sending.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ApiRequestTest, SendsTrimmedUpperCaseMethodsHeadersAndBody) {
  // Mixes what must be normalised (the method's blanks and case, the scheme's case) with headers
  // that the client sets itself and must not take from the caller.
  auto answer = call_api({{"method", " post\n"},
                          {"url", "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/v1/echo"},
                          {"headers", pairs({{"Host", "evil.example"},
                                             {"Content-Length", "999"},
                                             {"CONNECTION", "upgrade"},
                                             {"Accept", "a/b"},
                                             {"accept", "c/d"},
                                             {"X-Empty", ""},
                                             {"X-Tab", "a\tb"}})},
                          {"body", "{\"k\":1}"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  // A call with neither headers nor body shows the client's defaults next to the first request.
  auto get = call_api({{"method", "get"}, {"url", server.url("/v1/echo")}});
  ASSERT_TRUE(get.ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const RecordedRequest& post = requests[0];
  EXPECT_EQ(post.method, "POST");
  // The caller's Host gives way to the one derived from the URL.
  EXPECT_EQ(post.values("host"),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
  // The true length of {"k":1} is 7 bytes; the caller's 999 would leave the server waiting for
  // more.
  EXPECT_EQ(post.values("content-length"), std::vector<std::string>{"7"});
  EXPECT_TRUE(post.values("connection").empty());
  EXPECT_EQ(post.values("accept"), (std::vector<std::string>{"a/b", "c/d"}));
  // An empty value is still a header and must arrive as one.
  EXPECT_EQ(post.values("x-empty"), std::vector<std::string>{""});
  EXPECT_EQ(post.values("x-tab"), std::vector<std::string>{"a\tb"});
  // Nothing is added on the caller's behalf: no guessed content type, no client name, and no
  // Expect header that would make the client wait before sending the body.
  EXPECT_TRUE(post.values("content-type").empty());
  EXPECT_TRUE(post.values("user-agent").empty());
  EXPECT_TRUE(post.values("expect").empty());
  EXPECT_EQ(post.body, "{\"k\":1}");
  const RecordedRequest& plain = requests[1];
  EXPECT_EQ(plain.method, "GET");
  EXPECT_EQ(plain.values("accept"), std::vector<std::string>{"*/*"});
  EXPECT_TRUE(plain.values("content-length").empty());
}

TEST_F(ApiRequestTest, EmptyBodyIsSentAndNullIsNone) {
  ASSERT_TRUE(call_api({{"method", "PUT"}, {"url", server.url("/v1/a")}, {"body", ""}}).ok());
  ASSERT_TRUE(call_api({{"method", "PUT"}, {"url", server.url("/v1/b")}, {"body", nullptr}}).ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // An empty string is a body of length 0 and is declared as such, while null means no body and so
  // no length header.
  EXPECT_EQ(requests[0].values("content-length"), std::vector<std::string>{"0"});
  EXPECT_TRUE(requests[1].values("content-length").empty());
}

TEST_F(ApiRequestTest, InvalidHeadersFailBeforeAnythingIsSent) {
  // Covers line feed, carriage return, a control byte and DEL in values, and a space or nothing as
  // a name. A raw line break in a value could start a header of its own. The last list has a good
  // header first: one bad entry fails the whole call.
  const nlohmann::ordered_json bad_headers[] = {pairs({{"X-Bad", "line\nfeed"}}),
                                                pairs({{"X-Bad", "nul\x01"}}),
                                                pairs({{"X-Bad", "del\x7F"}}),
                                                pairs({{"Bad Name", "v"}}),
                                                pairs({{"", "v"}}),
                                                pairs({{"X-Ok", "fine"}, {"X-Bad", "cr\r"}})};
  for (const auto& headers : bad_headers) {
    auto answer = call_api(
        {{"method", "POST"}, {"url", server.url("/v1")}, {"headers", headers}, {"body", "b"}});
    ASSERT_FALSE(answer.ok()) << headers.dump();
    // Only the start of the text is fixed; the rest may vary.
    EXPECT_EQ(answer.error().rfind("request failed: ", 0), 0u) << answer.error();
  }
  // No bad list got as far as the server, not even in part.
  EXPECT_TRUE(server.requests().empty());
  // Bytes of 128 and above are allowed in values.
  EXPECT_TRUE(call_api({{"method", "GET"},
                        {"url", server.url("/v1")},
                        {"headers", pairs({{"X-Name", "caf\xC3\xA9"}})}})
                  .ok());
}

TEST_F(ApiRequestTest, AnswerCarriesStatusReportedHeadersAndLossyBody) {
  auto answer = call_api({{"method", "GET"}, {"url", server.url("/v1/odd")}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  std::vector<std::string> keys;
  // ordered_json keeps insertion order, so this also fixes the order of the fields.
  for (const auto& item : answer->items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "headers", "body"}));
  const auto& headers = (*answer)["headers"];
  // Of two headers with the same name the last value wins; "a=1" is lost.
  EXPECT_EQ(headers["set-cookie"], "b=2");
  // A value with bytes outside ASCII drops the whole header instead of being converted.
  EXPECT_FALSE(headers.contains("x-latin"));
  EXPECT_EQ(headers["x-mixed-case"], "Value");
  // Looks at every reported name, including those the server helper may add, for a capital letter.
  for (const auto& item : headers.items()) {
    for (char c : item.key()) EXPECT_FALSE(c >= 'A' && c <= 'Z') << item.key();
  }
  // \xFF and \xFE turn into one replacement character each (EF BF BD), but the unfinished pair
  // \xE2\x82 at the end becomes a single one.
  EXPECT_EQ((*answer)["body"], "ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD");
}

TEST_F(ApiRequestTest, EveryStatusIsAnAnswer) {
  // An error status is still a successful call: the caller gets 404 or 500 with its body and
  // decides. Only transport and rule failures are errors.
  for (int status : {204, 304, 404, 500}) {
    auto answer =
        call_api({{"method", "GET"}, {"url", server.url("/v1/status/" + std::to_string(status))}});
    ASSERT_TRUE(answer.ok()) << status << ": " << answer.error();
    EXPECT_EQ((*answer)["status"], status);
    EXPECT_EQ((*answer)["body"], status == 204 || status == 304 ? "" : "status body");
  }
}

TEST_F(ApiRequestTest, FollowsTenRedirectsButNotEleven) {
  // Ten hops are the limit: the tenth leads to "landed", and with 11 the call fails instead of
  // returning the last 302.
  auto ten = call_api({{"method", "GET"}, {"url", server.url("/v1/redirect/10")}});
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ((*ten)["body"], "landed");
  auto eleven = call_api({{"method", "GET"}, {"url", server.url("/v1/redirect/11")}});
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error().rfind("request failed: ", 0), 0u) << eleven.error();
}

// A redirect carries the call's method, headers and body along, so it is followed only on the
// request's own origin and under /v1; every other one ends the call naming the redirect.
TEST(ApiRequestRedirects, StayOnTheOriginAndUnderV1) {
  // Answers any path with 200, so a redirect wrongly followed would show up as a successful call.
  const auto landing = [](const RecordedRequest&, ReplyStream& out) {
    out.send(http_response(200, {}, "elsewhere"));
  };
  // Differs from the servers below in its host; the next one shares the host and differs only in
  // the port.
  LocalHttpServer other_host(landing, nullptr, "127.0.0.2");
  LocalHttpServer other_port(landing);
  testing::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << "openssl could not make the test certificates";
  const testing::TlsFiles files = certificates.server();
  std::string to;    // where the servers below redirect to
  int status = 307;  // and with which status
  // Holds to and status by reference, so each case below sets them before its call. Paths other
  // than the refresh path echo method and body, which proves that both survived the redirect.
  const auto redirecting = [&to, &status](const RecordedRequest& request, ReplyStream& out) {
    if (request.target == "/v1/auth/refresh") {
      out.send(http_response(status, {{"Location", to}}, ""));
    } else {
      out.send(http_response(200, {}, "landed " + request.method + " " + request.body));
    }
  };
  LocalHttpServer first(redirecting);
  // Same handler over TLS, for a redirect that stays on https and one that leaves it.
  LocalHttpServer secure(redirecting, &files);
  ::setenv("TESSARIN_TEST_CA_FILE", certificates.ca_file().c_str(), 1);
  const std::string port = std::to_string(first.port());
  const std::string refused = "request failed: redirect to ";
  struct Case {
    const LocalHttpServer* server;
    std::string location;
    std::string error;  // empty: followed
    int status = 307;
  };
  // Location is resolved against the request before it is judged, so relative paths count as same
  // origin and "/v1/../admin" is refused as "/admin". An origin is scheme, host and port as
  // written: "localhost" is another one even though it may lead to the same machine. Leaving https
  // for http has its own message, which comes before the one on origins. The statuses at the end
  // show that 302, 308 and even 399 are held to the same rules as 307.
  const Case cases[] = {
      {&first, "/v1/auth/landing", ""},
      {&first, first.url("/v1"), ""},
      {&secure, "/v1/auth/landing", ""},
      {&first, other_host.url("/admin/delete"),
       refused + other_host.url("/admin/delete") + " refused: another origin than the request's"},
      {&first, other_host.url("/v1/auth/refresh"),
       refused + other_host.url("/v1/auth/refresh") +
           " refused: another origin than the request's"},
      {&first, other_port.url("/v1/auth/landing"),
       refused + other_port.url("/v1/auth/landing") +
           " refused: another origin than the request's"},
      {&first, "http://localhost:" + port + "/v1/auth/landing",
       refused + "http://localhost:" + port +
           "/v1/auth/landing refused: another origin than the request's"},
      {&first, "https://127.0.0.1:" + port + "/v1/auth/landing",
       refused + "https://127.0.0.1:" + port +
           "/v1/auth/landing refused: another origin than the request's"},
      {&secure, first.url("/v1/auth/landing"),
       refused + first.url("/v1/auth/landing") + " refused: it leaves https for plain http"},
      {&first, "/admin/delete",
       refused + first.url("/admin/delete") +
           " refused: only /v1/* API paths allowed (got /admin/delete)"},
      {&first, "/v1/../admin",
       refused + first.url("/admin") + " refused: only /v1/* API paths allowed (got /admin)"},
      {&first, "/v10/x",
       refused + first.url("/v10/x") + " refused: only /v1/* API paths allowed (got /v10/x)"},
      {&first, "ftp://127.0.0.1/v1/x",
       refused + "ftp://127.0.0.1/v1/x refused: not an http or https address"},
      // Every 3xx answer with a location is followed by the client, so each is judged alike.
      {&first, other_host.url("/v1/x"),
       refused + other_host.url("/v1/x") + " refused: another origin than the request's", 308},
      {&first, other_host.url("/v1/x"),
       refused + other_host.url("/v1/x") + " refused: another origin than the request's", 302},
      {&first, other_host.url("/v1/x"),
       refused + other_host.url("/v1/x") + " refused: another origin than the request's", 399},
      {&first, "/v1/auth/landing", "", 308},
  };
  for (const Case& c : cases) {
    // Has to be set before the call, since the handler reads both values while the call runs.
    to = c.location;
    status = c.status;
    auto answer = call_api({{"method", "POST"},
                            {"url", c.server->url("/v1/auth/refresh")},
                            {"headers", pairs({{"Authorization", "Bearer secret"}})},
                            {"body", "{\"refreshToken\":\"r\"}"}});
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok()) << c.location << ": " << answer.error();
      EXPECT_EQ((*answer)["body"], "landed POST {\"refreshToken\":\"r\"}") << c.location;
      // The last recorded request is the one after the redirect, so this proves that the header
      // went along to the landing.
      EXPECT_EQ(c.server->requests().back().values("authorization"),
                std::vector<std::string>{"Bearer secret"});
    } else {
      ASSERT_FALSE(answer.ok()) << c.location;
      EXPECT_EQ(answer.error(), c.error);
    }
  }
  ::unsetenv("TESSARIN_TEST_CA_FILE");
  // Checked on the servers, not just in the error texts: a refused target never got the call's
  // Authorization header or body.
  EXPECT_TRUE(other_host.requests().empty());
  EXPECT_TRUE(other_port.requests().empty());
  // localhost and the https address on the first server's port reached nothing either.
  EXPECT_EQ(first.requests().size(), 6u + 12u);
}

TEST(ApiRequestLimits, TimeAndSizeLimitsEndTheCall) {
  LocalHttpServer server([](const RecordedRequest& request, ReplyStream& out) {
    if (request.target == "/v1/slow-head") {
      // Sends nothing for 1500 ms, so a 400 ms limit runs out before the status line arrives.
      out.pause(std::chrono::milliseconds(1500));
      out.send(http_response(200, {}, "late"));
    } else if (request.target == "/v1/slow-body") {
      // Head and 3 of 10 bytes arrive at once and then the body stalls, so the same limit runs out
      // while the body is read.
      out.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
      out.pause(std::chrono::milliseconds(1500));
      out.send("defghij");
    } else if (request.target == "/v1/head-big") {
      // Declares far more than the limit but sends no body, as fits a HEAD request.
      out.send("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n");
    } else if (request.target == "/v1/chunked") {
      out.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
      // Chunk sizes are hexadecimal: 64 is 100 bytes, so 11 chunks make 1100. No total is
      // declared, and the limit can only be noticed while reading.
      for (int i = 0; i < 11; ++i) out.send("64\r\n" + std::string(100, 'x') + "\r\n");
      out.send("0\r\n\r\n");
    } else {
      // Drops "/v1/", so the path itself names the body size: "/v1/1000" gives 1000 bytes.
      const std::size_t size = std::stoul(request.target.substr(4));
      out.send(http_response(200, {}, std::string(size, 'b')));
    }
  });
  // Starts from the API client's own settings and lowers just the two limits under test.
  ClientSettings settings = api_client_settings();
  settings.total_timeout = std::chrono::milliseconds(400);
  settings.body_limit = 1000;
  // Takes settings by reference, so the longer timeout set further down applies to the later
  // calls. It calls run_api_request directly because the command takes no settings.
  const auto run = [&](const char* path) {
    ApiHttpRequest req{"GET", server.url(path), std::nullopt, std::nullopt};
    return run_api_request(req, settings);
  };
  auto slow_head = run("/v1/slow-head");
  ASSERT_FALSE(slow_head.ok());
  // The two timeouts differ in their prefix: "request failed" before the head has arrived, "read
  // body" after it.
  EXPECT_EQ(slow_head.error().rfind("request failed: ", 0), 0u) << slow_head.error();
  auto slow_body = run("/v1/slow-body");
  ASSERT_FALSE(slow_body.ok());
  EXPECT_EQ(slow_body.error().rfind("read body: ", 0), 0u) << slow_body.error();

  // Gives the size cases enough time, so that they end on size and not on the clock.
  settings.total_timeout = std::chrono::seconds(5);
  auto at_limit = run("/v1/1000");
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  // The limit is inclusive: exactly 1000 bytes pass, 1001 fail.
  EXPECT_EQ((*at_limit)["body"].get<std::string>().size(), 1000u);
  auto over = run("/v1/1001");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "response too large (1001 > 1000 bytes)");
  // A HEAD answer declares the length of a body it does not carry.
  ApiHttpRequest head{"HEAD", server.url("/v1/head-big"), std::nullopt, std::nullopt};
  auto head_answer = run_api_request(head, settings);
  // The declared length must not count against the limit here, or HEAD on any large resource would
  // fail.
  ASSERT_TRUE(head_answer.ok()) << head_answer.error();
  EXPECT_EQ((*head_answer)["body"], "");
  auto chunked = run("/v1/chunked");
  ASSERT_FALSE(chunked.ok());
  // Reports 1001, not the 1100 sent: the count ends one byte past the limit, whatever else would
  // follow.
  EXPECT_EQ(chunked.error(), "response too large (1001 > 1000 bytes)");
}

TEST(ApiRequestTls, TrustsTheTestAuthorityOnlyWhenGiven) {
  testing::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << "openssl could not make the test certificates";
  const testing::TlsFiles files = certificates.server();
  LocalHttpServer server(
      [](const RecordedRequest&, ReplyStream& out) { out.send(http_response(200, {}, "secure")); },
      &files);
  ::unsetenv("TESSARIN_TEST_CA_FILE");
  // Runs first without the authority, to show that the certificate is really verified; otherwise
  // the success below would prove nothing.
  auto untrusted = call_api({{"method", "GET"}, {"url", server.url("/v1/tls")}});
  ASSERT_FALSE(untrusted.ok());
  EXPECT_EQ(untrusted.error().rfind("request failed: ", 0), 0u) << untrusted.error();

  ::setenv("TESSARIN_TEST_CA_FILE", certificates.ca_file().c_str(), 1);
  // The same server now passes, in the same process, so the variable takes effect on a later call
  // and isn't fixed by the first.
  auto trusted = call_api({{"method", "GET"}, {"url", server.url("/v1/tls")}});
  ::unsetenv("TESSARIN_TEST_CA_FILE");
  ASSERT_TRUE(trusted.ok()) << trusted.error();
  EXPECT_EQ((*trusted)["body"], "secure");
}

TEST(ApiRequestArgs, ReadsTheRequestRecord) {
  // The URL is valid and only the method is missing, so the error comes from reading the record
  // and no connection is needed.
  CommandArgs missing{"api_http_request",
                      json::Value::from_json(json::Ordered{{"req", {{"url", "http://x/v1"}}}})};
  auto answer = api_http_request(missing);
  ASSERT_FALSE(answer.ok());
  // Looks for the field's name anywhere in the text, leaving the wording around it open.
  EXPECT_NE(answer.error().find("missing field `method`"), std::string::npos) << answer.error();
}

}  // namespace
}  // namespace tessarin::http
