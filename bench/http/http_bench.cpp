// Benchmarks of the HTTP subsystem's text work (Node and this folder's npm packages needed):
// - URL parsing on the shared URL corpus, against Node's built-in URL on the same inputs in the
//   same run (the ratio printed is Node's time per URL over ours: above 1 means faster);
// - the page metadata scan of a 512 KiB page, against one lower-casing pass over the same
//   page (the ratio printed is how many such passes the whole scan costs);
// - the page work of a link preview (charset sniffing, decoding and the metadata scan) on
//   512 KiB pages built to be slow to scan, each against the same work on the ordinary page,
//   the two timed in turns (goal: at most 2x).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "http/page_charset.h"
#include "http/page_metadata.h"
#include "support/rounds.h"
#include "url/url_parser.h"

namespace {

std::vector<std::string> g_urls;
std::string g_page;

std::string from_hex(const std::string& hex) {
  std::string out;
  auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1]));
  return out;
}

// A 512 KiB page of ordinary markup with its metadata spread over it, the image last.
std::string make_page() {
  std::string page = "<!doctype html><html><head><title>  Benchmark &amp; page </title>\n";
  page += R"(<meta name="description" content="A page for the metadata scan">)";
  page += R"(<meta property="og:site_name" content="Bench &nbsp; Site">)";
  const std::string filler =
      R"(<div class="row"><a href="/x" title="link">Some <b>text</b> &amp; more</a><meta charset="utf-8"></div>)"
      "\n";
  while (page.size() < 524288 - 200) page += filler;
  page +=
      R"(<meta property='og:title' content='Late title'><meta name="twitter:image" content="/img/late.png">)";
  page.resize(524288, ' ');
  return page;
}

// 512 KiB of `unit` repeated between `head` and `tail`.
std::string repeated_page(std::string head, const std::string& unit, const std::string& tail) {
  std::string page = std::move(head);
  while (page.size() + unit.size() + tail.size() <= 524288) page += unit;
  page += tail;
  page.resize(524288, ' ');
  return page;
}

// One meta tag of ever new attribute names.
std::string many_names_page() {
  std::string page = "<meta ";
  for (int i = 0; page.size() < 524288 - 20; ++i) page += "n" + std::to_string(i) + "=\"\" ";
  page += ">";
  page.resize(524288, ' ');
  return page;
}

// Every wanted attribute, double-quoted, single-quoted or both, repeated with no tag around it.
std::string all_sources_page(bool double_quoted, bool single_quoted) {
  static constexpr std::pair<const char*, const char*> kSources[] = {
      {"property", "og:title"},       {"name", "og:title"},        {"name", "twitter:title"},
      {"property", "og:description"}, {"name", "description"},     {"name", "twitter:description"},
      {"property", "og:image"},       {"name", "og:image"},        {"name", "twitter:image"},
      {"name", "twitter:image:src"},  {"property", "og:site_name"}};
  std::string unit;
  for (const auto& [name, value] : kSources) {
    if (double_quoted) unit += std::string(name) + "=\"" + value + "\" ";
    if (single_quoted) unit += std::string(name) + "='" + value + "' ";
  }
  return repeated_page("", unit, "");
}

// Pages that make a scan looking around each attribute match slow: matches with no tag around
// them, single quotes only, tags that never close or close at the very end, many matches or
// names in one tag, and long attribute values; pages dense in the bytes that the searches look
// for; pages declaring encodings in every tag; and values of references that stand for white
// space, which must all be read since a character may come at the very end.
std::vector<std::pair<const char*, std::string>> worst_pages() {
  const std::string og_title = R"(<meta property="og:title" content=")";
  return {
      {"repeated attribute, no tag around it", repeated_page("", R"(property="og:title" )", "")},
      {"repeated single-quoted attribute", repeated_page("", "property='og:title' ", "")},
      {"meta tags never closed", repeated_page("", R"(<meta property="og:title" )", "")},
      {"meta tags closed once at the end, no content",
       repeated_page("", R"(<meta property="og:title" )", ">")},
      {"one tag of blank contents",
       repeated_page("<meta ", R"(name="description" content=" " )", ">")},
      {"matches inside a long attribute value",
       repeated_page(R"(<meta name="x" content=')", R"(property="og:title" name="og:title" )",
                     "'>")},
      {"long attribute values with references",
       repeated_page(og_title, "&amp; x &#233; ", R"(">)")},
      {"long title element", repeated_page("<title>", "&lt;b&gt; word ", "</title>")},
      {"long value of references to white space", repeated_page(og_title, "&nbsp; &Tab;", R"(">)")},
      {"many attribute names in one meta tag", many_names_page()},
      {"all eleven attributes repeated, no tag", all_sources_page(true, false)},
      {"all eleven attributes in both quotes, no tag", all_sources_page(true, true)},
      {"attribute places failing late (name=\"t)", repeated_page("", "name=\"t", "")},
      {"equals signs before quotes", repeated_page("", "e=\"", "")},
      {"a tag of one letter repeated", repeated_page(R"(<meta property="og:title" )", "c", ">")},
      {"tag starts only", repeated_page("", "<", "")},
      {"tag starts after a title start", repeated_page("<title>", "<", "")},
      {"empty comments", repeated_page("", "<!---->", "")},
      {"one comment of dashes", repeated_page("<!--", "-", "")},
      {"meta tags of an unknown charset", repeated_page("", "<meta charset=x>", "")},
      {"meta contents naming a charset, no pragma",
       repeated_page("", "<meta content=charset=utf-8>", "")},
      {"a meta content of one letter repeated", repeated_page(R"(<meta content=")", "c", "\">")},
      {"a value of &Tab; only", repeated_page(og_title, "&Tab;", R"(">)")},
      {"a value of &nbsp without semicolons", repeated_page(og_title, "&nbsp", R"(">)")},
      {"a value of &#9 without semicolons", repeated_page(og_title, "&#9", R"(">)")},
      {"a value of &ThickSpace; (two code points)",
       repeated_page(og_title, "&ThickSpace;", R"(">)")},
      {"a value of ideographic spaces", repeated_page(og_title, "\xE3\x80\x80", R"(">)")},
      {"a title element of references to white space",
       repeated_page("<title>", "&nbsp; &Tab;", "</title>")},
  };
}

// The page work of a preview after the download.
std::size_t preview_page_work(const std::string& page, const tessarin::url::ParsedUrl& base) {
  const auto encoding = tessarin::http::sniff_page_encoding(page, "text/html");
  const std::string text = tessarin::http::decode_page_bytes(page, encoding);
  const auto meta = tessarin::http::read_page_metadata(text, base);
  return meta.title ? meta.title->size() : 0;
}

void BM_ParseUrls(benchmark::State& state) {
  std::size_t sink = 0;
  for (auto _ : state) {
    for (const std::string& input : g_urls) {
      auto url = tessarin::url::parse_url(input);
      sink += url.ok() ? url->serialization().size() : 0;
    }
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_urls.size()));
}

void BM_MetadataScan512KiB(benchmark::State& state) {
  const auto base = tessarin::url::parse_url("https://bench.example/articles/1");
  for (auto _ : state) {
    auto meta = tessarin::http::read_page_metadata(g_page, *base);
    benchmark::DoNotOptimize(meta);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_page.size()));
}

void BM_LowercasePass512KiB(benchmark::State& state) {
  for (auto _ : state) {
    std::string lower(g_page);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    benchmark::DoNotOptimize(lower.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_page.size()));
}

// The best of five timed runs of `rounds` calls, per item.
template <typename F>
double ns_per(int rounds, std::size_t items, F&& body) {
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) body();
    const auto ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ns / (static_cast<double>(rounds) * static_cast<double>(items)));
  }
  return best;
}

BENCHMARK(BM_ParseUrls);
BENCHMARK(BM_MetadataScan512KiB);
BENCHMARK(BM_LowercasePass512KiB);

// Node's time per URL on the whole corpus and on its plain part (it writes the corpus to
// `corpus_file` first).
bool time_node(const char* corpus_file, int rounds, double& all_ns, double& plain_ns) {
  // The Node side lives beside the corpus module it shares with the URL oracle test.
  const std::string command = std::string("cd '") + TESSARIN_NODE_DIR +
                              "' && node --import tsx node_url_timing.ts '" + corpus_file + "' " +
                              std::to_string(rounds);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  const bool read = std::fscanf(pipe, "%lf %lf", &all_ns, &plain_ns) == 2;
  return ::pclose(pipe) == 0 && read;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kRounds = 20;
  char corpus_file[] = "/tmp/tessarin-url-bench.XXXXXX";
  const int fd = ::mkstemp(corpus_file);
  if (fd < 0) return 1;
  ::close(fd);
  double node_ns = 0, node_plain_ns = 0;
  if (!time_node(corpus_file, kRounds, node_ns, node_plain_ns)) {
    std::fprintf(stderr, "the Node reference did not run\n");
    std::remove(corpus_file);
    return 1;
  }
  std::ifstream in(corpus_file);
  for (std::string line; std::getline(in, line);) g_urls.push_back(from_hex(line));
  g_page = make_page();

  std::size_t sink = 0;
  const auto time_ours = [&](const std::vector<std::string>& urls) {
    return ns_per(kRounds, urls.size(), [&] {
      for (const std::string& input : urls) {
        // A few inputs Node accepts are refused by the standard (and us): Node's defects.
        auto url = tessarin::url::parse_url(input);
        sink += url.ok() ? url->serialization().size() : 1;
      }
    });
  };
  // The same split as the Node side: inputs without international names (no byte outside
  // ASCII, no "xn--") are also timed alone.
  std::vector<std::string> plain;
  for (const std::string& url : g_urls) {
    bool international = false;
    for (std::size_t i = 0; i < url.size(); ++i) {
      const auto c = static_cast<unsigned char>(url[i]);
      international = international || c >= 0x80 ||
                      (i + 4 <= url.size() && (c | 0x20) == 'x' && (url[i + 1] | 0x20) == 'n' &&
                       url[i + 2] == '-' && url[i + 3] == '-');
    }
    if (!international) plain.push_back(url);
  }
  // Node and ours take turns, twice, and each keeps its best: a machine that is busy for a
  // while then disturbs both sides alike.
  double ours_ns = time_ours(g_urls);
  double ours_plain_ns = time_ours(plain);
  double again_ns = 0, again_plain_ns = 0;
  if (time_node(corpus_file, kRounds, again_ns, again_plain_ns)) {
    node_ns = std::min(node_ns, again_ns);
    node_plain_ns = std::min(node_plain_ns, again_plain_ns);
  }
  std::remove(corpus_file);
  ours_ns = std::min(ours_ns, time_ours(g_urls));
  ours_plain_ns = std::min(ours_plain_ns, time_ours(plain));

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  const auto base = tessarin::url::parse_url("https://bench.example/articles/1");
  const double scan_ns = ns_per(
      50, 1, [&] { sink += tessarin::http::read_page_metadata(g_page, *base).title->size(); });
  const double pass_ns = ns_per(50, 1, [&] {
    std::string lower(g_page);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    sink += static_cast<unsigned char>(lower[lower.size() / 2]);
  });
  std::printf(
      "URL parsing: %zu URLs, ours %.1f ns/URL, Node %.1f ns/URL, ratio Node/ours %.2f "
      "(ours/Node %.2f)\n",
      g_urls.size(), ours_ns, node_ns, node_ns / ours_ns, ours_ns / node_ns);
  std::printf(
      "URL parsing without international names: %zu URLs, ours %.1f ns/URL, Node %.1f ns/URL, "
      "ratio %.2f\n",
      plain.size(), ours_plain_ns, node_plain_ns, node_plain_ns / ours_plain_ns);
  std::printf(
      "Metadata scan of 512 KiB: %.1f us, one lower-casing pass %.1f us, ratio %.2f passes\n",
      scan_ns / 1000, pass_ns / 1000, scan_ns / pass_ns);

  // Each crafted page and the ordinary one take turns, 15 rounds of 3 calls each.
  for (const auto& [name, page] : worst_pages()) {
    std::vector<double> crafted, ordinary;
    for (int round = 0; round < 15; ++round) {
      crafted.push_back(tessarin::bench::time_ns([&] {
        for (int i = 0; i < 3; ++i) sink += preview_page_work(page, *base);
      }));
      ordinary.push_back(tessarin::bench::time_ns([&] {
        for (int i = 0; i < 3; ++i) sink += preview_page_work(g_page, *base);
      }));
    }
    const std::string what = std::string("Preview page work, ") + name + " / ordinary page";
    tessarin::bench::print_ratio(what.c_str(), crafted, ordinary, "goal: at most 2x");
  }
  benchmark::DoNotOptimize(sink);
  benchmark::Shutdown();
  return 0;
}
