// Two claims of one app data folder in one process behave as two starts would: the lock is per
// open file, and both ends meet on a private session bus.
#include "platform/process/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace tessarin::platform {
namespace {

using Kind = InstanceClaim::Kind;
using std::chrono::milliseconds;
using tessarin::testing::pump_for;
using tessarin::testing::pump_until;

class BusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { bus = std::make_unique<tessarin::testing::PrivateBus>(); }
  void TearDown() override { bus.reset(); }
  static inline std::unique_ptr<tessarin::testing::PrivateBus> bus;
};
[[maybe_unused]] auto* const kBusEnvironment =
    ::testing::AddGlobalTestEnvironment(new BusEnvironment);

const InstanceTimeouts kQuick{milliseconds(5000), milliseconds(500)};

// A later start, on a thread of its own while this thread runs the main loop of the first.
std::future<InstanceClaim> start_second(const std::filesystem::path& folder,
                                        InstanceTimeouts timeouts = kQuick,
                                        std::string startup_id = "") {
  return std::async(std::launch::async,
                    [=] { return claim_app_data_folder(folder, startup_id, timeouts); });
}

InstanceClaim pump_until_ready(std::future<InstanceClaim>& second) {
  EXPECT_TRUE(
      pump_until([&] { return second.wait_for(milliseconds(0)) == std::future_status::ready; },
                 milliseconds(10000)));
  return second.get();
}

class SingleInstance : public ::testing::Test {
 protected:
  tessarin::testing::TempDir dir_;
  std::filesystem::path folder_ = dir_.path() / "app.tessarin.desktop";
};

TEST_F(SingleInstance, ASecondStartBringsTheFirstForwardOnceItIsReady) {
  InstanceClaim first = claim_app_data_folder(folder_, "", kQuick);
  ASSERT_EQ(first.kind, Kind::kFirst) << first.detail;
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / kInstanceLockFile));

  // Asked while the first is still starting: answered "not ready", asked again.
  auto second = start_second(folder_, kQuick, "launcher-id_TIME42");
  pump_for(milliseconds(300));
  EXPECT_EQ(second.wait_for(milliseconds(0)), std::future_status::timeout);
  std::vector<std::string> presented;
  first.instance->serve_present([&](const std::string& id) { presented.push_back(id); });

  InstanceClaim outcome = pump_until_ready(second);
  EXPECT_EQ(outcome.kind, Kind::kPresented) << outcome.detail;
  EXPECT_EQ(outcome.instance, nullptr);
  EXPECT_EQ(presented, std::vector<std::string>{"launcher-id_TIME42"});

  // Without a startup id the id is empty.
  auto third = start_second(folder_);
  EXPECT_EQ(pump_until_ready(third).kind, Kind::kPresented);
  EXPECT_EQ(presented, (std::vector<std::string>{"launcher-id_TIME42", ""}));
}

TEST_F(SingleInstance, SeparateFoldersRunSideBySideAndOneFolderHasOneName) {
  std::filesystem::path other = dir_.path() / "other" / "app.tessarin.desktop";
  InstanceClaim a = claim_app_data_folder(folder_, "", kQuick);
  InstanceClaim b = claim_app_data_folder(other, "", kQuick);
  EXPECT_EQ(a.kind, Kind::kFirst) << a.detail;
  EXPECT_EQ(b.kind, Kind::kFirst) << b.detail;

  std::string name = instance_bus_name(folder_);
  EXPECT_TRUE(name.starts_with("app.tessarin.desktop.instance_")) << name;
  EXPECT_EQ(name.size(), std::string("app.tessarin.desktop.instance_").size() + 32);
  EXPECT_TRUE(g_dbus_is_name(name.c_str()));
  EXPECT_NE(instance_bus_name(other), name);
  // Another spelling of the same folder.
  std::filesystem::create_directory_symlink(folder_, dir_.path() / "link");
  EXPECT_EQ(instance_bus_name(dir_.path() / "link"), name);
  EXPECT_EQ(instance_bus_name(dir_.path() / "." / "app.tessarin.desktop" / ""), name);
}

// The folder names who the person talks to: a new one is the owner's alone, and one an earlier
// version left open to others is closed.
TEST_F(SingleInstance, TheClaimedFolderIsTheOwnersAlone) {
  const auto mode_of = [](const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  const std::filesystem::path fresh = dir_.path() / "new" / "app.tessarin.desktop";
  InstanceClaim first = claim_app_data_folder(fresh, "", kQuick);
  ASSERT_EQ(first.kind, Kind::kFirst) << first.detail;
  EXPECT_EQ(mode_of(fresh), 0700u);
  EXPECT_EQ(mode_of(fresh.parent_path()), 0700u);

  ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  InstanceClaim earlier = claim_app_data_folder(folder_, "", kQuick);
  ASSERT_EQ(earlier.kind, Kind::kFirst) << earlier.detail;
  EXPECT_EQ(mode_of(folder_), 0700u);
}

TEST_F(SingleInstance, AFolderIsFreeOnceItsHolderEnds) {
  InstanceClaim first = claim_app_data_folder(folder_, "", kQuick);
  ASSERT_EQ(first.kind, Kind::kFirst);
  first.instance.reset();
  EXPECT_EQ(claim_app_data_folder(folder_, "", kQuick).kind, Kind::kFirst);

  // A holder that ends while a later start waits for it: the later start takes the folder.
  InstanceClaim ending = claim_app_data_folder(folder_, "", kQuick);
  ASSERT_EQ(ending.kind, Kind::kFirst);
  auto second = start_second(folder_);
  pump_for(milliseconds(300));
  ending.instance.reset();
  InstanceClaim outcome = pump_until_ready(second);
  EXPECT_EQ(outcome.kind, Kind::kFirst) << outcome.detail;
  EXPECT_NE(outcome.instance, nullptr);
}

TEST_F(SingleInstance, AHolderThatCannotBeReachedIsReportedInBoundedTime) {
  // The lock held by a process that is not on this bus.
  std::filesystem::create_directories(folder_);
  int fd = ::open((folder_ / kInstanceLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  auto started = std::chrono::steady_clock::now();
  InstanceClaim unnamed = claim_app_data_folder(folder_, "", kQuick);
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(3000));
  EXPECT_EQ(unnamed.kind, Kind::kUnreachable);
  EXPECT_NE(unnamed.detail.find("does not answer on this session bus"), std::string::npos)
      << unnamed.detail;
  ::close(fd);

  // A holder on the bus whose main loop does not turn (this thread does not pump).
  InstanceClaim frozen = claim_app_data_folder(folder_, "", kQuick);
  ASSERT_EQ(frozen.kind, Kind::kFirst);
  frozen.instance->serve_present([](const std::string&) {});
  started = std::chrono::steady_clock::now();
  InstanceClaim unanswered =
      start_second(folder_, InstanceTimeouts{milliseconds(800), milliseconds(500)}).get();
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(3000));
  EXPECT_EQ(unanswered.kind, Kind::kUnreachable);
  EXPECT_FALSE(unanswered.detail.empty());
}

TEST_F(SingleInstance, AFolderThatCannotBeMadeIsLeftUnchecked) {
  std::ofstream(dir_.path() / "file") << "x";
  InstanceClaim claim = claim_app_data_folder(dir_.path() / "file" / "app.tessarin.desktop", "");
  EXPECT_EQ(claim.kind, Kind::kUnchecked);
  EXPECT_NE(claim.detail.find("cannot create"), std::string::npos) << claim.detail;
}

}  // namespace
}  // namespace tessarin::platform
