#include "platform/media_room/livekit/callback_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace tessarin::platform::media::ffi {
namespace {

using namespace std::chrono_literals;

proto::FfiEvent disconnect_answer(std::uint64_t async_id) {
  proto::FfiEvent event;
  event.mutable_disconnect()->set_async_id(async_id);
  return event;
}

// A waiter whose answer arrived before it started to wait still gets it after a burst of
// answers nobody awaits, more than the queue keeps of those.
TEST(CallbackQueue, AwaitedAnswerOutlivesABurstOfUnawaitedOnes) {
  CallbackQueue queue(4);
  std::uint64_t connect = queue.expect();
  queue.deliver(connect, disconnect_answer(connect));
  for (std::uint64_t stray = 1000; stray < 1010; ++stray) {
    queue.deliver(stray, disconnect_answer(stray));
  }
  EXPECT_EQ(queue.stored(), 5U);  // the awaited answer and the four newest strays
  auto answer = queue.wait(connect, 0ms);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->disconnect().async_id(), connect);
}

TEST(CallbackQueue, WaiterWakesWhenItsAnswerArrivesFromAnotherThread) {
  CallbackQueue queue(4);
  std::uint64_t first = queue.expect();
  std::uint64_t second = queue.expect();
  std::thread client([&] {
    std::this_thread::sleep_for(20ms);
    queue.deliver(second, disconnect_answer(second));
    queue.deliver(first, disconnect_answer(first));
  });
  auto answer = queue.wait(first, 10s);
  client.join();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->disconnect().async_id(), first);
  EXPECT_TRUE(queue.wait(second, 0ms).ok());
  EXPECT_EQ(queue.stored(), 0U);
}

// An answer that never comes ends the wait with an error; should it come after all, it is not
// kept but handed back to the deliverer, which releases what it owns (a connected room).
TEST(CallbackQueue, LostAnswerEndsTheWaitAndALateOneComesBack) {
  CallbackQueue queue(2);
  std::uint64_t lost = queue.expect();
  EXPECT_FALSE(queue.wait(lost, 10ms).ok());
  auto late = queue.deliver(lost, disconnect_answer(lost));
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->disconnect().async_id(), lost);
  EXPECT_FALSE(queue.deliver(2000, disconnect_answer(2000)).has_value());
  EXPECT_EQ(queue.stored(), 1U);
  EXPECT_FALSE(queue.wait(lost, 0ms).ok());
}

TEST(CallbackQueue, ForgottenIdIsNoLongerKeptPastTheBound) {
  CallbackQueue queue(1);
  std::uint64_t failed = queue.expect();
  queue.forget(failed);
  queue.deliver(failed, disconnect_answer(failed));
  queue.deliver(3000, disconnect_answer(3000));
  EXPECT_EQ(queue.stored(), 1U);
  EXPECT_FALSE(queue.wait(failed, 0ms).ok());
}

}  // namespace
}  // namespace tessarin::platform::media::ffi
