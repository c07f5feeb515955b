// Reads one case per line, "<input hex>\t<base hex>" (the base may be empty), parses the input
// (against the base when one is given) and prints "OK\t<serialisation>" or "ERR\t<description>".
// The URL oracle test and the URL benchmark drive it.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "url/url_parser.h"

namespace {

std::string from_hex(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1]));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // With --time N: parse every input N times and print the nanoseconds per parse instead.
  int rounds = 0;
  if (argc == 3 && std::string(argv[1]) == "--time") rounds = std::stoi(argv[2]);
  std::vector<std::pair<std::string, std::string>> cases;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t tab = line.find('\t');
    cases.emplace_back(from_hex(line.substr(0, tab)),
                       tab == std::string::npos ? std::string() : from_hex(line.substr(tab + 1)));
  }
  if (rounds > 0) {
    std::size_t sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
      for (const auto& c : cases) {
        auto parsed = tessarin::url::parse_url(c.first);
        sink += parsed.ok() ? parsed->serialization().size() : 1;
      }
    }
    const auto ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.2f %zu\n",
                ns / (static_cast<double>(rounds) * static_cast<double>(cases.size())), sink);
    return 0;
  }
  std::string out;
  for (const auto& [input, base_text] : cases) {
    std::optional<tessarin::url::ParsedUrl> base;
    if (!base_text.empty()) {
      auto parsed_base = tessarin::url::parse_url(base_text);
      if (!parsed_base.ok()) {
        out += "ERR\tbase: " + parsed_base.error() + "\n";
        continue;
      }
      base = std::move(parsed_base).value();
    }
    auto parsed = tessarin::url::parse_url(input, base ? &*base : nullptr);
    out += parsed.ok() ? "OK\t" + parsed->serialization() : "ERR\t" + parsed.error();
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
