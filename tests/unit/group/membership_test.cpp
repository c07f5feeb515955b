/*
 * Checks the lists of accepted group members, which the store keeps in memory and saves sealed in
 * membership.enc. Tests change them through the membership calls or plant them straight in the
 * store, then compare the answers in memory with the file's own content. To show that a call
 * writes nothing, a test deletes the file first and checks that it is still missing afterwards.
 */
#include "group/membership.h"

#include <gtest/gtest.h>

#include "group/membership_file.h"
#include "store/sealed_file.h"
#include "unit/group/group_test_support.h"

namespace tessarin::group {
namespace {

using testing::Member;
using List = std::vector<std::string>;

struct Membership : ::testing::Test {
  Member m;
  // A reference to the member's live store, so assigning to its membership map plants lists in
  // memory without a write.
  store::LocalStore& store() { return *m.state.local_store; }
  std::filesystem::path file() const { return m.root() / "membership.enc"; }
  // The file's map, opened independently of the cache.
  MembershipMap on_disk() {
    // A missing or unparsable file gives a map with a marker as its conversation id. The
    // comparison then fails and says why, and an absent file cannot pass for an empty map.
    auto bytes = read_file_bytes(file());
    if (!bytes.ok()) return {{"<no file>", {}}};
    auto plain = store::open_store_file(*m.state.local_store, *bytes);
    auto map = parse_membership_file(std::string(plain->begin(), plain->end()));
    return map.ok() ? *map : MembershipMap{{"<bad file>", {}}};
  }
};

TEST_F(Membership, AcceptKeepsListsSortedAndWritesOnlyOnChange) {
  EXPECT_TRUE(*accept_group_member(store(), "g", "carol"));
  EXPECT_TRUE(*accept_group_member(store(), "g", "alice"));
  EXPECT_TRUE(*accept_group_member(store(), "g", "bob"));
  EXPECT_TRUE(*accept_group_member(store(), "g", "Zed"));
  // The order is by bytes, so "Zed" comes before "alice", although it was accepted last.
  EXPECT_EQ(accepted_members(store(), "g"), (List{"Zed", "alice", "bob", "carol"}));
  EXPECT_EQ(on_disk(), (MembershipMap{{"g", {"Zed", "alice", "bob", "carol"}}}));

  // Bob is on the list already, so the call answers false and the deleted file must not come back.
  std::filesystem::remove(file());
  EXPECT_FALSE(*accept_group_member(store(), "g", "bob"));
  EXPECT_FALSE(std::filesystem::exists(file()));

  // Each half of the pair is left empty once; either is enough for a refusal.
  for (auto [conversation, user] : {std::pair{"", "bob"}, std::pair{"g", ""}}) {
    auto refused = accept_group_member(store(), conversation, user);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().command_text(),
              "local store error: conversation_id and user_id required");
  }
  EXPECT_TRUE(is_accepted_member(store(), "g", "bob"));
  EXPECT_FALSE(is_accepted_member(store(), "g", "Bob"));
  EXPECT_FALSE(is_accepted_member(store(), "other", "bob"));
}

TEST_F(Membership, ListsFromTheFileKeepTheirOrderUntilTheNextAddition) {
  store().membership = {{"g", {"b", "a", "a"}}, {"a.b", {"x"}}};
  EXPECT_EQ(accepted_members(store(), "g"), (List{"b", "a", "a"}));
  EXPECT_EQ(accepted_members(store(), "a_b"), List{});  // ids are not sanitised
  // An addition tidies the whole list: b, a, a plus c becomes a, b, c, sorted and without the
  // second a.
  EXPECT_TRUE(*accept_group_member(store(), "g", "c"));
  EXPECT_EQ(accepted_members(store(), "g"), (List{"a", "b", "c"}));
}

TEST_F(Membership, UnacceptRemovesEveryOccurrenceAndEmptyEntries) {
  store().membership = {{"g", {"a", "b", "a"}}, {"h", {"a"}}, {"empty", {}}};
  // Both occurrences of a go from g. In h it is the only member, so the entry itself disappears,
  // while the entry that was empty from the start is not touched by these calls and still reaches
  // the file.
  EXPECT_TRUE(*unaccept_group_member(store(), "g", "a"));
  EXPECT_EQ(accepted_members(store(), "g"), List{"b"});
  EXPECT_TRUE(*unaccept_group_member(store(), "h", "a"));
  EXPECT_EQ(on_disk(), (MembershipMap{{"empty", {}}, {"g", {"b"}}}));

  // The three calls below remove nobody, so they answer false and the file stays absent.
  std::filesystem::remove(file());
  EXPECT_FALSE(*unaccept_group_member(store(), "g", "nobody"));
  EXPECT_FALSE(*unaccept_group_member(store(), "none", "a"));
  // An entry that was empty already is dropped from memory without a write.
  EXPECT_FALSE(*unaccept_group_member(store(), "empty", "a"));
  EXPECT_EQ(store().membership.count("empty"), 0u);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Membership, ReplaceAndForget) {
  // The given list is cleaned before it is stored: the empty id and the second b are dropped and
  // the rest sorted, leaving a, b.
  ASSERT_TRUE(replace_group_members(store(), "g", {"b", "", "a", "b"}).ok());
  EXPECT_EQ(on_disk(), (MembershipMap{{"g", {"a", "b"}}}));
  EXPECT_TRUE(*forget_group_members(store(), "g"));
  // Forgetting the last group writes an empty map and does not delete the file; on_disk would give
  // its marker otherwise.
  EXPECT_EQ(on_disk(), MembershipMap{});
  std::filesystem::remove(file());
  EXPECT_FALSE(*forget_group_members(store(), "g"));
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Membership, AFailedSaveLeavesTheListsAsTheyWere) {
  ASSERT_TRUE(accept_group_member(store(), "g", "carol").ok());
  std::filesystem::remove(file());
  std::filesystem::create_directory(file());  // membership.enc cannot be replaced
  auto accepted = accept_group_member(store(), "g", "bob");
  ASSERT_FALSE(accepted.ok());
  EXPECT_EQ(accepted.error().command_text().rfind("local store error: ", 0), 0u);
  EXPECT_FALSE(is_accepted_member(store(), "g", "bob"));
  // The other three changes meet the same blocked file. The list read at the end still holds just
  // carol, so a change may not stay in memory when its save fails.
  EXPECT_FALSE(unaccept_group_member(store(), "g", "carol").ok());
  EXPECT_FALSE(forget_group_members(store(), "g").ok());
  EXPECT_FALSE(replace_group_members(store(), "g", {"dave"}).ok());
  EXPECT_EQ(accepted_members(store(), "g"), std::vector<std::string>{"carol"});
}

}  // namespace
}  // namespace tessarin::group
