/*
 * Checks that the application context is built on a separate thread with a large stack, and how
 * each kind of failure ends. run_on_thread_with_stack() reports a thread that could not be made as
 * a status, whereas build_context_or_exit() ends the process: code 101 for a failed build, code 1
 * for a missing thread.
 */
#include "app/startup/context_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "context/embedded_assets.h"

namespace tessarin::app {
namespace {

TEST(ContextThread, RunsTheBodyOnItsOwnThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  pthread_t caller = pthread_self();
  // The body writes to locals of this test by reference and they are read right after the call, so
  // the call must not return before the body has finished.
  auto status = run_on_thread_with_stack(kContextThreadStack, [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(other_thread);
  // At least, not exactly: the system may give a thread more than was asked for. 8 MiB is 8 * 1024
  // * 1024 = 8388608 bytes.
  EXPECT_GE(stack, std::size_t{8388608});
  EXPECT_EQ(kContextThreadStack, 8388608u);
}

TEST(ContextThread, ThreadThatCannotBeCreatedReportsTheSystemError) {
  bool ran = false;
  // A stack of one byte is below the minimum for a thread, so creation fails and the body must not
  // run.
  auto status = run_on_thread_with_stack(1, [&] { ran = true; });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().stage, ThreadFailure::Stage::kCreate);
  EXPECT_FALSE(status.error().os_error.empty());
  EXPECT_FALSE(ran);
}

TEST(ContextThread, BuildsTheContextFromTheEmbeddedAssets) {
  // Stays empty if the body never ran, which the check on built below tells apart from a build
  // that ran and failed.
  std::optional<Result<context::AppContext>> built;
  ASSERT_TRUE(run_on_thread_with_stack(kContextThreadStack, [&] {
                built.emplace(run_app_context_thread(context::embedded_asset_table()));
              }).ok());
  ASSERT_TRUE(built && built->ok());
  EXPECT_EQ(built->value().identity.identifier, "app.tessarin.desktop");
  EXPECT_EQ(built->value().assets.assets.size(), context::embedded_asset_table().assets.size());
}

}  // namespace
}  // namespace tessarin::app

namespace tessarin::app {
namespace {

using ContextThreadDeathTest = testing::Test;

TEST(ContextThreadDeathTest, AFailedBuildExitsWithCode101) {
  // The threadsafe style starts the test program anew for the child process instead of only
  // forking, which matters for code that creates threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      build_context_or_exit([]() -> Result<context::AppContext> { return fail("bad version"); }),
      testing::ExitedWithCode(101),
      "^\\[tessarin\\] failed to create the generated application context: bad version\n$");
  // An exception counts as a failed build too. The pattern leaves out the detail after the
  // message, as the exception's own text is not fixed.
  EXPECT_EXIT(
      build_context_or_exit([]() -> Result<context::AppContext> { throw std::bad_alloc(); }),
      testing::ExitedWithCode(101), "failed to create the generated application context");
}

TEST(ContextThreadDeathTest, AThreadThatCannotBeMadeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The second argument, 1, is the stack size. The message still says 8MiB because that part of
  // the text does not depend on the argument; the system's error follows it.
  EXPECT_EXIT(build_context_or_exit(
                  [] { return run_app_context_thread(context::embedded_asset_table()); }, 1),
              testing::ExitedWithCode(1),
              "^\\[tessarin\\] unable to create thread with 8MiB stack: .+\n$");
}

TEST(ContextThread, ASuccessfulBuildHandsTheContextBack) {
  context::AppContext context =
      build_context_or_exit([] { return run_app_context_thread(context::embedded_asset_table()); });
  EXPECT_EQ(context.identity.product_name, "Tessarin");
}

}  // namespace
}  // namespace tessarin::app
