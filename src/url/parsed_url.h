// A URL record of the WHATWG URL Standard after parsing, with its serialisation. The path,
// query and fragment live inside the serialisation itself (a parse writes them there
// directly); the other components are kept apart.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "url/url_host.h"

namespace tessarin::url {

class ParsedUrl {
 public:
  // The normalised text: what is sent and reported.
  const std::string& serialization() const { return href_; }
  std::string_view scheme() const { return scheme_; }
  // The serialised host ("" for the empty host, "[...]" for IPv6); nullopt when there is none.
  std::optional<std::string_view> host() const {
    if (!host_) return std::nullopt;
    return std::string_view(host_->text);
  }
  HostKind host_kind() const { return host_ ? host_->kind : HostKind::kEmpty; }
  // The serialised path without query and fragment.
  std::string_view path() const { return view(path_begin_, path_end()); }
  std::optional<std::string_view> query() const {
    if (query_begin_ == kNone) return std::nullopt;
    return view(query_begin_, fragment_begin_ == kNone ? href_.size() : fragment_begin_ - 1);
  }
  std::optional<std::string_view> fragment() const {
    if (fragment_begin_ == kNone) return std::nullopt;
    return view(fragment_begin_, href_.size());
  }
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }
  std::optional<unsigned> port() const { return port_; }
  // The port, or the scheme's default port when none is written.
  std::optional<unsigned> port_or_default() const;
  bool is_special() const { return special_; }
  bool has_opaque_path() const { return opaque_path_; }

 private:
  friend class UrlParser;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::string_view view(std::size_t begin, std::size_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  std::size_t path_end() const {
    if (query_begin_ != kNone) return query_begin_ - 1;
    if (fragment_begin_ != kNone) return fragment_begin_ - 1;
    return href_.size();
  }

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<UrlHost> host_;
  std::optional<unsigned> port_;
  bool special_ = false;
  bool opaque_path_ = false;
  std::size_t segments_ = 0;  // path segments, each preceded by "/" in the serialisation
  std::string href_;
  std::size_t path_begin_ = 0;
  std::size_t query_begin_ = kNone;     // just after the "?"
  std::size_t fragment_begin_ = kNone;  // just after the "#"
};

// The default port of a special scheme, nullopt for others and for "file".
std::optional<unsigned> default_port(std::string_view scheme);

}  // namespace tessarin::url
