// A locked, restarted or frozen keyring costs no stored data. Each test runs its own D-Bus
// session with its own gnome-keyring (unlocked with a password, so that it has a login
// collection), drives the program through the headless harness, and locks, kills or stops the
// keyring daemon in between.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "common/atomic_file.h"
#include "support/private_bus.h"
#include "support/shell_output.h"
#include "support/temp_dir.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Used twice: SetUp pipes it into the daemon, which makes the login collection with it, and
// unlock_login sends it again over D-Bus. Both uses have to give the same bytes, or the later
// unlock is refused.
constexpr const char* kPassword = "ci-password";
// lock_login spells this path out once more inside its shell command and then looks for this
// constant in the reply, so the two have to stay the same.
constexpr const char* kLogin = "/org/freedesktop/secrets/collection/login";

std::string run(const std::string& command) {
  return testing::shell_output(command);
}

// One headless harness process: one line in, one answer line out.
class Harness {
 public:
  // A null environment argument makes the child inherit this process's environment, so the folders
  // and the bus address have to be set before a Harness is built. The child's standard error is
  // left alone and shows up in the test's own output.
  Harness() {
    const char* argv[] = {TESSARIN_INVOKE, nullptr};
    gint in_fd = -1, out_fd = -1;
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would collect the child itself, and the waitpid in
    // the destructor would have nothing to wait for.
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, &in_fd,
                                  &out_fd, nullptr, &error)) {
      ADD_FAILURE() << "cannot start the harness: " << error->message;
      g_error_free(error);
      return;
    }
    in_ = fdopen(in_fd, "w");
    out_ = fdopen(out_fd, "r");
  }
  // The order matters: closing the child's input gives it the end of file on which it finishes,
  // and waitpid then blocks until it has. A test that leaves the scope of a Harness can therefore
  // look at the store folder knowing that this process writes nothing more.
  ~Harness() {
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    if (pid_ > 0) {
      ::waitpid(pid_, nullptr, 0);
      g_spawn_close_pid(pid_);
    }
  }
  // A copy would close the same streams and wait for the same process a second time.
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // The answer line as JSON: {"ok": value} or {"err": text}.
  json call(const std::string& cmd, const json& args = json::object()) {
    // dump() without an indent writes one line and escapes line breaks inside strings, so the
    // newline added here is the end of the request.
    std::string line = json{{"cmd", cmd}, {"args", args}}.dump() + "\n";
    std::fputs(line.c_str(), in_);
    // A stream on a pipe is fully buffered. Without the flush the request would stay in this
    // process while both sides wait for each other.
    std::fflush(in_);
    std::string answer;
    char buf[65536];
    // fgets takes at most 65535 bytes a turn, so a longer answer, such as a big message list, is
    // gathered over several turns until its newline arrives. A harness that has ended gives null
    // and stops the loop.
    while (std::fgets(buf, sizeof buf, out_) != nullptr) {
      answer += buf;
      if (!answer.empty() && answer.back() == '\n') break;
    }
    // With exceptions off, an empty or cut answer becomes a discarded value. It is turned into an
    // "err" object, so a harness that died shows up as a failed expectation naming the command.
    auto parsed = json::parse(answer, nullptr, false);
    if (parsed.is_discarded()) return json{{"err", "harness: no answer to " + cmd}};
    return parsed;
  }
  // The failure is not fatal: the test goes on with a null value, and a caller that indexes into
  // the result needs its own ASSERT first.
  json ok(const std::string& cmd, const json& args = json::object()) {
    json answer = call(cmd, args);
    EXPECT_TRUE(answer.contains("ok")) << cmd << ": " << answer.dump();
    return answer.contains("ok") ? answer["ok"] : json();
  }
  std::string err(const std::string& cmd, const json& args = json::object()) {
    json answer = call(cmd, args);
    EXPECT_TRUE(answer.contains("err")) << cmd << ": " << answer.dump();
    return answer.contains("err") ? answer["err"].get<std::string>() : "";
  }

 private:
  GPid pid_ = 0;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

// The tests compare the whole object with what secrets_load_session answers, so a field lost or
// changed on the way through the keyring fails them. The order of the keys plays no part, since
// json objects compare by key.
const json kSession = {{"accessToken", "a"}, {"refreshToken", "r"}, {"expiresAt", 1},
                       {"userId", "u"},      {"deviceId", "d"},     {"sessionId", "s"},
                       {"username", "n"},    {"displayName", "N"},  {"apiBaseUrl", "https://x"}};

// SetUp builds the surroundings in a fixed order: folders and environment, then the bus, then the
// daemon, then this test's own connection. The tests use that connection to find and unlock the
// daemon, while the program under test runs in separate Harness processes that make their own.
class KeyringOutage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keyring daemon, also the one the bus starts again later, lives in this folder.
    const fs::path base = temp_.path();
    // The folders have to exist before the daemon starts in them. The runtime folder is closed to
    // other users below, as XDG_RUNTIME_DIR has to be.
    for (const char* name : {"home", "data", "runtime"}) fs::create_directories(base / name);
    ::chmod((base / "runtime").c_str(), 0700);
    ::setenv("HOME", (base / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
    ::setenv("LOCALAPPDATA", (base / "data").c_str(), 1);
    // No prompt can be shown: an unlock request is refused at once.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("GNOME_KEYRING_CONTROL");
    // Started after the environment is set, because a daemon that the bus launches later has to
    // find the same folders and the same missing display.
    bus_.emplace();
    // printf adds no newline, so the password the daemon reads is byte for byte the one
    // unlock_login sends. The redirection keeps the daemon, which lives on in the background, off
    // the output that run() collects.
    run(std::string("printf ") + kPassword +
        " | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1");
    GError* error = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(connection_, nullptr) << error->message;
    // The command may return before the daemon has taken its bus name. The loop asks every 10 ms,
    // 500 times at most, so it sleeps for no more than about five seconds.
    for (int i = 0; i < 500 && daemon_pid() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(daemon_pid(), 0) << "the keyring daemon did not start";
  }
  // SIGCONT goes first because a stopped process does not act on SIGTERM until it continues, and
  // the freezing test can end early with the daemon still stopped. The pid is asked for again here
  // since a test may have replaced the daemon.
  void TearDown() override {
    if (connection_ != nullptr) {
      if (pid_t pid = daemon_pid(); pid > 0) {
        ::kill(pid, SIGCONT);
        ::kill(pid, SIGTERM);
      }
      g_object_unref(connection_);
    }
  }

  // Where the store lies when local_store_init gets an empty request, as in all tests here: under
  // the "data" folder that SetUp puts into the environment.
  fs::path root() const {
    return temp_.path() / "data" / "app.tessarin.desktop" / "local_store_v1";
  }

  // The caller owns the reply and has to unref it; null means the call failed. Floating parameters
  // are consumed by the call. error_text is written on failure and otherwise left as it was. A
  // service that does not answer costs at most ten seconds.
  GVariant* call(const char* destination, const char* path, const char* interface,
                 const char* method, GVariant* parameters, std::string* error_text = nullptr) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, destination, path, interface, method, parameters,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply == nullptr) {
      if (error_text != nullptr) *error_text = error->message;
      g_error_free(error);
    }
    return reply;
  }

  // The process that owns the Secret Service name now; 0 when none does.
  pid_t daemon_pid() {
    // The question goes to the bus, not to the keyring, so it is answered while the daemon is
    // stopped and does not start a daemon that has ended.
    GVariant* reply =
        call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"));
    if (reply == nullptr) return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
  }

  // Ends the daemon; the next client's call makes the bus start it again, locked.
  void kill_daemon() {
    pid_t pid = daemon_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // Signal 0 delivers nothing and just tells whether the process still exists. The wait matters
    // because a call made too early could still reach the old, unlocked daemon.
    for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(::kill(pid, 0), 0) << "the keyring daemon did not end";
  }

  void lock_login() {
    // The call a user's session makes when it locks the keyring.
    std::string out =
        run("gdbus call --session --dest org.freedesktop.secrets --object-path "
            "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
            "\"['/org/freedesktop/secrets/collection/login']\" 2>&1");
    // Lock answers with the paths it has locked, so finding the login path in the output shows
    // that the lock took effect and that gdbus did not merely print an error.
    ASSERT_NE(out.find(kLogin), std::string::npos) << out;
  }

  // Unlocks the login collection with its password, as the session's login does.
  void unlock_login() {
    std::string error;
    // A secret is handed over within a session. The "plain" kind sends it as it is, so no key
    // exchange is needed, and its input is an empty string.
    GVariant* opened = call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                            "org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), &error);
    ASSERT_NE(opened, nullptr) << error;
    GVariant* output = nullptr;
    const gchar* session = nullptr;
    // "v" hands out a new reference in output, while "&o" lends a pointer into opened. For that
    // reason opened is released last, after session has been used.
    g_variant_get(opened, "(v&o)", &output, &session);
    // The parts are the session path, the parameters (empty for a plain session), the password
    // bytes and the content type. The value is floating and is taken over by the g_variant_new of
    // the call below.
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kPassword, std::strlen(kPassword), 1),
        "text/plain");
    GVariant* unlocked =
        call("org.freedesktop.secrets", "/org/freedesktop/secrets",
             "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
             "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", kLogin, secret), &error);
    // An EXPECT, so that the references below are released on failure too.
    EXPECT_NE(unlocked, nullptr) << error;
    if (unlocked != nullptr) g_variant_unref(unlocked);
    g_variant_unref(output);
    g_variant_unref(opened);
  }

  // Every file under the store root with its bytes.
  std::map<std::string, std::string> store_files() const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // A missing root sets ec and gives an empty map without an exception.
    for (fs::recursive_directory_iterator it(root(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = fs::relative(it->path(), root()).string();
      if (it->is_directory()) {
        // Folders are entered with a trailing slash and no content, so a folder that appears or
        // vanishes changes the map even when it is empty.
        out[name + "/"] = "";
      } else {
        auto bytes = read_file_bytes(it->path());
        out[name] = bytes.ok() ? std::string(bytes->begin(), bytes->end()) : "<unreadable>";
      }
    }
    return out;
  }

  // A store with an identity, a session to "bob", the signed-in session and 50 messages.
  // Answers the identity's public key.
  std::string fill_store() {
    // Local to this function: the process has ended when the function returns, so a snapshot taken
    // next sees a store at rest.
    Harness harness;
    json init = harness.ok("local_store_init", {{"request", json::object()}});
    EXPECT_EQ(init["alreadyReady"], false);
    std::string identity = harness.ok("crypto_generate_identity")["identityPublicB64"];
    // The identity's own bundle stands in for bob's, so the session is set up without a second
    // party.
    json bundle = harness.ok("crypto_export_public_bundle", {{"handle", "id_local"}});
    harness.ok("crypto_establish_session", {{"request",
                                             {{"localHandle", "id_local"},
                                              {"remoteBundle", bundle},
                                              {"initiator", true},
                                              {"peerUserId", "bob"},
                                              {"peerDeviceId", "d1"},
                                              {"acceptIdentityChange", false}}}});
    for (int i = 0; i < 50; ++i) {
      harness.ok("local_store_put_message", {{"request",
                                              {{"id", "m" + std::to_string(i)},
                                               {"conversationId", "c1"},
                                               {"serverTs", i},
                                               {"sendState", "sent"},
                                               {"peerUserId", "bob"},
                                               {"payload", "text " + std::to_string(i)}}}});
    }
    harness.ok("secrets_store_session", {{"session", kSession}});
    return identity;
  }

  // A new process opens everything as it was stored.
  void expect_store_opens(const std::string& identity) {
    Harness harness;
    json init = harness.ok("local_store_init", {{"request", json::object()}});
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(init["sessions"].size(), 1u) << init.dump();
    EXPECT_EQ(init["sessions"][0]["peerUserId"], "bob");
    // On a store that has an identity this command has to answer the stored one. A different key
    // here would mean that the old identity had been lost or replaced.
    EXPECT_EQ(harness.ok("crypto_generate_identity")["identityPublicB64"], identity);
    EXPECT_EQ(harness.ok("local_store_list_messages", {{"conversationId", "c1"}}).size(), 50u);
    EXPECT_EQ(harness.ok("secrets_load_session"), kSession);
    for (const auto& [name, bytes] : store_files()) {
      EXPECT_EQ(name.find("quarantine"), std::string::npos) << name;
    }
  }

  // Members are destroyed in reverse order, so the bus goes away before the folder its processes
  // use.
  tessarin::testing::TempDir temp_;
  // Optional so that SetUp can choose the moment the bus starts; a plain member would start it
  // before the environment is set.
  std::optional<tessarin::testing::PrivateBus> bus_;
  GDBusConnection* connection_ = nullptr;
};

TEST_F(KeyringOutage, ALockedCollectionIsAKeyringErrorAndMovesNothing) {
  const std::string identity = fill_store();
  const auto before = store_files();
  lock_login();
  {
    Harness harness;
    std::string refused = harness.err("local_store_init", {{"request", json::object()}});
    // rfind with position 0 looks at the start of the text alone, so comparing with 0 is a prefix
    // check. The text after the prefix may vary.
    EXPECT_EQ(refused.rfind("local store error: keyring: ", 0), 0u) << refused;
    EXPECT_NE(refused.find("locked"), std::string::npos) << refused;
    EXPECT_EQ(harness.err("secrets_has_session").rfind("keyring error: ", 0), 0u);
    EXPECT_EQ(harness.err("secrets_load_session").rfind("keyring error: ", 0), 0u);
    EXPECT_EQ(harness.err("secrets_clear_session").rfind("keyring error: ", 0), 0u);
  }
  // Taken after the refused harness has ended. Equal maps mean that no file was added, removed,
  // rewritten or moved aside.
  EXPECT_EQ(store_files(), before);
  unlock_login();
  expect_store_opens(identity);
}

TEST_F(KeyringOutage, ARunningProcessReconnectsAfterTheDaemonRestarts) {
  const std::string identity = fill_store();
  const auto before = store_files();
  {
    Harness harness;
    // Opens the store while the keyring can still be read; the sealing below depends on this.
    harness.ok("local_store_init", {{"request", json::object()}});
    kill_daemon();
    // The bus starts the daemon again for the next call, with the login collection locked.
    std::string locked = harness.err("secrets_has_session");
    EXPECT_EQ(locked.rfind("keyring error: ", 0), 0u) << locked;
    EXPECT_NE(locked.find("locked"), std::string::npos) << locked;
    // The open store does not need the keyring.
    EXPECT_TRUE(harness
                    .ok("crypto_seal_message",
                        {{"request", {{"sessionHandle", "sess_bob__d1"}, {"plaintext", "x"}}}})
                    .contains("ciphertextB64"));
    {
      // The counterpart to the open store: a new process has to ask the keyring for the key first,
      // and is refused while the collection is locked.
      Harness second;
      std::string refused = second.err("local_store_init", {{"request", json::object()}});
      EXPECT_EQ(refused.rfind("local store error: keyring: ", 0), 0u) << refused;
    }
    unlock_login();
    // The same process as before the restart, so this passes only if it can work with the new
    // daemon without being started again.
    EXPECT_EQ(harness.ok("secrets_load_session"), kSession);
    EXPECT_EQ(harness.ok("local_store_init", {{"request", json::object()}})["alreadyReady"], true);
  }
  auto after = store_files();
  // Only the session that sealed a message was written again.
  after.erase("sessions/bob__d1.blob");
  // Sealing changes that session's blob, so it is taken out of both maps. That it is still there
  // and readable is checked by expect_store_opens, which finds the session to bob.
  auto expected = before;
  expected.erase("sessions/bob__d1.blob");
  EXPECT_EQ(after, expected);
  expect_store_opens(identity);
}

TEST_F(KeyringOutage, AFrozenServiceDoesNotStopAnOpenStore) {
  fill_store();
  Harness harness;
  harness.ok("local_store_init", {{"request", json::object()}});
  pid_t pid = daemon_pid();
  ASSERT_GT(pid, 0);
  // A stopped daemon keeps its bus name, so a request to it would hang instead of failing. That
  // makes this case different from a daemon that is locked or gone.
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(harness
                  .ok("crypto_seal_message",
                      {{"request", {{"sessionHandle", "sess_bob__d1"}, {"plaintext", "x"}}}})
                  .contains("ciphertextB64"));
  EXPECT_EQ(harness.ok("local_store_list_messages", {{"conversationId", "c1"}}).size(), 50u);
  // The limit is what shows that neither command waited for the keyring: a request to the stopped
  // daemon would get no answer until SIGCONT, which comes after this line.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ::kill(pid, SIGCONT);
}

}  // namespace
}  // namespace tessarin
