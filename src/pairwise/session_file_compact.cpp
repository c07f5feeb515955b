/*
 * Reads the compact text by matching fixed literals in order and taking one value between them,
 * without building a JSON tree. A Cursor holds the bytes not yet read, and the two readers chain
 * its steps so that the first mismatch ends the read with nullopt. Both also require that nothing
 * follows the closing brace.
 */
#include "pairwise/session_file_compact.h"

#include <cstring>
#include <string_view>

namespace tessarin::pairwise {

using crypto::ByteView;
using crypto::PairwiseSession;
using crypto::PublicKey;
namespace {

// A failed step may leave the position moved: plain_string can already have taken the opening
// quote. Only literal, which advances after a full match, may be tried as one of two choices, as
// is done for null.
class Cursor {
 public:
  explicit Cursor(ByteView bytes) : rest_(bytes) {}

  bool literal(std::string_view text) {
    if (rest_.size() < text.size() || std::memcmp(rest_.data(), text.data(), text.size()) != 0)
      return false;
    rest_ = rest_.subspan(text.size());
    return true;
  }

  // A string of printable ASCII without escapes, its quotes consumed.
  bool plain_string(ByteView& out) {
    if (!literal("\"")) return false;
    for (std::size_t i = 0; i < rest_.size(); ++i) {
      const std::uint8_t c = rest_[i];
      if (c == '"') {
        out = rest_.first(i);
        rest_ = rest_.subspan(i + 1);
        return true;
      }
      // Refusing escapes and bytes above 0x7e means the bytes between the quotes are already the
      // text itself, with nothing left to decode.
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    return false;
  }

  bool text(std::string& out) {
    ByteView bytes;
    if (!plain_string(bytes)) return false;
    out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }

  bool optional_text(std::optional<std::string>& out) {
    if (literal("null")) {
      out.reset();
      return true;
    }
    return text(out.emplace());
  }

  // A JSON integer without sign, fraction, exponent or leading zero, at most `max`.
  bool unsigned_number(std::uint64_t max, std::uint64_t& out) {
    std::size_t digits = 0;
    std::uint64_t value = 0;
    while (digits < rest_.size() && rest_[digits] >= '0' && rest_[digits] <= '9') {
      // The largest value allowed, 4294967295, has ten digits, and any ten digits fit in 64 bits,
      // so value cannot overflow before it is compared with max.
      if (digits == 10) return false;  // beyond every range read here
      value = value * 10 + (rest_[digits] - '0');
      ++digits;
    }
    // So 0 passes, while 07 and an empty number are refused.
    if (digits == 0 || (digits > 1 && rest_[0] == '0') || value > max) return false;
    rest_ = rest_.subspan(digits);
    out = value;
    return true;
  }

  // "[" 32 integers 0 to 255 "]", each without sign or leading zero, read in one pass.
  bool key_bytes(std::uint8_t* out) {
    // Works on a local pointer and moves rest_ only after the closing bracket. On failure out may
    // be partly filled, so callers must discard it.
    const std::uint8_t* p = rest_.data();
    const std::uint8_t* const end = p + rest_.size();
    const auto digit_at = [&end](const std::uint8_t* at) {
      return at != end && *at >= '0' && *at <= '9';
    };
    if (p == end || *p++ != '[') return false;
    for (std::size_t i = 0; i < 32; ++i) {
      if (i > 0 && (p == end || *p++ != ',')) return false;
      if (!digit_at(p)) return false;
      unsigned value = *p++ - '0';
      // A first digit of 0 must stand alone; other numbers take up to two more digits. 200 is read
      // as 2, 20, 200. For 07 the loop is skipped and the 7 left over fails the check below, as
      // does the 4 of 1234.
      if (value != 0) {
        for (int more = 0; more < 2 && digit_at(p); ++more) value = value * 10 + (*p++ - '0');
      }
      if (digit_at(p) || value > 255) return false;  // a leading zero, or beyond a byte
      out[i] = static_cast<std::uint8_t>(value);
    }
    if (p == end || *p++ != ']') return false;
    rest_ = rest_.subspan(static_cast<std::size_t>(p - rest_.data()));
    return true;
  }

  bool at_end() const { return rest_.empty(); }

 private:
  ByteView rest_;
};

}  // namespace

std::optional<CompactSessionRecord> read_compact_session_record(ByteView plaintext) {
  Cursor in(plaintext);
  CompactSessionRecord out;
  // These literals must match what serialize_session_record writes, byte for byte. If the two
  // drift apart, files are still read, but by the general reader.
  if (!in.literal(R"({"v":1,"meta":{"peerUserId":)") || !in.optional_text(out.meta.peer_user_id) ||
      !in.literal(R"(,"peerDeviceId":)") || !in.optional_text(out.meta.peer_device_id) ||
      !in.literal(R"(,"localHandle":)") || !in.text(out.meta.local_handle) ||
      !in.literal(R"(,"persistKey":)") || !in.text(out.meta.persist_key) ||
      !in.literal(R"(},"stateB64":)") || !in.plain_string(out.state_b64) || !in.literal("}") ||
      !in.at_end()) {
    return std::nullopt;
  }
  return out;
}

std::optional<PairwiseSession> read_compact_session_state(ByteView json_text) {
  Cursor in(json_text);
  PairwiseSession session;
  std::uint64_t send_n = 0, recv_n = 0;
  if (!in.literal(R"({"send_chain_key":)") || !in.key_bytes(session.send_chain_key.bytes) ||
      !in.literal(R"(,"recv_chain_key":)") || !in.key_bytes(session.recv_chain_key.bytes) ||
      !in.literal(R"(,"send_n":)") || !in.unsigned_number(0xffffffffu, send_n) ||
      !in.literal(R"(,"recv_n":)") || !in.unsigned_number(0xffffffffu, recv_n) ||
      !in.literal(R"(,"peer_identity_public":)")) {
    return std::nullopt;
  }
  // A failed match consumes nothing, so key_bytes starts at the same byte.
  if (!in.literal("null")) {
    PublicKey peer{};
    if (!in.key_bytes(peer.data())) return std::nullopt;
    session.peer_identity = peer;
  }
  if (!in.literal("}") || !in.at_end()) return std::nullopt;
  // Both numbers were held to 0xffffffff above, so the casts lose nothing.
  session.send_n = static_cast<std::uint32_t>(send_n);
  session.recv_n = static_cast<std::uint32_t>(recv_n);
  return session;
}

}  // namespace tessarin::pairwise
