/*
 * Parses URL text, on its own or against a base URL, into a ParsedUrl whose serialisation is
 * written while reading. parse_url trims and cleans the input and hands it to a single-use
 * UrlParser, whose run steps through the states with one cursor. Components before the path are
 * gathered in the record first; begin_href then writes them into href_, and path, query and
 * fragment are appended there behind recorded offsets. So scheme, credentials, host and port must
 * be final before the first call that begins the text. parse_http_url adds a scheme check on top.
 */
#include "url/url_parser.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "url/percent_encoding.h"
#include "url/utf8_text.h"

namespace tessarin::url {
namespace {

constexpr std::string_view kRelativeWithoutBase = "relative URL without a base";
constexpr std::string_view kRelativeWithOpaqueBase = "relative URL with a cannot-be-a-base base";
constexpr std::string_view kInvalidPort = "invalid port number";
constexpr std::string_view kOverflow = "URLs more than 4 GB are not supported";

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

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
char lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

bool is_scheme_char(int c) {
  return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Accepts "C|" as well as "C:". The kPath state rewrites the bar to a colon when it stores a file
// URL's first segment, so stored paths are tested with the normalised form below.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// The letter must stand alone as a segment: "C:/x" and "C|?q" count, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Only a is lower-cased, so b has to be given in lower case.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// Segments arrive here already percent-encoded, but "%" is not in the path set, so a "%2E" from
// the input is still seen as written and counts as a dot.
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
  return in;
}

// One pass over the input for what decides the slow paths: a byte of 0x80 or above (bit 0),
// a tab or newline (bit 1).
constexpr std::array<unsigned char, 256> kInputClass = [] {
  std::array<unsigned char, 256> classes{};
  for (int b = 0x80; b < 0x100; ++b) classes[static_cast<std::size_t>(b)] = 1;
  classes['\t'] = classes['\n'] = classes['\r'] = 2;
  return classes;
}();

// Whether a byte of `word` equals `byte`.
constexpr bool has_byte(std::uint64_t word, unsigned char byte) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  // A byte equal to the wanted one becomes zero here. The next line is non-zero exactly when v
  // holds a zero byte: subtracting 1 from it sets its top bit, while ~v rules out bytes whose top
  // bit was set before.
  const std::uint64_t v = word ^ (kOnes * byte);
  return ((v - kOnes) & ~v & (kOnes << 7)) != 0;
}

// Goes eight bytes at a time and finishes the tail by table. Both routes set the same two bits, so
// kInputClass and the word tests must change together.
unsigned input_class(std::string_view in) {
  unsigned found = 0;
  std::size_t i = 0;
  for (; i + 8 <= in.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in.data() + i, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) found |= 1;
    if (has_byte(word, '\t') || has_byte(word, '\n') || has_byte(word, '\r')) found |= 2;
  }
  for (; i < in.size(); ++i) found |= kInputClass[static_cast<unsigned char>(in[i])];
  return found;
}

}  // namespace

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

// The state machine over one input. A state that meets a character meant for the next state steps
// back with --p, and one that swallows a run usually leaves p on the run's last character, because
// the loop adds one either way. in_ and base_ are borrowed, so both must outlive run, and run may
// be called only once, because it moves the result out.
class UrlParser {
 public:
  UrlParser(std::string_view input, const ParsedUrl* base)
      : in_(input), base_(base), result_(ParsedUrl{}), url_(result_.value()) {}

  // The record is parsed in place inside the result, so a success moves nothing.
  Result<ParsedUrl> run() {
    State state = State::kSchemeStart;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(in_.size());
    const auto at = [this](std::size_t i) { return in_[i]; };
    for (std::ptrdiff_t p = 0; p <= size; ++p) {
      // The loop takes one extra turn at p == size with kEof, which lies outside the byte range,
      // so that a state can close what it has open, such as a host or the last segment.
      const int c = p < size ? static_cast<unsigned char>(in_[static_cast<std::size_t>(p)]) : kEof;
      const auto up = static_cast<std::size_t>(p);
      const auto remaining_starts = [&](char ch) { return p + 1 < size && at(up + 1) == ch; };
      const auto rest = [&] { return in_.substr(up); };
      switch (state) {
        case State::kSchemeStart:
          if (is_alpha(c)) {
            buffer += lower(c);
            state = State::kScheme;
          } else {
            state = State::kNoScheme;
            // Stepping back cancels the loop's ++p, so the next state sees the same character.
            --p;
          }
          break;
        case State::kScheme:
          if (is_scheme_char(c)) {
            // The rest of the scheme's characters at once.
            std::size_t end = up + 1;
            while (end < in_.size() && is_scheme_char(static_cast<unsigned char>(at(end)))) ++end;
            const std::size_t from = buffer.size();
            buffer.append(in_.data() + up, end - up);
            for (std::size_t k = from; k < buffer.size(); ++k) buffer[k] = lower(buffer[k]);
            p = static_cast<std::ptrdiff_t>(end) - 1;
          } else if (c == ':') {
            url_.scheme_ = std::move(buffer);
            buffer.clear();
            url_.special_ = is_special_scheme(url_.scheme_);
            if (url_.scheme_ == "file") {
              state = State::kFile;
            } else if (url_.special_ && base_ != nullptr && base_->scheme_ == url_.scheme_) {
              // "http:x" against an http base is a relative reference, so what follows the colon
              // has to decide.
              state = State::kSpecialRelativeOrAuthority;
            } else if (url_.special_) {
              state = State::kSpecialAuthoritySlashes;
            } else if (remaining_starts('/')) {
              state = State::kPathOrAuthority;
              ++p;
            } else {
              // No slash follows the colon, as in "mailto:x": the path is one opaque string
              // without segments, and the text can begin at once because no authority can follow.
              url_.opaque_path_ = true;
              begin_href();
              state = State::kOpaquePath;
            }
          } else {
            buffer.clear();
            state = State::kNoScheme;
            // Not a scheme after all: start again from the first character, which the loop's ++p
            // reaches from -1.
            p = -1;
          }
          break;
        case State::kNoScheme:
          if (base_ == nullptr) return fail(std::string(kRelativeWithoutBase));
          // An opaque path has no segments to resolve against, so only a fragment may be put on
          // such a base.
          if (base_->opaque_path_ && c != '#') return fail(std::string(kRelativeWithOpaqueBase));
          if (base_->opaque_path_ && c == '#') {
            url_.scheme_ = base_->scheme_;
            url_.special_ = base_->special_;
            url_.opaque_path_ = true;
            begin_href();
            url_.href_ += base_->path();
            // Must be set before start_fragment, which writes the base's query in front of the
            // "#".
            inherit_query_ = true;
            start_fragment();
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
          // base_ is not null here: both ways into this state have checked it.
          url_.scheme_ = base_->scheme_;
          url_.special_ = base_->special_;
          if (c == '/' || (url_.special_ && c == '\\')) {
            state = State::kRelativeSlash;
          } else {
            copy_authority_from_base();
            copy_path_from_base();
            // The base's query is kept for an empty reference or a bare fragment. A "?" drops it
            // through start_query, and any other character that gets here drops it together with
            // the base's last path segment: "c" against "/a/b" gives "/a/c".
            inherit_query_ = true;
            if (!enter_query_or_fragment(c, state) && c != kEof) {
              inherit_query_ = false;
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
            // A single slash keeps the base's authority and replaces the whole path, so nothing of
            // the base's path is copied.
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
            // The earlier "@" turned out to belong to the credentials, so it is put back in
            // escaped form: "a@b@c" gives the user name "a%40b" and the host "c". "%" is not in
            // the userinfo set, so it is not escaped twice.
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char ch : buffer) {
              // Only the first colon separates name and password; later ones are escaped into the
              // password. The flag outlives the buffer, so the split holds across several "@".
              if (ch == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              append_encoded(password_token_seen ? url_.password_ : url_.username_,
                             static_cast<unsigned char>(ch), EncodeSet::kUserinfo);
            }
            buffer.clear();
          } else if (ends_authority(c)) {
            if (at_sign_seen && buffer.empty()) return fail(std::string(kEmptyHost));
            // The buffer was cleared at the last "@", so it holds exactly the bytes read since
            // then and its length leads back to the start of the host. The extra 1 makes up for
            // the loop's ++p.
            p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::kHost;
          } else {
            std::size_t end = up + 1;
            while (end < in_.size()) {
              const char d = at(end);
              if (d == '@' || d == '/' || d == '?' || d == '#' || (url_.special_ && d == '\\'))
                break;
              ++end;
            }
            buffer.append(in_.data() + up, end - up);
            p = static_cast<std::ptrdiff_t>(end) - 1;
          }
          break;
        case State::kHost:
          // A colon inside "[...]" belongs to an IPv6 address and does not start a port.
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return fail(std::string(kEmptyHost));
            TESSARIN_TRY_ASSIGN(url_.host_, parse_host(buffer, !url_.special_));
            buffer.clear();
            state = State::kPort;
          } else if (ends_authority(c)) {
            --p;
            if (url_.special_ && buffer.empty()) return fail(std::string(kEmptyHost));
            TESSARIN_TRY_ASSIGN(url_.host_, parse_host(buffer, !url_.special_));
            buffer.clear();
            state = State::kPathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            std::size_t end = up + 1;
            while (end < in_.size()) {
              const char d = at(end);
              if (d == ':' || d == '/' || d == '?' || d == '#' || d == '[' || d == ']' ||
                  (url_.special_ && d == '\\')) {
                break;
              }
              ++end;
            }
            buffer.append(in_.data() + up, end - up);
            p = static_cast<std::ptrdiff_t>(end) - 1;
          }
          break;
        case State::kPort:
          if (is_digit(c)) {
            buffer += static_cast<char>(c);
          } else if (ends_authority(c)) {
            if (!buffer.empty()) {
              std::uint32_t port = 0;
              for (char d : buffer) {
                port = port * 10 + static_cast<std::uint32_t>(d - '0');
                // Testing after each digit keeps the 32-bit value from overflowing, however many
                // digits are written; leading zeros pass.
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
            inherit_query_ = true;
            if (!enter_query_or_fragment(c, state) && c != kEof) {
              inherit_query_ = false;
              if (!starts_with_windows_drive_letter(rest())) {
                shorten_path();
              } else {
                // The reference brings its own drive letter, so the copied path goes altogether.
                // Resizing to path_begin_ keeps the scheme and host, which are already written.
                url_.href_.resize(url_.path_begin_);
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
              TESSARIN_TRY_ASSIGN(UrlHost host, parse_host(buffer, false));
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
            // A backslash counts as a slash for special schemes. A missing path becomes "/", since
            // kPath then sees kEof and stores an empty segment.
            if (c != '/' && c != '\\') --p;
          } else if (!enter_query_or_fragment(c, state) && c != kEof) {
            state = State::kPath;
            if (c != '/') --p;
          }
          break;
        case State::kPath:
          if (c == kEof || c == '/' || (url_.special_ && c == '\\') || c == '?' || c == '#') {
            const bool slash = c == '/' || (url_.special_ && c == '\\');
            if (is_double_dot(buffer)) {
              shorten_path();
              // "/a/b/.." must end in a slash, so an empty segment takes the place of the removed
              // one and the result is "/a/". When a slash follows, the next segment supplies it.
              if (!slash) push_segment({});
            } else if (is_single_dot(buffer)) {
              if (!slash) push_segment({});
            } else {
              if (url_.scheme_ == "file" && url_.segments_ == 0 &&
                  is_windows_drive_letter(buffer)) {
                buffer[1] = ':';
              }
              push_segment(buffer);
            }
            buffer.clear();
            enter_query_or_fragment(c, state);
          } else {
            // The rest of the segment at once.
            std::size_t end = up;
            while (end < in_.size() && at(end) != '/' && at(end) != '?' && at(end) != '#' &&
                   !(url_.special_ && at(end) == '\\')) {
              ++end;
            }
            append_encoded(buffer, in_.substr(up, end - up), EncodeSet::kPath);
            p = static_cast<std::ptrdiff_t>(end) - 1;
          }
          break;
        case State::kOpaquePath:
          if (!enter_query_or_fragment(c, state) && c != kEof) {
            std::size_t end = up;
            while (end < in_.size() && at(end) != '?' && at(end) != '#') ++end;
            // A space right before the query or the fragment is written "%20", so that the
            // path keeps its last space when the query or the fragment is taken away.
            const bool space_before_mark = end < in_.size() && end > up && at(end - 1) == ' ';
            const std::size_t plain_end = space_before_mark ? end - 1 : end;
            append_encoded(url_.href_, in_.substr(up, plain_end - up), EncodeSet::kC0Control);
            if (space_before_mark) url_.href_ += "%20";
            p = static_cast<std::ptrdiff_t>(end) - 1;
          }
          break;
        case State::kQuery: {
          // The whole query at once, up to the fragment.
          std::size_t end = in_.find('#', up);
          if (end == std::string_view::npos) end = in_.size();
          append_encoded(url_.href_, in_.substr(up, end - up),
                         url_.special_ ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
          if (end < in_.size()) {
            start_fragment();
            state = State::kFragment;
          }
          // Either the "#" itself, which the loop's ++p passes, or the input's end, where the loop
          // then stops without a kEof turn.
          p = static_cast<std::ptrdiff_t>(end);
          break;
        }
        case State::kFragment:
          if (c != kEof) {
            append_encoded(url_.href_, in_.substr(up), EncodeSet::kFragment);
            p = size - 1;
          }
          break;
      }
    }
    finish();
    return std::move(result_);
  }

 private:
  static constexpr int kEof = -1;

  // '?' starts the query and '#' the fragment; says whether c was one of them.
  bool enter_query_or_fragment(int c, State& state) {
    if (c == '?') {
      start_query();
      state = State::kQuery;
      return true;
    }
    if (c == '#') {
      start_fragment();
      state = State::kFragment;
      return true;
    }
    return false;
  }

  // The end of the authority, a host or a port: the input's end or the start of path, query or
  // fragment.
  bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (url_.special_ && c == '\\');
  }

  // Writes scheme and authority once, before the first byte of path, query or fragment.
  void begin_href() {
    // Later calls do nothing, so the helpers below can each call it first. A change to scheme,
    // credentials, host or port after the first call would not reach href_.
    if (href_begun_) return;
    href_begun_ = true;
    std::string& href = url_.href_;
    href.reserve(in_.size() + url_.scheme_.size() + 16 + (base_ ? base_->href_.size() : 0));
    href += url_.scheme_;
    href += ':';
    if (url_.host_) {
      href += "//";
      if (!url_.username_.empty() || !url_.password_.empty()) {
        href += url_.username_;
        if (!url_.password_.empty()) {
          href += ':';
          href += url_.password_;
        }
        href += '@';
      }
      href += url_.host_->text;
      if (url_.port_) {
        href += ':';
        href += std::to_string(*url_.port_);
      }
    }
    url_.path_begin_ = href.size();
  }

  // A query taken over from the base is written when the query's place comes.
  void flush_inherited_query() {
    if (!inherit_query_) return;
    inherit_query_ = false;
    if (auto query = base_->query()) {
      start_query();
      url_.href_ += *query;
    }
  }

  void start_query() {
    begin_href();
    inherit_query_ = false;
    url_.href_ += '?';
    url_.query_begin_ = url_.href_.size();
  }

  void start_fragment() {
    begin_href();
    flush_inherited_query();
    url_.href_ += '#';
    url_.fragment_begin_ = url_.href_.size();
  }

  void finish() {
    begin_href();
    flush_inherited_query();
    // A path that would read as an authority ("//x") without a host gets "/." in front.
    if (!url_.host_ && !url_.opaque_path_ && url_.segments_ > 1 &&
        url_.href_.compare(url_.path_begin_, 2, "//") == 0) {
      url_.href_.insert(url_.path_begin_, "/.");
      // The path now begins behind the added "/.", so path() does not show it and a URL resolved
      // against this one copies only the real path.
      url_.path_begin_ += 2;
      if (url_.query_begin_ != ParsedUrl::kNone) url_.query_begin_ += 2;
      if (url_.fragment_begin_ != ParsedUrl::kNone) url_.fragment_begin_ += 2;
    }
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  static std::string_view first_segment(const ParsedUrl& url) {
    // The path must hold at least one segment, as substr(1) throws on an empty path; callers test
    // segments_ first.
    const std::string_view path = url.path();
    const std::size_t end = path.find('/', 1);
    return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
  }

  void copy_path_from_base() {
    begin_href();
    url_.href_ += base_->path();
    url_.segments_ = base_->segments_;
  }

  // The segment must be encoded already and hold no "/", because shorten_path finds the last
  // segment by its slash. It must not point into url_.href_, which may reallocate before the
  // segment is appended.
  void push_segment(std::string_view segment) {
    begin_href();
    url_.href_ += '/';
    url_.href_ += segment;
    ++url_.segments_;
  }

  void shorten_path() {
    begin_href();
    if (url_.scheme_ == "file" && url_.segments_ == 1 &&
        is_normalized_windows_drive_letter(first_segment(url_))) {
      return;
    }
    if (url_.segments_ > 0) {
      // Cuts the last segment together with its slash. With no segments left nothing is cut, so
      // surplus ".." segments are ignored.
      url_.href_.erase(url_.href_.rfind('/'));
      --url_.segments_;
    }
  }

  std::string_view in_;
  const ParsedUrl* base_;
  // Declared before url_, which refers to the record inside it and is bound in declaration order.
  // Copying or moving the parser would leave url_ referring to the old record.
  Result<ParsedUrl> result_;
  ParsedUrl& url_;
  bool href_begun_ = false;
  bool inherit_query_ = false;
};

Result<ParsedUrl> parse_url(std::string_view input, const ParsedUrl* base) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) return fail(std::string(kOverflow));
  std::string_view trimmed = trim_controls(input);
  const unsigned found = input_class(trimmed);
  const bool valid = (found & 1) == 0 || is_valid_utf8(trimmed);
  // Valid text without tabs or newlines is parsed where it lies; only other input is copied.
  if (valid && (found & 2) == 0) return UrlParser(trimmed, base).run();
  std::string cleaned;
  cleaned.reserve(trimmed.size());
  for (char c : trimmed) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  if (!valid) cleaned = utf8_lossy(cleaned);
  // The record owns its strings and keeps no view of cleaned, which ends with this call.
  return UrlParser(cleaned, base).run();
}

Result<ParsedUrl> parse_http_url(std::string_view input) {
  auto parsed = parse_url(input);
  if (!parsed.ok()) return fail("invalid url: " + parsed.error());
  // The parser has lower-cased the scheme, so "HTTPS:" passes this exact comparison.
  if (parsed->scheme() != "http" && parsed->scheme() != "https") {
    return fail("scheme not allowed: " + std::string(parsed->scheme()));
  }
  return parsed;
}

}  // namespace tessarin::url
