/*
 * Puts sealed bytes on disk through store.writes, at once or at a later commit, and keeps the
 * waiting ones in store.pending. They sit there in two maps by path, answers and states, which
 * reads look at before the disk. commit_store_writes empties the maps; it runs on request, ahead
 * of each durable write, and when the waiting writes reach a bound.
 */
#include "store/store_writes.h"

#include <utility>

#include "common/atomic_file.h"

namespace tessarin::store {
namespace {

namespace fs = std::filesystem;

using Waiting = std::map<fs::path, std::vector<std::uint8_t>>;

crypto::CryptoResult<void> io(const Status& status) {
  if (!status.ok()) return fail(crypto::CryptoError::from_io(status.error()));
  return {};
}

struct Placed {
  fs::path temp;
  fs::path target;
};

// Writes a temporary file for each waiting entry and appends the pairs to `out` for
// move_into_place. The map is left as it is, so after a failure the next commit starts over with
// the same bytes.
crypto::CryptoResult<void> write_temps(const LocalStore& store, const Waiting& waiting,
                                       std::vector<Placed>& out) {
  for (const auto& [target, bytes] : waiting) {
    auto temp = store.writes->write_temp(target, bytes);
    if (!temp.ok()) return fail(crypto::CryptoError::from_io(temp.error()));
    out.push_back({std::move(temp).value(), target});
  }
  return {};
}

crypto::CryptoResult<void> move_into_place(const LocalStore& store,
                                           const std::vector<Placed>& placed) {
  for (const Placed& one : placed)
    TESSARIN_TRY_VOID(io(store.writes->rename(one.temp, one.target)));
  return {};
}

}  // namespace

crypto::CryptoResult<void> write_store_file_now(const LocalStore& store, const fs::path& path,
                                                crypto::ByteView sealed) {
  TESSARIN_TRY_VOID(commit_store_writes(store));
  return io(store.writes->replace_durably(path, sealed));
}

crypto::CryptoResult<void> write_store_file_unsynced(const LocalStore& store, const fs::path& path,
                                                     crypto::ByteView sealed) {
  TESSARIN_TRY_VOID(io(store.writes->replace_unsynced(path, sealed)));
  // Without this mark a commit with both maps empty would return early and never flush the record.
  store.pending.unflushed = true;
  return {};
}

crypto::CryptoResult<void> write_store_file_at_commit(const LocalStore& store, const fs::path& path,
                                                      crypto::Bytes sealed, WaitRank rank) {
  Waiting& waiting = rank == WaitRank::kAnswer ? store.pending.answers : store.pending.states;
  // A later write of the same path replaces the bytes but still counts as a step: 500 writes of
  // one session file trigger a commit with a single entry waiting.
  waiting[path] = std::move(sealed);
  const auto now = std::chrono::steady_clock::now();
  // The clock starts when the count goes from 0 to 1. It is looked at only when another write
  // arrives; no timer runs here.
  if (store.pending.waiting_steps++ == 0) store.pending.first_waiting = now;
  if (store.pending.waiting_steps >= kWaitingStepsBound ||
      now - store.pending.first_waiting >= kWaitingTimeBound)
    return commit_store_writes(store);
  return {};
}

Result<std::vector<std::uint8_t>> read_store_file(const LocalStore& store, const fs::path& path) {
  for (const Waiting* waiting : {&store.pending.states, &store.pending.answers}) {
    if (auto it = waiting->find(path); it != waiting->end()) return it->second;
  }
  return read_file_bytes(path);
}

bool store_file_waiting(const LocalStore& store, const fs::path& path) {
  return store.pending.states.contains(path) || store.pending.answers.contains(path);
}

void forget_waiting_file(const LocalStore& store, const fs::path& path) {
  store.pending.states.erase(path);
  store.pending.answers.erase(path);
}

crypto::CryptoResult<void> commit_store_writes(const LocalStore& store) {
  PendingWrites& pending = store.pending;
  if (!pending.unflushed && pending.answers.empty() && pending.states.empty()) return {};
  std::vector<Placed> answers, states;
  TESSARIN_TRY_VOID(write_temps(store, pending.answers, answers));
  TESSARIN_TRY_VOID(write_temps(store, pending.states, states));
  // The message records and answers written so far, and the temporary files, reach the disk
  // before any answer or state replaces its file.
  TESSARIN_TRY_VOID(io(store.writes->flush_all(store.root)));
  pending.unflushed = false;
  if (!answers.empty()) {
    TESSARIN_TRY_VOID(move_into_place(store, answers));
    // Dropped only after every answer is in place: if a rename fails, all answers stay waiting and
    // are written again.
    pending.answers.clear();
    // With no states to follow, the flush at the end makes the answers durable and this one is
    // skipped.
    if (!states.empty()) TESSARIN_TRY_VOID(io(store.writes->flush_all(store.root)));
  }
  if (!states.empty()) TESSARIN_TRY_VOID(move_into_place(store, states));
  pending.states.clear();
  if (!answers.empty() || !states.empty())
    TESSARIN_TRY_VOID(io(store.writes->flush_all(store.root)));
  pending.waiting_steps = 0;
  return {};
}

}  // namespace tessarin::store
