/*
 * Checks how a link preview is put together. An address on a known video host is first looked up
 * at its oEmbed service, and when that yields neither a usable title nor image, the page itself is
 * fetched and its metadata read. Provider choice and query building are tested without a network.
 * The fixture tests steer made-up and real host names to one local server, whose reply depends on
 * the request target. The answer has five keys, with null for what was not found.
 */
#include "http/link_preview.h"

#include <gtest/gtest.h>

#include "http/oembed.h"
#include "http_commands.h"
#include "support/local_server_test.h"
#include "url/url_parser.h"

namespace tessarin::http {
namespace {

using url::parse_http_url;

using testing::http_response;
using testing::LocalHttpServer;
using testing::RecordedRequest;
using testing::ReplyStream;

TEST(OembedProvider, MatchesTheHostSetsAfterOneWwwLabel) {
  const std::pair<const char*, std::optional<OembedProvider>> cases[] = {
      {"https://www.youtube.com/watch?v=1", OembedProvider::kYouTube},
      {"https://YOUTUBE.com/watch?v=1", OembedProvider::kYouTube},
      {"https://m.youtube.com/watch?v=1", OembedProvider::kYouTube},
      {"https://youtu.be/1", OembedProvider::kYouTube},
      {"https://www.youtube-nocookie.com/embed/1", OembedProvider::kYouTube},
      {"https://www.www.youtube.com/watch?v=1", std::nullopt},
      {"https://music.youtube.com/watch?v=1", std::nullopt},
      {"https://vimeo.com/1", OembedProvider::kVimeo},
      {"https://www.vimeo.com/1", OembedProvider::kVimeo},
      {"https://player.vimeo.com/video/1", OembedProvider::kVimeo},
      {"https://m.vimeo.com/1", std::nullopt},
      {"https://notyoutube.com/", std::nullopt},
  };
  for (const auto& [url, expected] : cases) {
    auto parsed = parse_http_url(url);
    ASSERT_TRUE(parsed.ok()) << url;
    EXPECT_EQ(oembed_provider(*parsed), expected) << url;
  }
}

TEST(OembedProvider, BuildsBothQueryForms) {
  auto url = parse_http_url("https://youtu.be/a b?t=1&x=ü");
  ASSERT_TRUE(url.ok());
  // The address is escaped twice. Parsing turns the space into %20, and placing the result in the
  // query turns its percent sign into %25, which gives %2520. In the same way ü becomes %C3%BC and
  // then %25C3%25BC.
  EXPECT_EQ(oembed_request_url(OembedProvider::kYouTube, *url, std::nullopt),
            "https://www.youtube.com/"
            "oembed?url=https%3A%2F%2Fyoutu.be%2Fa%2520b%3Ft%3D1%26x%3D%25C3%25BC&format=json");
  // A given base replaces scheme and host only; the service's own path stays. The Vimeo form has
  // no format parameter.
  EXPECT_EQ(oembed_request_url(OembedProvider::kVimeo, *url, std::string("http://127.0.0.1:9")),
            "http://127.0.0.1:9/api/"
            "oembed.json?url=https%3A%2F%2Fyoutu.be%2Fa%2520b%3Ft%3D1%26x%3D%25C3%25BC");
}

std::string page_with(std::string_view head) {
  return "<html><head>" + std::string(head) + "</head></html>";
}

// Small pages in their own encodings: the content type sent, the body's bytes, and the title
// and description a browser shows.
struct EncodedPage {
  const char* content_type;
  // A std::string and not a C string, since the UTF-16 page holds zero bytes.
  std::string body;
  const char* title;
  // Null means that the answer's description must be null.
  const char* description;
};
const EncodedPage kEncodedPages[] = {
    {"text/html; charset=ISO-8859-1", "<title>Caf\xE9 cr\xE8me</title>", "Caf\u00e9 cr\u00e8me",
     nullptr},
    {"text/html;charset=\"windows-1252\"", "<title>\x93Quoted\x94 \x80\x81</title>",
     "\u201cQuoted\u201d \u20ac\u0081", nullptr},
    {"text/html; charset=us-ascii", "<title>Caf\xE9</title>", "Caf\u00e9", nullptr},
    {"text/html", "<meta charset=\"latin1\"><title>Caf\xE9</title>", "Caf\u00e9", nullptr},
    {"text/html",
     "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">"
     "<meta name=\"description\" content=\"cr\xE8me &amp; caf\xE9\"><title>x</title>",
     "x", "cr\u00e8me & caf\u00e9"},
    // A content attribute without http-equiv declares nothing.
    {"text/html", "<meta content=\"text/html; charset=iso-8859-1\"><title>Caf\xE9</title>",
     "Caf\ufffd", nullptr},
    // The content type goes before the page's own declaration; a byte order mark before both.
    {"text/html; charset=utf-8", "<meta charset=\"latin1\"><title>Caf\xC3\xA9</title>", "Caf\u00e9",
     nullptr},
    {"text/html; charset=windows-1252", "\xEF\xBB\xBF<title>Caf\xC3\xA9</title>", "Caf\u00e9",
     nullptr},
    {"text/html", "<!-- <meta charset=\"latin1\"> --><title>Caf\xC3\xA9</title>", "Caf\u00e9",
     nullptr},
    {"text/html; charset=no-such-label", "<title>Caf\xE9</title>", "Caf\ufffd", nullptr},
    {"text/html; charset=koi8-r", "<title>\xF0\xD2\xC9\xD7\xC5\xD4</title>",
     "\u041f\u0440\u0438\u0432\u0435\u0442", nullptr},
    {"text/html", "<meta charset=shift_jis><title>\x93\xFA\x96\x7B</title>", "\u65e5\u672c",
     nullptr},
    {"text/html; charset=utf-16le",
     std::string("<\0t\0i\0t\0l\0e\0>\0\xAC\x20<\0/\0t\0i\0t\0l\0e\0>\0", 32), "\u20ac", nullptr},
    // A declared UTF-16 in the page itself means UTF-8.
    {"text/html", "<meta charset=\"utf-16\"><title>Caf\xC3\xA9</title>", "Caf\u00e9", nullptr},
    // References and the title's end tag as a browser reads them.
    {"text/html",
     "<title>IDLE &#8212; Python 3.12</TITLE\n>"
     "<meta name=\"description\" content=\"size_of::&#60;Src&#62;()\">",
     "IDLE \u2014 Python 3.12", "size_of::<Src>()"},
};

// One local server plays both oEmbed services and every page; the video hosts resolve to it.
void routes(const RecordedRequest& request, ReplyStream& out) {
  const std::string& t = request.target;
  if (t.rfind("/encoded/", 0) == 0) {
    // The index is not checked, so callers must stay below the table's size.
    const EncodedPage& page = kEncodedPages[std::stoul(t.substr(9))];
    out.send(http_response(200, {{"Content-Type", page.content_type}}, page.body));
    return;
  }
  const auto video = [&](std::string_view id) {
    // The video address arrives percent-encoded inside the query. The ids hold only letters and
    // hyphens, which escaping leaves alone, so a plain search finds them.
    return t.find(std::string(id)) != std::string::npos;
  };
  if (t.rfind("/oembed?", 0) == 0 || t.rfind("/api/oembed.json?", 0) == 0) {
    // Gives every field something to clean up: a title that is too long, stray spaces in the
    // author, and a thumbnail without a scheme.
    if (video("title-only")) {
      out.send(http_response(200, {{"Content-Type", "application/json"}},
                             R"({"title":")" + std::string(250, 't') +
                                 R"(","author_name":" An  Author ",)"
                                 R"("provider_name":")" +
                                 std::string(100, 'p') +
                                 R"(","thumbnail_url":"//i.example/x.jpg"})"));
    } else if (video("thumb-only")) {
      // The title is a number, so only the thumbnail can be used.
      out.send(http_response(200, {}, R"({"thumbnail_url":"https://i.example/t.jpg","title":5})"));
    } else if (video("caps-thumb")) {
      // The upper-case scheme makes this thumbnail unusable, and no title is there to make up for
      // it.
      out.send(http_response(200, {}, R"({"thumbnail_url":"HTTPS://i.example/t.jpg"})"));
    } else if (video("not-found")) {
      out.send(http_response(404, {}, R"({"title":"ignored"})"));
    } else if (video("not-json")) {
      out.send(http_response(200, {}, "<html>"));
    } else {
      // Valid JSON with neither title nor thumbnail.
      out.send(http_response(200, {}, R"({"version":"1.0"})"));
    }
    return;
  }
  if (t.rfind("/redirect/", 0) == 0) {
    // The countdown ends in yet another redirect, so /redirect/4 costs five redirects and
    // /redirect/5 costs six.
    out.send(testing::redirect_countdown(t, "/redirect/", 302,
                                         http_response(302, {{"Location", "/article/page"}}, "")));
  } else if (t == "/article/page") {
    out.send(http_response(200, {{"Content-Type", "text/html; charset=utf-8"}},
                           page_with(R"(<meta property="og:image" content="/img/a.png">)"
                                     R"(<meta property="og:title" content="Fish &amp; Chips">)")));
  } else if (t == "/status/404") {
    out.send(
        http_response(404, {{"Content-Type", "text/html"}}, page_with("<title>Not found</title>")));
  } else if (t == "/status/404-slow") {
    // Ten bytes are promised and two sent. The pause outlasts the 300 ms limit the test sets, so
    // the body cannot arrive in time.
    out.send("HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\nab");
    out.pause(std::chrono::milliseconds(700));
  } else if (t == "/status/304") {
    out.send(http_response(304, {}, ""));
  } else if (t.rfind("/type/", 0) == 0) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (t == "/type/png") headers = {{"Content-Type", "image/png"}};
    if (t == "/type/plain") headers = {{"Content-Type", "TEXT/PLAIN"}};
    if (t == "/type/xhtml") headers = {{"Content-Type", "application/xhtml+xml"}};
    // Every type gets the same HTML body, PNG included, so a difference in the answers can only
    // come from the header.
    out.send(http_response(200, headers, page_with("<title>\n  Typed \t page\n</title>")));
  } else if (t == "/big") {
    // The metadata lies past the scanned window, and the tail arrives only much later.
    std::string page = "<html>" + std::string(524288 - 6, ' ');
    // "<html>" and the 524282 spaces fill exactly 524288 bytes, so this tag starts at the first
    // byte past the window.
    page += R"(<meta property="og:title" content="too far"><title>too far</title>)";
    // Pads the page to the declared Content-Length.
    page.resize(600000, ' ');
    out.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 600000\r\n\r\n");
    // This part already covers the window. A reader that waited for the remaining 40000 bytes
    // would sit through the pause.
    out.send(std::string_view(page).substr(0, 560000));
    out.pause(std::chrono::milliseconds(1200));
    out.send(std::string_view(page).substr(560000));
  } else {
    // Echoes the target in the description, so a test can tell which page was read. It is inserted
    // unescaped, so a path must not contain quotes.
    out.send(
        http_response(200, {{"Content-Type", "text/html"}},
                      page_with(R"(<meta name="description" content="page of )" + t + R"(">)")));
  }
}

// Holds the client settings that each test passes to run_link_preview and may change first. They
// are built anew in SetUp for every test.
class LinkPreviewTest : public testing::LocalServerTest<routes, true> {
 protected:
  void SetUp() override {
    clients = preview_clients();
    // Both oEmbed services are asked at the local server, which tells them apart by path.
    clients.oembed_base = server.url("");
    const std::string port = std::to_string(server.port());
    for (const char* host :
         {"www.youtube.com", "youtu.be", "vimeo.com", "player.vimeo.com", "site.example"}) {
      // Each entry reads host:port:address and applies to that port only, which is why `on` puts
      // the server's port in its URLs.
      clients.page.resolve.push_back(std::string(host) + ":" + port + ":127.0.0.1");
    }
  }
  std::string on(const char* host, const std::string& path) {
    return "http://" + std::string(host) + ":" + std::to_string(server.port()) + path;
  }
  // For previews that must succeed. An error is recorded as a test failure along with its text,
  // and a null value comes back. Tests that expect an error call run_link_preview themselves.
  nlohmann::ordered_json preview(const std::string& url) {
    auto answer = to_answer(run_link_preview(url, clients));
    EXPECT_TRUE(answer.ok()) << url << ": " << answer.error();
    return answer.ok() ? *answer : nlohmann::ordered_json();
  }
  PreviewClients clients;
};

TEST_F(LinkPreviewTest, OembedTitleAnswersWithoutThePage) {
  const std::string url = on("www.youtube.com", "/watch?v=title-only");
  const auto answer = preview(url);
  EXPECT_EQ(answer["url"], url + "");
  // The 250 letters are cut to 200 characters: 199 letters and an ellipsis, which takes three
  // bytes in UTF-8.
  EXPECT_EQ(answer["title"], std::string(199, 't') + "\xE2\x80\xA6");
  // The author's name serves as the description, with outer spaces removed and inner runs reduced
  // to one.
  EXPECT_EQ(answer["description"], "An Author");
  // "//i.example/x.jpg" has no scheme and is dropped, not completed.
  EXPECT_TRUE(answer["imageUrl"].is_null());
  EXPECT_EQ(answer["siteName"], std::string(100, 'p'));
  std::vector<std::string> keys;
  for (const auto& item : answer.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"url", "title", "description", "imageUrl", "siteName"}));
  const auto requests = server.requests();
  // A single request proves that the page was never fetched.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target.rfind("/oembed?url=http%3A%2F%2Fwww.youtube.com%3A", 0), 0u)
      << requests[0].target;
  EXPECT_EQ(requests[0].values("user-agent"), std::vector<std::string>{"VovezareZadeVavaviv/0.1"});
  EXPECT_EQ(requests[0].values("accept"), std::vector<std::string>{"*/*"});
}

TEST_F(LinkPreviewTest, OembedThumbnailAloneAlsoAnswers) {
  const auto answer = preview(on("vimeo.com", "/thumb-only"));
  // The numeric title counts as absent and is not turned into text.
  EXPECT_TRUE(answer["title"].is_null());
  EXPECT_EQ(answer["imageUrl"], "https://i.example/t.jpg");
  EXPECT_TRUE(answer["siteName"].is_null());
  EXPECT_EQ(server.requests()[0].target.rfind("/api/oembed.json?url=", 0), 0u);
}

TEST_F(LinkPreviewTest, UnusableOembedAnswersFallBackToThePage) {
  for (const char* id : {"/caps-thumb", "/not-found", "/not-json", "/nothing"}) {
    const auto answer = preview(on("player.vimeo.com", id));
    EXPECT_EQ(answer["description"], std::string("page of ") + id) << id;
    EXPECT_EQ(answer["siteName"], "player.vimeo.com");
  }
  // Four addresses with two requests each: the oEmbed lookup and then the page.
  EXPECT_EQ(server.requests().size(), 8u);
}

TEST_F(LinkPreviewTest, PageRequestSendsItsAgentAndAccept) {
  preview(on("site.example", "/plain-page"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The page request has its own agent and Accept values, unlike the oEmbed request checked above.
  EXPECT_EQ(requests[0].values("user-agent"),
            std::vector<std::string>{std::string(kPageUserAgent)});
  EXPECT_EQ(requests[0].values("accept"), std::vector<std::string>{std::string(kPageAccept)});
}

TEST_F(LinkPreviewTest, RedirectedPageUsesTheFinalUrl) {
  const auto answer = preview(on("site.example", "/redirect/4"));
  const std::string final_url = on("site.example", "/article/page");
  EXPECT_EQ(answer["url"], final_url);
  EXPECT_EQ(answer["title"], "Fish & Chips");
  // The page gives "/img/a.png", which is completed with the host and port of the final address.
  EXPECT_EQ(answer["imageUrl"], on("site.example", "/img/a.png"));
  EXPECT_EQ(answer["siteName"], "site.example");
  auto too_many = to_answer(run_link_preview(on("site.example", "/redirect/5"), clients));
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error().rfind("request failed: ", 0), 0u) << too_many.error();
}

TEST_F(LinkPreviewTest, StatusAndContentTypeRules) {
  auto missing = to_answer(run_link_preview(on("site.example", "/status/404"), clients));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "unfurl HTTP 404");
  // The status is judged first, even when its body then fails to arrive in time.
  PreviewClients quick = clients;
  // Shortens the limit on a copy, so the later previews in this test keep the normal one.
  quick.page.total_timeout = std::chrono::milliseconds(300);
  auto slow_missing = to_answer(run_link_preview(on("site.example", "/status/404-slow"), quick));
  ASSERT_FALSE(slow_missing.ok());
  EXPECT_EQ(slow_missing.error(), "unfurl HTTP 404");
  // 304 is not treated as a failure. It gives a preview with only the address and the site name.
  const auto not_modified = preview(on("site.example", "/status/304"));
  EXPECT_EQ(not_modified["siteName"], "site.example");
  EXPECT_TRUE(not_modified["title"].is_null());
  const auto png = preview(on("site.example", "/type/png"));
  // The body did contain a title, so the null shows that an image type keeps the page from being
  // scanned.
  EXPECT_EQ(png.dump(),
            R"({"url":")" + on("site.example", "/type/png") +
                R"(","title":null,"description":null,"imageUrl":null,"siteName":"site.example"})");
  // No type at all, upper-case text/plain and XHTML are all scanned. The line breaks and tab in
  // the title shrink to single spaces.
  for (const char* typed : {"/type/none", "/type/plain", "/type/xhtml"}) {
    EXPECT_EQ(preview(on("site.example", typed))["title"], "Typed page") << typed;
  }
}

TEST_F(LinkPreviewTest, OnlyTheFirst512KiBAreReadAndScanned) {
  // Shorter than the server's 1200 ms pause, so the preview succeeds only if reading stops at the
  // window.
  clients.page.total_timeout = std::chrono::milliseconds(800);
  const auto answer = preview(on("site.example", "/big"));
  EXPECT_TRUE(answer["title"].is_null());
  EXPECT_EQ(answer["siteName"], "site.example");
}

TEST_F(LinkPreviewTest, PagesAreReadInTheirOwnEncoding) {
  // The loop covers the table by index, so a new row is tested without further changes.
  for (std::size_t i = 0; i < std::size(kEncodedPages); ++i) {
    const EncodedPage& page = kEncodedPages[i];
    const auto answer = preview(on("site.example", "/encoded/" + std::to_string(i)));
    EXPECT_EQ(answer["title"], page.title) << i << ": " << page.content_type;
    if (page.description == nullptr) {
      EXPECT_TRUE(answer["description"].is_null()) << i;
    } else {
      EXPECT_EQ(answer["description"], page.description) << i;
    }
  }
}

TEST(LinkPreviewCommand, RefusesBadAddressesAndLocalDestinations) {
  const testing::LoopbackSwitch loopback(false);
  LocalHttpServer server(routes);
  const auto unfurl = [](const std::string& url) {
    return testing::run_http_command("unfurl_url", "url", url);
  };
  // Goes through the command row and not the fixture, so no host mapping or changed limit applies.
  // The first two addresses fail on their form alone, before any connection.
  EXPECT_EQ(unfurl("javascript:alert(1)").error(), "scheme not allowed: javascript");
  EXPECT_EQ(unfurl("example.com/page").error(), "invalid url: relative URL without a base");
  EXPECT_EQ(unfurl(server.url("/page")).error(), "request failed: destination address not allowed");
  // The refusal must come before anything is sent, and the error text alone would not show that.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tessarin::http
