// A URL record of the WHATWG URL Standard after parsing, with its serialisation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/url_host.h"

namespace tessarin::http {

class ParsedUrl {
 public:
  // The normalised text: what is sent and reported.
  const std::string& serialization() const { return href_; }
  const std::string& scheme() const { return scheme_; }
  // The serialised host ("" for the empty host, "[...]" for IPv6); nullopt when there is none.
  std::optional<std::string_view> host() const {
    if (!host_) return std::nullopt;
    return std::string_view(host_->text);
  }
  HostKind host_kind() const { return host_ ? host_->kind : HostKind::kEmpty; }
  // The serialised path without query and fragment.
  std::string_view path() const {
    return opaque_path_ ? std::string_view(*opaque_path_) : std::string_view(path_);
  }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::optional<unsigned> port() const { return port_; }
  // The port, or the scheme's default port when none is written.
  std::optional<unsigned> port_or_default() const;
  bool is_special() const { return special_; }
  bool has_opaque_path() const { return opaque_path_.has_value(); }

 private:
  friend class UrlParser;
  void serialize();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<UrlHost> host_;
  std::optional<unsigned> port_;
  // Each segment preceded by "/": segments never hold a "/" of their own.
  std::string path_;
  std::size_t segments_ = 0;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  bool special_ = false;
  std::string href_;
};

// The default port of a special scheme, nullopt for others and for "file".
std::optional<unsigned> default_port(std::string_view scheme);

}  // namespace tessarin::http
