/*
 * Checks how the manifest build runs on a thread with a chosen stack size and what happens when it
 * fails. Some tests call run_on_thread_with_stack directly and then read what the body left in
 * captured locals. Others go through build_manifest_or_exit, which returns the manifest or ends
 * the process, so its failures are tested by exit code and stderr text.
 */
#include "app/startup/manifest_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "manifest/embedded_assets.h"

namespace tessarin::app {
namespace {

TEST(ManifestThread, RunsTheBodyOnItsOwnThreadWithAnEightMebibyteStack) {
  // The body fills these by reference and they are read right after the call, so
  // run_on_thread_with_stack must not return before the body has finished.
  std::size_t stack = 0;
  bool other_thread = false;
  pthread_t caller = pthread_self();
  auto status = run_on_thread_with_stack(kManifestThreadStack, [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(other_thread);
  // A lower bound, because the system may grant more than was asked; the constant itself is exact:
  // 8 * 1024 * 1024 = 8388608.
  EXPECT_GE(stack, std::size_t{8388608});
  EXPECT_EQ(kManifestThreadStack, 8388608u);
}

TEST(ManifestThread, ThreadThatCannotBeCreatedReportsTheSystemError) {
  bool ran = false;
  // One byte is below the smallest stack pthreads accept, so no thread starts and the body never
  // sets ran.
  auto status = run_on_thread_with_stack(1, [&] { ran = true; });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().stage, ThreadFailure::Stage::kCreate);
  EXPECT_FALSE(status.error().os_error.empty());
  EXPECT_FALSE(ran);
}

TEST(ManifestThread, BuildsTheContextFromTheEmbeddedAssets) {
  // Starts empty, so a body that never ran is told apart from a build that failed.
  std::optional<Result<manifest::AppManifest>> built;
  ASSERT_TRUE(run_on_thread_with_stack(kManifestThreadStack, [&] {
                built.emplace(run_manifest_thread(manifest::embedded_asset_table()));
              }).ok());
  ASSERT_TRUE(built && built->ok());
  EXPECT_EQ(built->value().identity.identifier, "app.tessarin.desktop");
  EXPECT_EQ(built->value().assets.assets.size(), manifest::embedded_asset_table().assets.size());
}

}  // namespace
}  // namespace tessarin::app

namespace tessarin::app {
namespace {

using ManifestThreadDeathTest = testing::Test;

TEST(ManifestThreadDeathTest, AFailedBuildExitsWithCode101) {
  // This style starts the test binary afresh for the child instead of continuing in a plain fork,
  // which matters when threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      build_manifest_or_exit([]() -> Result<manifest::AppManifest> { return fail("bad version"); }),
      testing::ExitedWithCode(101),
      "^\\[tessarin\\] failed to create the generated application context: bad version\n$");
  // A thrown exception must end like a returned failure, with the same code and prefix; the reason
  // text is left open.
  EXPECT_EXIT(
      build_manifest_or_exit([]() -> Result<manifest::AppManifest> { throw std::bad_alloc(); }),
      testing::ExitedWithCode(101), "failed to create the generated application context");
}

TEST(ManifestThreadDeathTest, AThreadThatCannotBeMadeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The trailing 1 is the stack size. This failure exits with 1, which sets it apart from a failed
  // build and its 101.
  EXPECT_EXIT(build_manifest_or_exit(
                  [] { return run_manifest_thread(manifest::embedded_asset_table()); }, 1),
              testing::ExitedWithCode(1),
              "^\\[tessarin\\] unable to create thread with 8MiB stack: .+\n$");
}

TEST(ManifestThread, ASuccessfulBuildHandsTheContextBack) {
  manifest::AppManifest built_manifest =
      build_manifest_or_exit([] { return run_manifest_thread(manifest::embedded_asset_table()); });
  EXPECT_EQ(built_manifest.identity.product_name, "Tessarin");
}

}  // namespace
}  // namespace tessarin::app
