/*
 * Checks which folder is chosen for application data, with the settings passed in as values so
 * that the machine's own environment plays no part. The first absolute path wins, in the order
 * local app data, XDG data, home; settings that are unset, empty or relative are passed over.
 */
#include "common/app_data_folder.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// The values in env follow that same order. A home path gets .local/share added before the
// application's folder, the other two do not.
struct FolderCase {
  const char* name;
  AppDataEnvironment env;
  const char* expected;  // nullptr: unresolved
};

TEST(AppDataFolder, ChoosesTheFirstAbsoluteSetting) {
  const FolderCase cases[] = {
      {"local app data wins", {"/la", "/xdg", "/home/u"}, "/la/app.tessarin.desktop"},
      {"trailing separator is not doubled",
       {"/la/", std::nullopt, std::nullopt},
       "/la/app.tessarin.desktop"},
      {"empty local app data is ignored", {"", "/xdg", "/home/u"}, "/xdg/app.tessarin.desktop"},
      {"relative local app data is ignored",
       {"rel", "/xdg", "/home/u"},
       "/xdg/app.tessarin.desktop"},
      {"relative xdg is ignored",
       {std::nullopt, "data", "/home/u"},
       "/home/u/.local/share/app.tessarin.desktop"},
      {"home fallback",
       {std::nullopt, std::nullopt, "/home/u"},
       "/home/u/.local/share/app.tessarin.desktop"},
      {"relative home is unusable", {std::nullopt, "", "home"}, nullptr},
      {"nothing set", {std::nullopt, std::nullopt, std::nullopt}, nullptr},
  };
  for (const auto& c : cases) {
    auto folder = app_data_dir_from(c.env);
    if (c.expected == nullptr) {
      ASSERT_FALSE(folder.ok()) << c.name;
      EXPECT_EQ(folder.error(), "could not resolve app data directory") << c.name;
    } else {
      ASSERT_TRUE(folder.ok()) << c.name;
      EXPECT_EQ(folder->string(), c.expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace tessarin
