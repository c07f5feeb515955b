/*
 * Turns URL text into a ParsedUrl with a state machine modelled on the WHATWG URL rules. parse_url
 * checks the size, trims and cleans the text, then hands it to a UrlParser, whose run method walks
 * the bytes once and fills the record field by field as the state changes. A base URL, if given,
 * is only read, and supplies the parts that a relative reference leaves out. Once the walk
 * succeeds, serialize joins the fields into href_, so it has to run last. parse_http_url is the
 * stricter entry, which takes no base and admits two schemes only.
 */
#include "http/url_parser.h"

#include <cstdint>
#include <limits>

#include "http/percent_encoding.h"
#include "http/utf8_text.h"

namespace tessarin::http {
namespace {

constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";
constexpr std::string_view kRelativeWithOpaqueBase = "relative URL with a cannot-be-a-base base";
constexpr std::string_view kInvalidPort = "invalid port number";
constexpr std::string_view kOverflow = "URLs more than 4 GB are not supported";

// Each state looks at one byte or takes a run of them. A state that meets a byte belonging to its
// successor steps the position back, so that the next state reads the same byte again.
enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Takes an int so that the end marker -1 can be passed in; it falls outside both ranges and gives
// false.
bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
char lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

// The comparison is case-sensitive, so the scheme must be lower-cased first, as the scheme states
// do while collecting it.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Accepts "C|" as well as "C:"; the path state rewrites the first form to the second when it
// stores the segment.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// The letter pair must be the whole text or be followed by a delimiter: "C:/x" and "C|" match,
// "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Only a is lower-cased, so b must already be in lower case.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// An encoded dot counts as a dot, so "%2E" cannot slip into the path as an ordinary segment.
bool is_single_dot(std::string_view s) {
  return s == "." || ascii_iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

// Removes leading and trailing C0 controls and spaces, and every tab and newline.
std::string_view trim_controls(std::string_view in) {
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  // Only the two ends have been trimmed at this point; tabs and newlines inside the text are
  // dropped by parse_url.
  return in;
}

// Lets parse_url work directly on the caller's text when there is nothing to remove.
bool has_tab_or_newline(std::string_view in) {
  for (char c : in) {
    if (c == '\t' || c == '\n' || c == '\r') return true;
  }
  return false;
}

}  // namespace

// Gives nullopt for "file" and for schemes outside this list. The port state uses it to leave a
// default port out of the record.
std::optional<unsigned> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<unsigned> ParsedUrl::port_or_default() const {
  if (port_) return port_;
  return default_port(scheme_);
}

// Rebuilds href_ from the fields. The extra 16 bytes cover the separators and the port digits,
// which come to 13 at most: nine separator characters with a host, less one when counted without a
// port colon, plus five digits.
void ParsedUrl::serialize() {
  href_.clear();
  href_.reserve(scheme_.size() + username_.size() + password_.size() +
                (host_ ? host_->text.size() : 0) + path_.size() +
                (opaque_path_ ? opaque_path_->size() : 0) + (query_ ? query_->size() : 0) +
                (fragment_ ? fragment_->size() : 0) + 16);
  href_ += scheme_;
  href_ += ':';
  if (host_) {
    href_ += "//";
    // A password without a username is still written, as ":pw@", while a username alone gets no
    // colon.
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) {
        href_ += ':';
        href_ += password_;
      }
      href_ += '@';
    }
    href_ += host_->text;
    if (port_) {
      href_ += ':';
      href_ += std::to_string(*port_);
    }
  }
  if (opaque_path_) {
    href_ += *opaque_path_;
  } else {
    // Without a host, a path that begins with an empty segment, such as "//x", would be read back
    // as host "x". The "/." in front keeps it a path: "foo:/.//x".
    if (!host_ && segments_ > 1 && path_.size() >= 2 && path_[1] == '/') href_ += "/.";
    href_ += path_;
  }
  if (query_) {
    href_ += '?';
    href_ += *query_;
  }
  if (fragment_) {
    href_ += '#';
    href_ += *fragment_;
  }
}

// Good for one run only, since run moves the result out. It holds a view of the input and a
// pointer to the base, so both must outlive it.
class UrlParser {
 public:
  UrlParser(std::string_view input, const ParsedUrl* base)
      : in_(input), base_(base), result_(ParsedUrl{}), url_(result_.value()) {}

  // The record is parsed in place inside the result, so a success moves nothing.
  Result<ParsedUrl> run() {
    // The loop makes one extra round at p == size with c set to kEof, which lets the current state
    // finish its part. The position is signed because stepping back from the first byte makes it
    // -1.
    State state = State::kSchemeStart;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(in_.size());
    for (std::ptrdiff_t p = 0; p <= size; ++p) {
      // The byte is widened as unsigned, so 0xFF becomes 255 and cannot be mistaken for kEof.
      const int c = p < size ? static_cast<unsigned char>(in_[static_cast<std::size_t>(p)]) : kEof;
      const auto remaining_starts = [&](char ch) {
        return p + 1 < size && in_[static_cast<std::size_t>(p + 1)] == ch;
      };
      const auto rest = [&] { return in_.substr(static_cast<std::size_t>(p)); };
      switch (state) {
        case State::kSchemeStart:
          if (is_alpha(c)) {
            buffer += lower(c);
            state = State::kScheme;
          } else {
            state = State::kNoScheme;
            --p;
          }
          break;
        case State::kScheme:
          if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer += lower(c);
          } else if (c == ':') {
            url_.scheme_ = std::move(buffer);
            // A moved-from string has an unspecified value, and later states expect an empty
            // buffer.
            buffer.clear();
            url_.special_ = is_special_scheme(url_.scheme_);
            if (url_.scheme_ == "file") {
              state = State::kFile;
            } else if (url_.special_ && base_ != nullptr && base_->scheme_ == url_.scheme_) {
              // With a base of the same special scheme, "http:x" is a relative reference; with
              // another scheme or no base, "x" is read as the authority.
              state = State::kSpecialRelativeOrAuthority;
            } else if (url_.special_) {
              state = State::kSpecialAuthoritySlashes;
            } else if (remaining_starts('/')) {
              state = State::kPathOrAuthority;
              ++p;
            } else {
              // Creating the value, even an empty one, marks the URL as having an opaque path, as
              // in "mailto:x".
              url_.opaque_path_.emplace();
              state = State::kOpaquePath;
            }
          } else {
            buffer.clear();
            state = State::kNoScheme;
            // No colon ended the scheme, so the text is read again from the start as a relative
            // reference. The loop's increment brings p to 0.
            p = -1;
          }
          break;
        case State::kNoScheme:
          if (base_ == nullptr) return fail(std::string(kRelativeWithoutBase));
          // A base with an opaque path has no segments to resolve against, so only a fragment
          // reference is accepted.
          if (base_->opaque_path_ && c != '#') return fail(std::string(kRelativeWithOpaqueBase));
          if (base_->opaque_path_ && c == '#') {
            url_.scheme_ = base_->scheme_;
            url_.special_ = base_->special_;
            url_.opaque_path_ = base_->opaque_path_;
            url_.query_ = base_->query_;
            url_.fragment_.emplace();
            state = State::kFragment;
          } else if (base_->scheme_ != "file") {
            state = State::kRelative;
            --p;
          } else {
            state = State::kFile;
            --p;
          }
          break;
        case State::kSpecialRelativeOrAuthority:
          if (c == '/' && remaining_starts('/')) {
            state = State::kSpecialAuthorityIgnoreSlashes;
            ++p;
          } else {
            state = State::kRelative;
            --p;
          }
          break;
        case State::kPathOrAuthority:
          if (c == '/') {
            state = State::kAuthority;
          } else {
            state = State::kPath;
            --p;
          }
          break;
        case State::kRelative:
          url_.scheme_ = base_->scheme_;
          url_.special_ = base_->special_;
          if (c == '/' || (url_.special_ && c == '\\')) {
            state = State::kRelativeSlash;
          } else {
            // Starts from the base's parts and then drops what the reference replaces. An empty
            // reference keeps the base's query, but the fragment is not carried over.
            copy_authority_from_base();
            copy_path_from_base();
            url_.query_ = base_->query_;
            if (c == '?') {
              url_.query_.emplace();
              state = State::kQuery;
            } else if (c == '#') {
              url_.fragment_.emplace();
              state = State::kFragment;
            } else if (c != kEof) {
              url_.query_.reset();
              // The last segment of the base gives way to the reference: "c" against "/a/b" yields
              // "/a/c".
              shorten_path();
              state = State::kPath;
              --p;
            }
          }
          break;
        case State::kRelativeSlash:
          if (url_.special_ && (c == '/' || c == '\\')) {
            state = State::kSpecialAuthorityIgnoreSlashes;
          } else if (c == '/') {
            state = State::kAuthority;
          } else {
            // A single leading slash keeps the base's authority but none of its path.
            copy_authority_from_base();
            state = State::kPath;
            --p;
          }
          break;
        case State::kSpecialAuthoritySlashes:
          if (c == '/' && remaining_starts('/')) {
            state = State::kSpecialAuthorityIgnoreSlashes;
            ++p;
          } else {
            state = State::kSpecialAuthorityIgnoreSlashes;
            --p;
          }
          break;
        case State::kSpecialAuthorityIgnoreSlashes:
          if (c != '/' && c != '\\') {
            state = State::kAuthority;
            --p;
          }
          break;
        case State::kAuthority:
          if (c == '@') {
            // An earlier "@" turned out to be part of the credentials. For "a@b@h" the second "@"
            // makes the buffer "%40b", which is appended to the username.
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char ch : buffer) {
              // Only the first colon separates username from password; later ones are password
              // text, even after another "@".
              if (ch == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              append_encoded(password_token_seen ? url_.password_ : url_.username_,
                             static_cast<unsigned char>(ch), EncodeSet::kUserinfo);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                     (url_.special_ && c == '\\')) {
            if (at_sign_seen && buffer.empty()) return fail(std::string(kEmptyHost));
            p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::kHost;
          } else {
            // Takes the run up to the next delimiter in one step and leaves p on its last byte.
            // The buffer then holds exactly the bytes passed, which the step back to the host
            // depends on.
            std::size_t end = static_cast<std::size_t>(p) + 1;
            while (end < in_.size()) {
              const char d = in_[end];
              if (d == '@' || d == '/' || d == '?' || d == '#' || (url_.special_ && d == '\\'))
                break;
              ++end;
            }
            buffer.append(in_.data() + p, end - static_cast<std::size_t>(p));
            p = static_cast<std::ptrdiff_t>(end) - 1;
          }
          break;
        case State::kHost:
          // Colons inside brackets belong to an IPv6 address, so in "[::1]:80" only the last one
          // starts the port.
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return fail(std::string(kEmptyHost));
            TRY_ASSIGN(url_.host_, parse_host(buffer, !url_.special_));
            buffer.clear();
            state = State::kPort;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                     (url_.special_ && c == '\\')) {
            --p;
            if (url_.special_ && buffer.empty()) return fail(std::string(kEmptyHost));
            TRY_ASSIGN(url_.host_, parse_host(buffer, !url_.special_));
            buffer.clear();
            state = State::kPathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            // The run also stops at colons and brackets, because those bytes must pass through the
            // checks above to keep inside_brackets right.
            std::size_t end = static_cast<std::size_t>(p) + 1;
            while (end < in_.size()) {
              const char d = in_[end];
              if (d == ':' || d == '/' || d == '?' || d == '#' || d == '[' || d == ']' ||
                  (url_.special_ && d == '\\')) {
                break;
              }
              ++end;
            }
            buffer.append(in_.data() + p, end - static_cast<std::size_t>(p));
            p = static_cast<std::ptrdiff_t>(end) - 1;
          }
          break;
        case State::kPort:
          if (is_digit(c)) {
            buffer += static_cast<char>(c);
          } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                     (url_.special_ && c == '\\')) {
            if (!buffer.empty()) {
              std::uint32_t port = 0;
              for (char d : buffer) {
                port = port * 10 + static_cast<std::uint32_t>(d - '0');
                // Checking after each digit keeps the sum small: it never exceeds 655359, so a
                // long digit string cannot overflow. Leading zeros are harmless, and "0080" reads
                // as 80.
                if (port > 65535) return fail(std::string(kInvalidPort));
              }
              if (default_port(url_.scheme_) == port) {
                url_.port_.reset();
              } else {
                url_.port_ = port;
              }
              buffer.clear();
            }
            state = State::kPathStart;
            --p;
          } else {
            return fail(std::string(kInvalidPort));
          }
          break;
        case State::kFile:
          url_.scheme_ = "file";
          url_.special_ = true;
          url_.host_ = UrlHost{HostKind::kEmpty, {}};
          if (c == '/' || c == '\\') {
            state = State::kFileSlash;
          } else if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            copy_path_from_base();
            url_.query_ = base_->query_;
            if (c == '?') {
              url_.query_.emplace();
              state = State::kQuery;
            } else if (c == '#') {
              url_.fragment_.emplace();
              state = State::kFragment;
            } else if (c != kEof) {
              url_.query_.reset();
              // A reference that begins with its own drive letter replaces the base's whole path,
              // whereas another one replaces only the last segment.
              if (!starts_with_windows_drive_letter(rest())) {
                shorten_path();
              } else {
                url_.path_.clear();
                url_.segments_ = 0;
              }
              state = State::kPath;
              --p;
            }
          } else {
            state = State::kPath;
            --p;
          }
          break;
        case State::kFileSlash:
          if (c == '/' || c == '\\') {
            state = State::kFileHost;
          } else {
            if (base_ != nullptr && base_->scheme_ == "file") {
              url_.host_ = base_->host_;
              if (!starts_with_windows_drive_letter(rest()) && base_->segments_ > 0 &&
                  is_normalized_windows_drive_letter(first_segment(*base_))) {
                push_segment(first_segment(*base_));
              }
            }
            state = State::kPath;
            --p;
          }
          break;
        case State::kFileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p;
            if (is_windows_drive_letter(buffer)) {
              state = State::kPath;  // the buffer is kept and becomes the first segment
            } else if (buffer.empty()) {
              url_.host_ = UrlHost{HostKind::kEmpty, {}};
              state = State::kPathStart;
            } else {
              TRY_ASSIGN(UrlHost host, parse_host(buffer, false));
              if (host.text == "localhost") host = UrlHost{HostKind::kEmpty, {}};
              url_.host_ = std::move(host);
              buffer.clear();
              state = State::kPathStart;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;
        case State::kPathStart:
          if (url_.special_) {
            state = State::kPath;
            if (c != '/' && c != '\\') --p;
          } else if (c == '?') {
            url_.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            state = State::kPath;
            if (c != '/') --p;
          }
          break;
        case State::kPath:
          if (c == kEof || c == '/' || (url_.special_ && c == '\\') || c == '?' || c == '#') {
            const bool slash = c == '/' || (url_.special_ && c == '\\');
            // Dots are resolved as each segment ends. If no slash follows, an empty segment keeps
            // the trailing slash, so "/a/b/.." becomes "/a/". With a slash, the next segment
            // supplies it.
            if (is_double_dot(buffer)) {
              shorten_path();
              if (!slash) push_segment({});
            } else if (is_single_dot(buffer)) {
              if (!slash) push_segment({});
            } else {
              // Only the first segment of a file URL can be a drive, and the colon form is what
              // shorten_path later recognises.
              if (url_.scheme_ == "file" && url_.segments_ == 0 &&
                  is_windows_drive_letter(buffer)) {
                buffer[1] = ':';
              }
              push_segment(buffer);
            }
            buffer.clear();
            if (c == '?') {
              url_.query_.emplace();
              state = State::kQuery;
            } else if (c == '#') {
              url_.fragment_.emplace();
              state = State::kFragment;
            }
          } else {
            // The rest of the segment at once.
            std::size_t end = static_cast<std::size_t>(p);
            while (end < in_.size() && in_[end] != '/' && in_[end] != '?' && in_[end] != '#' &&
                   !(url_.special_ && in_[end] == '\\')) {
              ++end;
            }
            append_encoded(
                buffer, in_.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)),
                EncodeSet::kPath);
            // Leaves p on the last byte of the run, so the next round sees the delimiter or the
            // end.
            p = static_cast<std::ptrdiff_t>(end) - 1;
          }
          break;
        case State::kOpaquePath:
          if (c == '?') {
            url_.query_.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            append_encoded(*url_.opaque_path_, static_cast<unsigned char>(c),
                           EncodeSet::kC0Control);
          }
          break;
        case State::kQuery: {
          // The whole query at once, up to the fragment.
          const std::size_t start = static_cast<std::size_t>(p);
          // The search may start at the end of the input, as after "x?"; the query then stays
          // present but empty.
          std::size_t end = in_.find('#', start);
          if (end == std::string_view::npos) end = in_.size();
          url_.query_->reserve(url_.query_->size() + end - start + 8);
          append_encoded(*url_.query_, in_.substr(start, end - start),
                         url_.special_ ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
          if (end < in_.size()) {
            url_.fragment_.emplace();
            state = State::kFragment;
          }
          // When a "#" was found, p rests on it and the loop steps past it; otherwise p equals
          // size and the loop ends.
          p = static_cast<std::ptrdiff_t>(end);
          break;
        }
        case State::kFragment:
          if (c != kEof) {
            const std::size_t start = static_cast<std::size_t>(p);
            append_encoded(*url_.fragment_, in_.substr(start), EncodeSet::kFragment);
            p = size - 1;
          }
          break;
      }
    }
    // Reached only when no state has failed, so href_ is built from a complete record.
    url_.serialize();
    return std::move(result_);
  }

 private:
  static constexpr int kEof = -1;

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  // Needs a path with at least one segment, since it skips the leading slash. For "/C:/x" the next
  // slash is at 3, so two characters, "C:", are returned. The view points into url.path_ and is
  // valid only while that string is unchanged.
  static std::string_view first_segment(const ParsedUrl& url) {
    const std::string_view path = url.path_;
    const std::size_t end = path.find('/', 1);
    return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
  }

  // The path text and its segment count must change together, because shorten_path and serialize
  // rely on the count.
  void copy_path_from_base() {
    url_.path_ = base_->path_;
    url_.segments_ = base_->segments_;
  }

  // Each segment is stored with its slash in front, so an empty segment adds just "/". The first
  // push reserves room for the input and the base path to avoid repeated growth.
  void push_segment(std::string_view segment) {
    if (url_.path_.capacity() < 16)
      url_.path_.reserve(in_.size() + (base_ ? base_->path_.size() : 0) + 2);
    url_.path_ += '/';
    url_.path_ += segment;
    ++url_.segments_;
  }

  void shorten_path() {
    if (url_.scheme_ == "file" && url_.segments_ == 1 &&
        is_normalized_windows_drive_letter(first_segment(url_))) {
      return;
    }
    if (url_.segments_ > 0) {
      url_.path_.erase(url_.path_.rfind('/'));
      --url_.segments_;
    }
  }

  std::string_view in_;
  const ParsedUrl* base_;
  Result<ParsedUrl> result_;
  // Refers into result_, so it must stay declared after it: members are initialised in declaration
  // order.
  ParsedUrl& url_;
};

// The limit is 4294967295 bytes, checked before other work. Valid text without tabs or newlines is
// parsed in place; anything else goes through a cleaned copy, which stays alive until run returns.
Result<ParsedUrl> parse_url(std::string_view input, const ParsedUrl* base) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) return fail(std::string(kOverflow));
  std::string_view trimmed = trim_controls(input);
  const bool valid = is_valid_utf8(trimmed);
  if (valid && !has_tab_or_newline(trimmed)) return UrlParser(trimmed, base).run();
  std::string cleaned;
  cleaned.reserve(trimmed.size());
  for (char c : trimmed) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  if (!valid) cleaned = utf8_lossy(cleaned);
  return UrlParser(cleaned, base).run();
}

Result<ParsedUrl> parse_http_url(std::string_view input) {
  auto parsed = parse_url(input);
  if (!parsed.ok()) return fail("invalid url: " + parsed.error());
  if (parsed->scheme() != "http" && parsed->scheme() != "https") {
    return fail("scheme not allowed: " + parsed->scheme());
  }
  return parsed;
}

}  // namespace tessarin::http
