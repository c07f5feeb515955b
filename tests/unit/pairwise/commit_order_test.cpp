// The order of the store's writes against an operating-system crash. A write layer records what
// the receiving party's store does during a catch-up (pages of openings, each line stored, one
// commit per page, then the page's cursor); for every point of that record and for several
// choices of which unflushed operations still reached the disk, the disk the crash would leave
// is built from a copy taken before, the party starts on it, fetches again from the cursor it
// had stored, and must end with every line exactly once and a session that opens what follows.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/file_writes.h"
#include "engine/local_store_open.h"
#include "pairwise/session_messaging.h"
#include "pairwise/session_persistence.h"
#include "store/message_records.h"
#include "store/store_writes.h"
#include "unit/pairwise/session_parties.h"

namespace tessarin::pairwise {

using crypto::as_bytes;
using crypto::CryptoState;

namespace {

using namespace parties;  // NOLINT(google-build-using-namespace)
namespace fs = std::filesystem;

// Does what the system's layer does, and records it. `durable` marks what is on disk for sure
// once the operation returns (a durable replace); everything else is durable only once a later
// flush has returned.
class RecordingWrites final : public FileWrites {
 public:
  enum class Kind { kWrite, kRename, kFlush };
  struct Op {
    Kind kind;
    fs::path path;
    fs::path to;
    std::vector<std::uint8_t> bytes;
    bool durable = false;
  };
  std::vector<Op> ops;

  Status replace_durably(const fs::path& target, std::span<const std::uint8_t> bytes) override {
    ops.push_back({Kind::kWrite, target, {}, {bytes.begin(), bytes.end()}, true});
    return system_file_writes().replace_durably(target, bytes);
  }
  Status replace_unsynced(const fs::path& target, std::span<const std::uint8_t> bytes) override {
    ops.push_back({Kind::kWrite, target, {}, {bytes.begin(), bytes.end()}});
    return system_file_writes().replace_unsynced(target, bytes);
  }
  Result<fs::path> write_temp(const fs::path& target,
                              std::span<const std::uint8_t> bytes) override {
    auto temp = system_file_writes().write_temp(target, bytes);
    if (temp.ok()) ops.push_back({Kind::kWrite, *temp, {}, {bytes.begin(), bytes.end()}});
    return temp;
  }
  Status rename(const fs::path& from, const fs::path& to) override {
    ops.push_back({Kind::kRename, from, to, {}});
    return system_file_writes().rename(from, to);
  }
  Status flush_all(const fs::path& on) override {
    ops.push_back({Kind::kFlush, on, {}, {}});
    return system_file_writes().flush_all(on);
  }
};

// Which of the operations after the last flush before the crash still reached the disk.
enum class Survivors { kNone, kAll, kOdd, kEven, kRandom };

// The store root an operating-system crash just before operation `crash` leaves: the copy taken
// before the record, every operation made durable before the crash, and the chosen survivors
// of the rest. A rename whose file never reached the disk leaves an empty file.
void build_crashed_root(const fs::path& baseline, const fs::path& live_root, const fs::path& out,
                        const std::vector<RecordingWrites::Op>& ops, std::size_t crash,
                        Survivors survivors, std::mt19937& random) {
  fs::remove_all(out);
  fs::copy(baseline, out, fs::copy_options::recursive);
  std::size_t last_flush = 0;  // operations before this index are durable
  for (std::size_t i = 0; i < crash; ++i)
    if (ops[i].kind == RecordingWrites::Kind::kFlush) last_flush = i;
  auto mapped = [&](const fs::path& p) { return out / p.lexically_relative(live_root); };
  for (std::size_t i = 0; i < crash; ++i) {
    const auto& op = ops[i];
    bool kept = i < last_flush || op.durable;
    if (!kept) {
      switch (survivors) {
        case Survivors::kNone:
          break;
        case Survivors::kAll:
          kept = true;
          break;
        case Survivors::kOdd:
          kept = i % 2 == 1;
          break;
        case Survivors::kEven:
          kept = i % 2 == 0;
          break;
        case Survivors::kRandom:
          kept = random() % 2 == 0;
          break;
      }
    }
    if (!kept) continue;
    if (op.kind == RecordingWrites::Kind::kWrite) {
      fs::create_directories(mapped(op.path).parent_path());
      ASSERT_TRUE(write_file_atomic(mapped(op.path), op.bytes).ok());
    } else if (op.kind == RecordingWrites::Kind::kRename) {
      std::error_code ec;
      fs::rename(mapped(op.path), mapped(op.to), ec);
      if (ec) {
        ASSERT_TRUE(write_file_atomic(mapped(op.to), std::string_view()).ok());
      }
    }
  }
}

constexpr int kLines = 9;
constexpr int kPage = 3;
const std::string kConversation = "conv-1";

std::string line_id(int n) {
  return "line-" + std::to_string(n);
}

void store_line(const store::LocalStore& store, int n, const std::string& text) {
  store::LocalMessageMeta meta{line_id(n), kConversation, n, "received", "alice"};
  ASSERT_TRUE(store::write_message_record(store, meta, as_bytes(text)).ok());
}

std::map<std::string, std::string> stored_lines(const store::LocalStore& store) {
  std::map<std::string, std::string> lines;
  auto read = store::read_conversation_messages(store, kConversation);
  EXPECT_TRUE(read.ok());
  for (const auto& record : *read) {
    EXPECT_FALSE(lines.contains(record.meta.id)) << "shown twice: " << record.meta.id;
    lines[record.meta.id] = std::string(record.payload.begin(), record.payload.end());
  }
  return lines;
}

TEST(CommitOrder, AnOperatingSystemCrashLosesOnlyUncommittedLinesAndTheyOpenAgain) {
  Conversation c;
  // Every message the sender sends: line n is message n; two more follow the catch-up.
  std::vector<std::string> sealed;
  for (int n = 0; n < kLines + 2; ++n)
    sealed.push_back(c.alice.seal(c.a(), "text " + std::to_string(n)));
  // Line 0 before the record: the peer's first-use trust is written then.
  ASSERT_EQ(c.bob.open(c.b(), sealed[0]), ok_open("text 0", "alice"));
  store_line(*c.bob.state.local_store, 0, "text 0");
  commit(c.bob);
  const Key32 dek = c.bob.state.local_store->dek;
  const fs::path baseline = c.bob.dir.path() / "baseline";
  fs::copy(c.bob.root(), baseline, fs::copy_options::recursive);

  RecordingWrites recording;
  c.bob.state.local_store->writes = &recording;
  // The catch-up: the cursor (the last line passed) is stored once its page's commit returned;
  // `cursors` maps the operation count at that moment to the cursor.
  std::map<std::size_t, int> cursors{{0, 0}};
  for (int n = 1; n <= kLines; ++n) {
    ASSERT_EQ(c.bob.open(c.b(), sealed[n]), ok_open("text " + std::to_string(n), "alice"));
    store_line(*c.bob.state.local_store, n, "text " + std::to_string(n));
    if (n % kPage == 0) {
      commit(c.bob);
      cursors[recording.ops.size()] = n;
    }
  }
  c.bob.state.local_store->writes = &system_file_writes();
  ASSERT_GT(recording.ops.size(), 10u);

  std::mt19937 random(7);
  const fs::path crashed = c.bob.dir.path() / "crashed";
  for (std::size_t crash = 0; crash <= recording.ops.size(); ++crash) {
    for (Survivors survivors : {Survivors::kNone, Survivors::kAll, Survivors::kOdd,
                                Survivors::kEven, Survivors::kRandom, Survivors::kRandom}) {
      SCOPED_TRACE("crash before operation " + std::to_string(crash) + ", survivors " +
                   std::to_string(static_cast<int>(survivors)));
      build_crashed_root(baseline, c.bob.root(), crashed, recording.ops, crash, survivors, random);
      // The cursor the page had stored when the crash came.
      int cursor = std::prev(cursors.upper_bound(crash))->second;

      CryptoState after;
      auto reopened = engine::open_local_store(crashed, dek);
      ASSERT_TRUE(reopened.ok()) << reopened.error().message();
      after.local_store.emplace(std::move(reopened).value());
      ASSERT_TRUE(restore_sessions(after).ok());
      std::map<std::string, std::string> lines = stored_lines(*after.local_store);
      for (int n = 0; n <= cursor; ++n)
        ASSERT_TRUE(lines.contains(line_id(n))) << "a committed line is missing: " << n;

      // Fetched again from the cursor on: a line held is skipped, every other one opens.
      for (int n = cursor + 1; n <= kLines + 1; ++n) {
        if (lines.contains(line_id(n))) continue;
        auto opened =
            open_with_session(after, c.b(), sealed[n], std::string("alice"), std::nullopt);
        ASSERT_TRUE(opened.ok()) << "line " << n << ": " << opened.error().command_text();
        ASSERT_EQ(opened->plaintext, "text " + std::to_string(n)) << n;
        store_line(*after.local_store, n, *opened->plaintext);
      }
      lines = stored_lines(*after.local_store);
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines + 2));
      for (int n = 0; n <= kLines + 1; ++n)
        ASSERT_EQ(lines[line_id(n)], "text " + std::to_string(n));
    }
  }
}

}  // namespace
}  // namespace tessarin::pairwise
