// Answer records of the group sender-key commands, written as JSON in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/secure_bytes.h"

namespace tessarin::group {

struct GroupStateDto {
  std::string conversation_id;
  std::uint64_t group_epoch = 0;
  std::string local_user_id;
  bool has_own_sender_key = false;
  std::vector<std::string> accepted_member_ids;
  std::vector<std::string> remote_sender_ids;
  bool own_key_just_minted = false;
  std::uint32_t remote_count = 0;
  static constexpr std::string_view kTypeName = "GroupStateDto";
  template <typename F>
  static void fields(F&& field, GroupStateDto& r) {
    field("conversationId", r.conversation_id);
    field("groupEpoch", r.group_epoch);
    field("localUserId", r.local_user_id);
    field("hasOwnSenderKey", r.has_own_sender_key);
    field("acceptedMemberIds", r.accepted_member_ids);
    field("remoteSenderIds", r.remote_sender_ids);
    field("ownKeyJustMinted", r.own_key_just_minted);
    field("remoteCount", r.remote_count);
  }
};

struct GroupEncrypted {
  std::string ciphertext_b64;
  std::uint64_t group_epoch = 0;
  std::string content_type;
  static constexpr std::string_view kTypeName = "GroupEncrypted";
  template <typename F>
  static void fields(F&& field, GroupEncrypted& r) {
    field("ciphertextB64", r.ciphertext_b64);
    field("groupEpoch", r.group_epoch);
    field("contentType", r.content_type);
  }
};

// status: "ok", "epoch_mismatch", "sender_key_missing" or "decrypt_failed".
struct GroupDecrypted {
  std::string status;
  std::optional<SecureString> plaintext;
  std::uint64_t group_epoch = 0;
  std::optional<std::uint64_t> expected_epoch;
  std::optional<std::uint64_t> got_epoch;
  static constexpr std::string_view kTypeName = "GroupDecrypted";
  template <typename F>
  static void fields(F&& field, GroupDecrypted& r) {
    field("status", r.status);
    field("plaintext", r.plaintext);
    field("groupEpoch", r.group_epoch);
    field("expectedEpoch", r.expected_epoch);
    field("gotEpoch", r.got_epoch);
  }
};

struct MemberAccepted {
  bool newly_accepted = false;
  std::uint64_t group_epoch = 0;
  bool epoch_reset = false;
  std::vector<std::string> accepted_member_ids;
  bool has_own_sender_key = false;
  static constexpr std::string_view kTypeName = "MemberAccepted";
  template <typename F>
  static void fields(F&& field, MemberAccepted& r) {
    field("newlyAccepted", r.newly_accepted);
    field("groupEpoch", r.group_epoch);
    field("epochReset", r.epoch_reset);
    field("acceptedMemberIds", r.accepted_member_ids);
    field("hasOwnSenderKey", r.has_own_sender_key);
  }
};

struct MembersSoftAccepted {
  std::uint64_t group_epoch = 0;
  std::vector<std::string> accepted_member_ids;
  std::uint32_t newly_accepted_count = 0;
  static constexpr std::string_view kTypeName = "MembersSoftAccepted";
  template <typename F>
  static void fields(F&& field, MembersSoftAccepted& r) {
    field("groupEpoch", r.group_epoch);
    field("acceptedMemberIds", r.accepted_member_ids);
    field("newlyAcceptedCount", r.newly_accepted_count);
  }
};

struct MemberUnaccepted {
  bool removed = false;
  std::uint64_t group_epoch = 0;
  bool epoch_reset = false;
  std::vector<std::string> accepted_member_ids;
  static constexpr std::string_view kTypeName = "MemberUnaccepted";
  template <typename F>
  static void fields(F&& field, MemberUnaccepted& r) {
    field("removed", r.removed);
    field("groupEpoch", r.group_epoch);
    field("epochReset", r.epoch_reset);
    field("acceptedMemberIds", r.accepted_member_ids);
  }
};

struct SkdmTargets {
  std::vector<std::string> user_ids;
  std::uint64_t group_epoch = 0;
  static constexpr std::string_view kTypeName = "SkdmTargets";
  template <typename F>
  static void fields(F&& field, SkdmTargets& r) {
    field("userIds", r.user_ids);
    field("groupEpoch", r.group_epoch);
  }
};

struct SkdmCreated {
  std::string skdm_handle;
  std::uint64_t group_epoch = 0;
  std::string conversation_id;
  std::vector<std::string> target_user_ids;
  static constexpr std::string_view kTypeName = "SkdmCreated";
  template <typename F>
  static void fields(F&& field, SkdmCreated& r) {
    field("skdmHandle", r.skdm_handle);
    field("groupEpoch", r.group_epoch);
    field("conversationId", r.conversation_id);
    field("targetUserIds", r.target_user_ids);
  }
};

struct SkdmSealed {
  std::string ciphertext_b64;
  std::uint64_t group_epoch = 0;
  std::string conversation_id;
  std::string target_user_id;
  static constexpr std::string_view kTypeName = "SkdmSealed";
  template <typename F>
  static void fields(F&& field, SkdmSealed& r) {
    field("ciphertextB64", r.ciphertext_b64);
    field("groupEpoch", r.group_epoch);
    field("conversationId", r.conversation_id);
    field("targetUserId", r.target_user_id);
  }
};

struct SkdmProcessed {
  bool ok = true;
  std::uint64_t group_epoch = 0;
  std::string sender_user_id;
  bool epoch_adopted = false;
  static constexpr std::string_view kTypeName = "SkdmProcessed";
  template <typename F>
  static void fields(F&& field, SkdmProcessed& r) {
    field("ok", r.ok);
    field("groupEpoch", r.group_epoch);
    field("senderUserId", r.sender_user_id);
    field("epochAdopted", r.epoch_adopted);
  }
};

struct GroupWiped {
  std::string conversation_id;
  bool deleted_blob = false;
  bool cleared_membership = false;
  static constexpr std::string_view kTypeName = "GroupWiped";
  template <typename F>
  static void fields(F&& field, GroupWiped& r) {
    field("conversationId", r.conversation_id);
    field("deletedBlob", r.deleted_blob);
    field("clearedMembership", r.cleared_membership);
  }
};

}  // namespace tessarin::group
