// Helpers for tests against the test room server that scripts/netns-run --room-server starts:
// its address and token keys from the environment, access tokens, control requests, a child
// program whose standard-error lines are read as they come, and waiting for a condition.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media_room/test_support.h"

namespace tessarin::testing {

struct RoomServer {
  std::string url;          // ws://127.0.0.1:PORT
  std::string control_url;  // http://127.0.0.1:PORT/control
};

// The server of the surrounding scripts/netns-run, or nothing outside one.
inline std::optional<RoomServer> room_server_from_environment() {
  const char* url = std::getenv("ROOM_SERVER_URL");
  const char* control = std::getenv("ROOM_CONTROL_URL");
  if (url == nullptr || control == nullptr || std::getenv("ROOM_API_KEY") == nullptr ||
      std::getenv("ROOM_API_SECRET") == nullptr) {
    return std::nullopt;
  }
  return RoomServer{url, control};
}

inline std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A room access token from the server's key pair (the server tool's own minting script).
inline std::string mint_token(const std::string& identity, const std::string& room) {
  auto run = run_program({NODE_PROGRAM, MINT_TOKEN_SCRIPT, identity, room});
  return run.exit_status == 0 ? trimmed(run.out) : std::string();
}

// POSTs to a test-control path ("/rooms/ROOM/delete"); true on a 2xx answer.
inline bool post_control(const RoomServer& server, const std::string& path) {
  auto run = run_program(
      {NODE_PROGRAM, "-e",
       "fetch(process.argv[1],{method:'POST'}).then(r=>process.exit(r.ok?0:1),()=>process.exit(1))",
       server.control_url + path});
  return run.exit_status == 0;
}

// GETs a test-control path ("/stats"); the answer's body, or "" on failure.
inline std::string get_control(const RoomServer& server, const std::string& path) {
  auto run = run_program({NODE_PROGRAM, "-e",
                          "fetch(process.argv[1]).then(r=>r.ok?r.text():Promise.reject())"
                          ".then(t=>process.stdout.write(t),()=>process.exit(1))",
                          server.control_url + path});
  return run.exit_status == 0 ? run.out : std::string();
}

// Polls `done` every 50 ms until it holds or `timeout` has passed.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A running program whose standard error is read line by line.
class ChildProgram {
 public:
  explicit ChildProgram(const std::vector<std::string>& argv) {
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(err_pipe[1]);
    err_ = err_pipe[0];
  }
  ~ChildProgram() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) ::close(err_);
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int number) { ::kill(pid_, number); }

  // The next whole line of standard error, or nothing when it closed or `timeout` passed.
  std::optional<std::string> next_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        lines_.push_back(line);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || err_ < 0) return std::nullopt;
      pollfd fd{err_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(err_, chunk, sizeof(chunk));
      if (n <= 0) {
        ::close(err_);
        err_ = -1;
        continue;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Reads lines until one equals `wanted`; false when the output ended or timed out first.
  bool wait_for_line(const std::string& wanted,
                     std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (auto line = next_line(std::chrono::duration_cast<std::chrono::milliseconds>(
               deadline - std::chrono::steady_clock::now()))) {
      if (*line == wanted) return true;
    }
    return false;
  }
  // Every line read so far, for failure messages.
  std::string transcript() const {
    std::string out;
    for (const auto& line : lines_) out += line + "\n";
    return out;
  }
  // Waits for the exit; the exit status, or -1 after a signal or `timeout`.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  bool exited_ = false;
  std::string buffer_;
  std::vector<std::string> lines_;
};

// A call_peer process: one command line in, one answer line out.
class PeerProcess {
 public:
  // `extra_environment` ("NAME=VALUE" entries) is added to this process's environment.
  explicit PeerProcess(const std::vector<std::string>& extra_environment = {}) {
    int in_pipe[2];
    int out_pipe[2];
    // Close-on-exec, so that later peers do not hold this one's input open.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    char* args[] = {const_cast<char*>(CALL_PEER_PATH), nullptr};
    std::vector<char*> environment;
    for (const auto& entry : extra_environment)
      environment.push_back(const_cast<char*>(entry.c_str()));
    for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
    environment.push_back(nullptr);
    if (posix_spawn(&pid_, CALL_PEER_PATH, &actions, nullptr, args, environment.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
  }
  ~PeerProcess() {
    if (in_ >= 0) ::close(in_);  // the peer leaves its call and ends
    if (pid_ > 0) {
      bool ended = wait_until([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; },
                              std::chrono::seconds(10));
      if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (out_ >= 0) ::close(out_);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Sends one command and answers its reply line ("" when the peer ended or took too long).
  std::string ask(const std::string& command,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::string line = command + "\n";
    if (in_ < 0 || ::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return {};
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string reply = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return reply;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return {};
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(out_, chunk, sizeof(chunk));
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace tessarin::testing
