/*
 * Checks the way of a command from its name and arguments to its answer: the lookup in the command
 * table, the reading of arguments, and the thread the handler runs on. Most tests share a fixture
 * with an empty state and an application whose main thread is a queue. Answers arrive through a
 * respond callback; synchronous commands call it before dispatch returns, asynchronous ones need
 * the queue drained first. Further tests hold link previews in a local server to measure what is
 * left for REST requests, break a named lock on purpose, and send calls through the command
 * thread.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "app/command_worker.h"
#include "common/named_mutex.h"
#include "platform/runtime/async_runtime.h"
#include "support/local_http_server.h"

namespace tessarin::app {
namespace {

// Plays the main thread with a queue: other threads post tasks, and whichever thread calls
// drain_until runs them. Events are dropped and an exit request is accepted without effect.
class QueueApp final : public AppHandle {
 public:
  Status emit(std::string_view, const json::Ordered&) override { return {}; }
  bool request_exit(int) override { return true; }
  MainWindow* main_window() override { return nullptr; }
  // Queues the task and returns, even when called on the draining thread; a task does not run
  // until drain_until reaches it.
  void post_to_main(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
  }
  // Runs posted tasks until `count` answers arrived or the time is up.
  void drain_until(const std::function<bool()>& done) {
    // The ten seconds cover the whole drain and do not start again with each task.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is looked at again after a task has run, not when another thread changes
    // something, so a thread that fulfils it must also post a task. It is called without mutex_
    // held: the command thread test takes its own mutex in it, and its callbacks post while
    // holding that mutex, so holding mutex_ here would take the two locks in opposite orders and
    // could deadlock.
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Running out of time is not reported; the caller has to check afterwards that what it
        // waited for is there.
        if (!wake_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) break;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Runs outside the lock, because a task may post another one and std::mutex cannot be locked
      // twice by the same thread.
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
};

// An empty store: reading succeeds and finds nothing, which differs from a read that fails.
// Writing and removing report success but keep nothing, so a value set is not found again.
class NoCredentials final : public platform::CredentialStore {
 public:
  Result<std::optional<SecureString>> get(std::string_view, std::string_view) override {
    return std::optional<SecureString>{};
  }
  Status set(std::string_view, std::string_view, const SecureString&) override { return {}; }
  Status remove(std::string_view, std::string_view) override { return {}; }
};

class NoLinks final : public platform::LinkOpener {
 public:
  Status open(std::string_view) override { return fail("no browser in tests"); }
};

// GoogleTest builds a new fixture for each test, so a setting changed in one, such as
// close_to_tray, is back at its start in the next. The members are declared so that services and
// env come after what they are built from.
class DispatcherTest : public ::testing::Test {
 protected:
  ManagedState state;
  QueueApp app;
  NoCredentials credentials;
  NoLinks links;
  PlatformServices services{credentials, links};
  CommandEnv env{state, app, services};

  // Dispatches and returns (known, answers so far).
  std::pair<bool, std::vector<CommandAnswer>> call(const std::string& name,
                                                   std::string_view payload) {
    // Shared with the callback, which for an asynchronous command can outlive this function. The
    // copy returned holds the answers given before dispatch came back, so this helper suits
    // synchronous commands and unknown names.
    auto answers = std::make_shared<std::vector<CommandAnswer>>();
    Invocation inv;
    inv.name = name;
    inv.args.payload = json::parse(payload).value();
    inv.respond = [answers](CommandAnswer a) { answers->push_back(std::move(a)); };
    bool known = dispatch_command(env, std::move(inv));
    return {known, *answers};
  }
};

// The count of asynchronous rows together with the eight names looked up below fixes that set
// exactly: names are unique, so a ninth would break the count. Adding an asynchronous command
// means changing both.
TEST_F(DispatcherTest, TableHasEveryCommandOnceWithEightAsynchronousAndFiveOnTheMainThread) {
  std::set<std::string_view> names;
  int async = 0;
  for (const auto& spec : command_table()) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    // The lower bound is met exactly by unfurl_url with its 10 characters.
    EXPECT_GE(spec.name.size(), 10u);
    EXPECT_LE(spec.name.size(), 36u);
    if (!is_synchronous(spec.mode)) ++async;
  }
  EXPECT_EQ(async, 8);
  for (auto name : {"open_external_url", "shell_new_message_attention", "shell_set_close_to_tray",
                    "shell_show_window", "lifecycle_graceful_shutdown"}) {
    ASSERT_NE(find_command(name), nullptr) << name;
    EXPECT_EQ(find_command(name)->mode, RunMode::kSyncOnMain) << name;
  }
  for (auto name :
       {"unfurl_url", "fetch_http_bytes", "api_http_request", "call_key_wait", "call_session_start",
        "call_session_set_muted", "call_session_disconnect", "call_session_get_state"}) {
    ASSERT_NE(find_command(name), nullptr) << name;
    EXPECT_FALSE(is_synchronous(find_command(name)->mode)) << name;
  }
  // These two modes decide whether a command counts against the share for remote fetches; the test
  // with slow previews further down depends on the REST command being outside it.
  EXPECT_EQ(find_command("unfurl_url")->mode, RunMode::kAsyncRemote);
  EXPECT_EQ(find_command("fetch_http_bytes")->mode, RunMode::kAsyncRemote);
  EXPECT_EQ(find_command("api_http_request")->mode, RunMode::kAsync);
}

// The argument is read once, by the row, before the setting changes: anything but a boolean
// leaves the setting as it was.
TEST_F(DispatcherTest, CloseToTrayTakesOnlyABoolean) {
  auto [known, set] = call("shell_set_close_to_tray", R"({"enabled":true})");
  ASSERT_TRUE(known);
  ASSERT_EQ(set.size(), 1u);
  ASSERT_TRUE(set[0].ok());
  // The setting is true by now, and "false", 0 and null are values a loose conversion would read
  // as off. If one of them got through, the check after the loop would find the setting changed.
  for (const char* bad :
       {R"({"enabled":"false"})", R"({"enabled":0})", R"({"enabled":null})", R"({})"}) {
    auto [bad_known, answers] = call("shell_set_close_to_tray", bad);
    ASSERT_EQ(answers.size(), 1u) << bad;
    ASSERT_FALSE(answers[0].ok()) << bad;
    EXPECT_TRUE(answers[0].error().starts_with(
        "invalid args `enabled` for command `shell_set_close_to_tray`: "))
        << answers[0].error();
  }
  EXPECT_TRUE(state.desktop.close_to_tray.load());
}

// Covers case, a trailing space or newline, a missing last letter and the empty name. An unknown
// name returns false and leaves respond uncalled, so the caller has to answer it, with the text
// from command_not_found.
TEST_F(DispatcherTest, NamesMatchExactly) {
  for (const char* name :
       {"Crypto_ping", "crypto_ping ", "crypto_pin", "CRYPTO_PING", "", "crypto_ping\n"}) {
    auto [known, answers] = call(name, "{}");
    EXPECT_FALSE(known) << name;
    EXPECT_TRUE(answers.empty()) << name;
  }
  EXPECT_EQ(command_not_found("Crypto_ping"), "Command Crypto_ping not found");
}

// The store is closed here, so crypto_drop_session with a proper argument would answer that the
// store is not initialized. Getting the argument error shows that the arguments are read first. In
// the serverTs case 1e3 is a whole number by value but is refused for being written as floating
// point, and is quoted back as 1000.0.
TEST_F(DispatcherTest, ArgumentErrorsAnswerBeforeTheHandlerRuns) {
  struct Case {
    const char* name;
    const char* payload;
    const char* error;
  } cases[] = {
      {"crypto_drop_session", "{}",
       "invalid args `sessionHandle` for command `crypto_drop_session`: command "
       "crypto_drop_session missing "
       "required key sessionHandle"},
      {"shell_set_close_to_tray", R"({"enabled":"yes"})",
       "invalid args `enabled` for command `shell_set_close_to_tray`: invalid type: string "
       "\"yes\", expected a "
       "boolean"},
      {"crypto_group_soft_accept_members", R"({"request":{"conversationId":"c"}})",
       "invalid args `request` for command `crypto_group_soft_accept_members`: missing field "
       "`userIds`"},
      {"local_store_put_message", R"({"request":{"id":"a","conversationId":"c","serverTs":1e3}})",
       "invalid args `request` for command `local_store_put_message`: invalid type: floating point "
       "`1000.0`, "
       "expected i64"},
      {"crypto_establish_session", R"({"request":"x"})",
       "invalid args `request` for command `crypto_establish_session`: invalid type: string \"x\", "
       "expected struct "
       "EstablishSessionRequest"},
  };
  for (const auto& c : cases) {
    auto [known, answers] = call(c.name, c.payload);
    EXPECT_TRUE(known);
    ASSERT_EQ(answers.size(), 1u) << c.name;
    ASSERT_FALSE(answers[0].ok()) << c.name;
    EXPECT_EQ(answers[0].error(), c.error);
  }
  // The refused "yes" in the second case must not have reached the setting, which starts as false.
  EXPECT_FALSE(state.desktop.close_to_tray.load());
}

// Filled in by hand because call() sends JSON. The flag alone leads to the refusal: no payload is
// given, and the error names the key the command wanted first.
TEST_F(DispatcherTest, RawBytesPayloadIsRefusedPerKey) {
  auto answers = std::make_shared<std::vector<CommandAnswer>>();
  Invocation inv;
  inv.name = "crypto_drop_session";
  inv.args.raw_bytes = true;
  inv.respond = [answers](CommandAnswer a) { answers->push_back(std::move(a)); };
  ASSERT_TRUE(dispatch_command(env, std::move(inv)));
  ASSERT_EQ(answers->size(), 1u);
  EXPECT_EQ(answers->at(0).error(),
            "invalid args `sessionHandle` for command `crypto_drop_session`: command "
            "crypto_drop_session expected "
            "a value for key sessionHandle but the IPC call used a bytes payload");
}

TEST_F(DispatcherTest, AsynchronousCommandsReturnAtOnceAndAnswerFromTheirTask) {
  auto answers = std::make_shared<std::vector<CommandAnswer>>();
  for (int i = 0; i < 2; ++i) {
    Invocation inv;
    inv.name = "fetch_http_bytes";
    inv.args.payload = json::parse("{}").value();
    inv.respond = [answers](CommandAnswer a) { answers->push_back(std::move(a)); };
    ASSERT_TRUE(dispatch_command(env, std::move(inv)));
  }
  // Both calls lack their url, yet even this error is not given inline. The vector has no lock, so
  // the test relies on the answers being delivered by the tasks that the next line drains on this
  // thread.
  EXPECT_TRUE(answers->empty());  // nothing answered inline
  app.drain_until([&] { return answers->size() == 2; });
  ASSERT_EQ(answers->size(), 2u);
  for (const auto& a : *answers) {
    EXPECT_EQ(a.error(),
              "invalid args `url` for command `fetch_http_bytes`: command fetch_http_bytes missing "
              "required key url");
  }
}

// Link previews of slow sites hold their workers until the sites answer; the REST bridge must
// still reach the server at once.
TEST_F(DispatcherTest, SlowLinkPreviewsLeaveTheRestBridgeItsWorkers) {
  ::setenv("TESSARIN_TEST_ALLOW_LOOPBACK", "1", 1);
  // Has to be larger than the share for remote fetches, so that some previews are still queued
  // while the running ones are held.
  constexpr int kPreviews = 32;
  // Guards release and the two counters, which the server's handlers change on their own threads.
  // These variables stand before the server because its handler refers to them and they must
  // outlive it.
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  int in_flight = 0, most_in_flight = 0;
  testing::LocalHttpServer server(
      [&](const testing::RecordedRequest& request, testing::ReplyStream& out) {
        if (request.target.rfind("/v1/", 0) == 0) {
          out.send(testing::http_response(200, {{"Content-Type", "application/json"}}, "{}"));
          return;
        }
        {
          std::unique_lock<std::mutex> lock(mutex);
          most_in_flight = std::max(most_in_flight, ++in_flight);
          changed.notify_all();
          // Holds the reply until the test lets go. The limit keeps a failing test from hanging,
          // and is twice the ten seconds that drain_until waits for the REST answer.
          changed.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
          --in_flight;
        }
        out.send(testing::http_response(200, {{"Content-Type", "text/html"}},
                                        "<title>slow site</title>"));
      });
  // Called before the first ASSERT on the REST answer, since a failed ASSERT leaves the test at
  // once and the held handlers would then sit out their limit. The flag stays true, so previews
  // that start later are not held.
  const auto release_all = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  };

  auto previews = std::make_shared<std::vector<CommandAnswer>>();
  for (int i = 0; i < kPreviews; ++i) {
    Invocation inv;
    inv.name = "unfurl_url";
    inv.args.payload =
        json::Value::from_json(json::Ordered{{"url", server.url("/page/" + std::to_string(i))}});
    inv.respond = [previews](CommandAnswer a) { previews->push_back(std::move(a)); };
    ASSERT_TRUE(dispatch_command(env, std::move(inv)));
  }
  const auto share = static_cast<int>(platform::remote_fetch_share().limit());
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Waits until the previews fill their share, so that the REST request is sent at the worst
    // moment. A timeout passes unnoticed here and shows up in the comparison of most_in_flight
    // with the share.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return in_flight == share; });
  }

  auto api = std::make_shared<std::vector<CommandAnswer>>();
  Invocation inv;
  inv.name = "api_http_request";
  inv.args.payload = json::Value::from_json(
      json::Ordered{{"req", {{"method", "GET"}, {"url", server.url("/v1/config")}}}});
  inv.respond = [api](CommandAnswer a) { api->push_back(std::move(a)); };
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(dispatch_command(env, std::move(inv)));
  app.drain_until([&] { return !api->empty(); });
  // Taken before the previews are released, so the time cannot profit from workers they give back.
  const auto waited = std::chrono::steady_clock::now() - sent;
  release_all();

  ASSERT_EQ(api->size(), 1u) << "the REST request waited behind the previews";
  ASSERT_TRUE(api->front().ok()) << api->front().error();
  EXPECT_EQ(api->front().value().at("status"), 200);
  EXPECT_LT(waited, std::chrono::seconds(2));

  app.drain_until([&] { return previews->size() == static_cast<std::size_t>(kPreviews); });
  ASSERT_EQ(previews->size(), static_cast<std::size_t>(kPreviews)) << "every preview is answered";
  for (const auto& answer : *previews) {
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value().at("title"), "slow site");
  }
  EXPECT_EQ(most_in_flight, share) << "previews run within their share, never beyond it";
  // With the share below the number of workers, at least one worker is left that previews cannot
  // occupy.
  EXPECT_LT(share, static_cast<int>(platform::shared_runtime_workers()));
  ::unsetenv("TESSARIN_TEST_ALLOW_LOOPBACK");
}

// An exception that unwinds through a NamedLock leaves the mutex broken, and the next lock on it
// ends the process even though the exception was caught. EXPECT_DEATH runs the block in a child
// process and matches what it writes to standard error.
TEST(NamedMutexDeathTest, BrokenLockEndsTheProcessNamingTheLock) {
  EXPECT_DEATH(
      {
        NamedMutex m("session mutex");
        try {
          NamedLock lock(m);
          throw std::runtime_error("boom");
        } catch (...) {
        }
        NamedLock again(m);
      },
      "^session mutex");
  // A label given to the lock takes the place of the mutex's own name: the message begins with
  // local, not with local store mutex.
  EXPECT_DEATH(
      {
        NamedMutex m("local store mutex");
        try {
          NamedLock lock(m);
          throw std::runtime_error("boom");
        } catch (...) {
        }
        NamedLock again(m, "local");
      },
      "^local poisoned");
}

// The host's route: synchronous commands run on the command thread, off the main thread, in
// the order sent; a window command runs on the main thread in its turn (the next one waits for
// it); the answers come in the order sent.
TEST_F(DispatcherTest, TheCommandThreadKeepsTheOrderSentAndRunsWindowCommandsOnTheMainThread) {
  struct Answered {
    int index;
    std::thread::id thread;
    std::string text;
  };
  // Answers come from both the command thread and the main thread, so the list needs a lock.
  std::mutex mutex;
  std::vector<Answered> answered;
  const std::thread::id main_thread = std::this_thread::get_id();
  // Window commands at 1 and 3 sit between commands for the command thread, so an answer that
  // overtook another would show. The last two have bad arguments: even a refusal must keep its
  // turn and its thread.
  const std::pair<const char*, const char*> calls[] = {
      {"crypto_drop_session", R"({"sessionHandle":"sess_x"})"},
      {"shell_set_close_to_tray", R"({"enabled":true})"},
      {"local_store_list_conversations", "{}"},
      {"shell_set_close_to_tray", R"({"enabled":"yes"})"},
      {"crypto_drop_session", "{}"},
  };
  {
    // Lives in an inner block, so the worker is gone before the answers are read below without the
    // lock.
    CommandWorker worker;
    for (int i = 0; i < 5; ++i) {
      Invocation inv;
      inv.name = calls[i].first;
      inv.args.payload = json::parse(calls[i].second).value();
      // The index is captured by value because the loop variable has moved on by the time the
      // answer comes; the rest is captured by reference and outlives the worker.
      inv.respond = [&, i](CommandAnswer a) {
        std::lock_guard<std::mutex> lock(mutex);
        answered.push_back(
            {i, std::this_thread::get_id(), a.ok() ? json::dump(a.value()) : "ERR:" + a.error()});
        app.post_to_main([] {});  // wakes the main loop below
      };
      ASSERT_TRUE(route_command(worker, env, std::move(inv)));
    }
    Invocation unknown;
    // No respond is set: route_command must refuse the name by returning false, without trying to
    // answer.
    unknown.name = "crypto_pingx";
    EXPECT_FALSE(route_command(worker, env, std::move(unknown)));
    app.drain_until([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return answered.size() == 5;
    });
  }
  ASSERT_EQ(answered.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    // The list is in order of arrival, so an equal index at each place means that the answers came
    // in the order sent.
    EXPECT_EQ(answered[i].index, i);
    const bool on_main = i == 1 || i == 3;
    EXPECT_EQ(answered[i].thread == main_thread, on_main) << i;
  }
  EXPECT_EQ(answered[0].text, "ERR:local store not initialized");
  EXPECT_EQ(answered[1].text, "null");
  EXPECT_EQ(answered[2].text, "ERR:local store not initialized");
  EXPECT_EQ(answered[3].text.rfind("ERR:invalid args `enabled`", 0), 0u);
  EXPECT_EQ(answered[4].text.rfind("ERR:invalid args `sessionHandle`", 0), 0u);
}

}  // namespace
}  // namespace tessarin::app
