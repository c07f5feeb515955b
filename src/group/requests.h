// Request records of the group sender-key commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::group {

struct GroupInitRequest {
  std::string conversation_id;
  std::string local_user_id;
  std::vector<std::string> initial_member_ids;
  std::optional<std::uint64_t> initial_epoch;
  static constexpr std::string_view kTypeName = "GroupInitRequest";
  template <typename F>
  static void fields(F&& field, GroupInitRequest& r) {
    field("conversationId", r.conversation_id);
    field("localUserId", r.local_user_id);
    field("initialMemberIds", r.initial_member_ids);
    field("initialEpoch", r.initial_epoch);
  }
};

struct GroupAcceptMemberRequest {
  std::string conversation_id;
  std::string user_id;
  static constexpr std::string_view kTypeName = "GroupAcceptMemberRequest";
  template <typename F>
  static void fields(F&& field, GroupAcceptMemberRequest& r) {
    field("conversationId", r.conversation_id);
    field("userId", r.user_id);
  }
};

struct GroupSkdmTargetsRequest {
  std::string conversation_id;
  std::optional<std::vector<std::string>> exclude_user_ids;
  static constexpr std::string_view kTypeName = "GroupSkdmTargetsRequest";
  template <typename F>
  static void fields(F&& field, GroupSkdmTargetsRequest& r) {
    field("conversationId", r.conversation_id);
    field("excludeUserIds", r.exclude_user_ids);
  }
};

struct CreateSkdmForTargetsRequest {
  std::string conversation_id;
  std::vector<std::string> target_user_ids;
  static constexpr std::string_view kTypeName = "CreateSkdmForTargetsRequest";
  template <typename F>
  static void fields(F&& field, CreateSkdmForTargetsRequest& r) {
    field("conversationId", r.conversation_id);
    field("targetUserIds", r.target_user_ids);
  }
};

struct SealSkdmRequest {
  std::string skdm_handle;
  std::string session_handle;
  std::string target_user_id;
  static constexpr std::string_view kTypeName = "SealSkdmRequest";
  template <typename F>
  static void fields(F&& field, SealSkdmRequest& r) {
    field("skdmHandle", r.skdm_handle);
    field("sessionHandle", r.session_handle);
    field("targetUserId", r.target_user_id);
  }
};

struct ProcessSkdmSealedRequest {
  std::string conversation_id;
  std::string session_handle;
  std::string ciphertext_b64;
  static constexpr std::string_view kTypeName = "ProcessSkdmSealedRequest";
  template <typename F>
  static void fields(F&& field, ProcessSkdmSealedRequest& r) {
    field("conversationId", r.conversation_id);
    field("sessionHandle", r.session_handle);
    field("ciphertextB64", r.ciphertext_b64);
  }
};

struct GroupEncryptRequest {
  std::string conversation_id;
  std::string plaintext;
  static constexpr std::string_view kTypeName = "GroupEncryptRequest";
  template <typename F>
  static void fields(F&& field, GroupEncryptRequest& r) {
    field("conversationId", r.conversation_id);
    field("plaintext", r.plaintext);
  }
};

struct GroupDecryptRequest {
  std::string conversation_id;
  std::string sender_user_id;
  std::string ciphertext_b64;
  std::optional<std::uint64_t> group_epoch;
  static constexpr std::string_view kTypeName = "GroupDecryptRequest";
  template <typename F>
  static void fields(F&& field, GroupDecryptRequest& r) {
    field("conversationId", r.conversation_id);
    field("senderUserId", r.sender_user_id);
    field("ciphertextB64", r.ciphertext_b64);
    field("groupEpoch", r.group_epoch);
  }
};

struct GroupSoftAcceptMembersRequest {
  std::string conversation_id;
  std::vector<std::string> user_ids;
  static constexpr std::string_view kTypeName = "GroupSoftAcceptMembersRequest";
  template <typename F>
  static void fields(F&& field, GroupSoftAcceptMembersRequest& r) {
    field("conversationId", r.conversation_id);
    field("userIds", r.user_ids);
  }
};

}  // namespace tessarin::group
