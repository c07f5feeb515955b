/*
 * Turns a session and its meta into the JSON text of a session file and reads that text back.
 * Writing nests one text in another: the state becomes JSON, then base64, and goes into the record
 * as a string beside the meta. Reading tries the compact reader first at both levels and falls
 * back to the general JSON reader, so a record and the state inside it may take different routes.
 * Chain keys on the way sit in SecureString buffers or in records whose destructors wipe them.
 */
#include "pairwise/session_file.h"

#include <array>
#include <string>

#include "common/base64.h"
#include "common/json_read.h"
#include "common/json_write.h"
#include "common/record_fields.h"
#include "pairwise/session_file_compact.h"

namespace tessarin::pairwise {

using crypto::ByteView;
using crypto::PairwiseSession;
using crypto::SessionMeta;

// Exactly 32 integers 0..255.
struct KeyArray {
  std::array<std::uint8_t, 32> bytes{};
};

}  // namespace tessarin::pairwise

namespace tessarin::json {

template <>
struct ReadTraits<pairwise::KeyArray> {
  static constexpr bool kOptional = false;
  static Status read(const Value& v, pairwise::KeyArray& out) {
    if (v.kind != Value::Kind::kArray) return fail(invalid_type(v, "an array of 32 bytes"));
    if (v.items.size() != 32) return fail(invalid_length(v.items.size(), "an array of 32 bytes"));
    for (std::size_t i = 0; i < 32; ++i) {
      const Value& item = v.items[i];
      // The kind is tested before unsigned_value is used, and the range before the cast, which
      // would otherwise turn 256 into 0.
      if (item.kind != Value::Kind::kUnsigned || item.unsigned_value > 255)
        return fail(invalid_value(item, "u8"));
      out.bytes[i] = static_cast<std::uint8_t>(item.unsigned_value);
    }
    return {};
  }
};

}  // namespace tessarin::json

namespace tessarin::pairwise {
namespace {

// Holds the raw chain keys between the JSON reader and the PairwiseSession. The destructor wipes
// both on every way out, a failed read included; the counters and the peer's public key are not
// secret and are left.
struct SessionStateBytes {
  KeyArray send_chain_key;
  KeyArray recv_chain_key;
  std::uint32_t send_n = 0;
  std::uint32_t recv_n = 0;
  std::optional<KeyArray> peer_identity_public;
  TESSARIN_RECORD_FIELDS(SessionStateBytes, (send_chain_key, "send_chain_key"),
                         (recv_chain_key, "recv_chain_key"), (send_n, "send_n"), (recv_n, "recv_n"),
                         (peer_identity_public, "peer_identity_public"));
  ~SessionStateBytes() {
    secure_zero(send_chain_key.bytes.data(), 32);
    secure_zero(recv_chain_key.bytes.data(), 32);
  }
};

struct PersistedSessionV1 {
  std::uint32_t v = 0;
  SessionMeta meta;
  std::string state_b64;
  TESSARIN_RECORD_FIELDS(PersistedSessionV1, (v, "v"), (meta, "meta"), (state_b64, "stateB64"));
  // Clears the whole capacity, not just the current length, so bytes past the end of the string go
  // too.
  ~PersistedSessionV1() { secure_zero(state_b64.data(), state_b64.capacity()); }
};

// Reads exactly 32 bytes from the pointer, so the caller must own that many. Bytes 0, 7 and 255
// come out as 0,7,255 without spaces or leading zeros, the form that the compact reader's
// key_bytes accepts.
void append_bytes(std::string& out, const std::uint8_t* bytes) {
  out.push_back('[');
  for (std::size_t i = 0; i < 32; ++i) {
    if (i > 0) out.push_back(',');
    out += std::to_string(bytes[i]);
  }
  out.push_back(']');
}

template <typename Record>
std::optional<Record> read_record(ByteView text) {
  auto parsed =
      json::parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  if (!parsed.ok()) return std::nullopt;
  // The record is built in place first because read_value fills an existing object. If it fails
  // halfway, reset runs the record's destructor, which wipes what had already been read.
  std::optional<Record> out(std::in_place);
  bool ok = json::read_value(*parsed, *out).ok();
  // Comes before the outcome is acted on, so the tree is wiped after a failed read as well.
  json::wipe_secrets(*parsed);
  if (!ok) out.reset();
  return out;
}

}  // namespace

SecureString serialize_session_state(const PairwiseSession& session) {
  SecureString text;
  std::string& out = text.mutable_str();
  // The longest text fits: three arrays of 129 characters (96 digits, 31 commas, 2 brackets) make
  // 387, the fixed parts 81, and two ten-digit counters 20, 488 in all. A new field needs this sum
  // done again.
  out.reserve(512);  // one allocation, so no stale copy of a smaller buffer is left behind
  out += "{\"send_chain_key\":";
  append_bytes(out, session.send_chain_key.data());
  out += ",\"recv_chain_key\":";
  append_bytes(out, session.recv_chain_key.data());
  out += ",\"send_n\":" + std::to_string(session.send_n);
  out += ",\"recv_n\":" + std::to_string(session.recv_n);
  out += ",\"peer_identity_public\":";
  if (session.peer_identity.has_value()) {
    append_bytes(out, session.peer_identity->data());
  } else {
    out += "null";
  }
  out += "}";
  return text;
}

std::optional<PairwiseSession> parse_session_state(ByteView json_text) {
  auto record = read_record<SessionStateBytes>(json_text);
  if (!record.has_value()) return std::nullopt;
  PairwiseSession session;
  std::copy(record->send_chain_key.bytes.begin(), record->send_chain_key.bytes.end(),
            session.send_chain_key.bytes);
  std::copy(record->recv_chain_key.bytes.begin(), record->recv_chain_key.bytes.end(),
            session.recv_chain_key.bytes);
  session.send_n = record->send_n;
  session.recv_n = record->recv_n;
  if (record->peer_identity_public.has_value())
    session.peer_identity = record->peer_identity_public->bytes;
  return session;
}

SecureString serialize_session_record(const SessionMeta& meta, const PairwiseSession& session) {
  SecureString state = serialize_session_state(session);
  SecureString state_b64(base64_encode(state.str()));
  std::string meta_text = json::dump(json::write_value(meta));
  SecureString record;
  std::string& out = record.mutable_str();
  // The fixed parts around the meta and the state come to 29 characters, so 32 covers them and the
  // buffer does not grow while the state is appended.
  out.reserve(meta_text.size() + state_b64.str().size() + 32);
  out += "{\"v\":1,\"meta\":";
  out += meta_text;
  out += ",\"stateB64\":\"";
  out += state_b64.str();
  out += "\"}";
  return record;
}

namespace {

// The state of a record: the compact form read directly, any other through the JSON reader.
std::optional<PairwiseSession> read_state_b64(std::string_view state_b64) {
  auto state_bytes = base64_decode(state_b64);
  if (!state_bytes.has_value()) return std::nullopt;
  // A refusal here does not mean the state is bad, only that it is not in compact form; the same
  // decoded bytes then go to the general reader, whose nullopt is final.
  if (auto compact = read_compact_session_state(*state_bytes)) return compact;
  return parse_session_state(*state_bytes);  // state_bytes wipes itself
}

}  // namespace

std::optional<RestoredSession> parse_session_record(ByteView plaintext) {
  // Once the record is accepted here, a state that does not decode ends the parse without a second
  // try. The state is a view into the plaintext, which must stay alive until read_state_b64
  // returns.
  if (auto compact = read_compact_session_record(plaintext)) {
    auto session = read_state_b64(std::string_view(
        reinterpret_cast<const char*>(compact->state_b64.data()), compact->state_b64.size()));
    if (!session.has_value()) return std::nullopt;
    return RestoredSession{std::move(compact->meta), *session};
  }
  auto record = read_record<PersistedSessionV1>(plaintext);
  // The compact reader has version 1 in its first literal; on this route the version has to be
  // checked by hand.
  if (!record.has_value() || record->v != 1) return std::nullopt;
  auto session = read_state_b64(record->state_b64);
  if (!session.has_value()) return std::nullopt;
  return RestoredSession{std::move(record->meta), *session};  // sessions copy, never move
}

}  // namespace tessarin::pairwise
