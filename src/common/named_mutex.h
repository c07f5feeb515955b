// Mutexes that carry a name. A holder that leaves by an exception marks the mutex broken; the
// next attempt to take it ends the process with a message that starts with the mutex's name.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>

namespace tessarin {

[[noreturn]] void fatal_broken_lock(std::string_view name);

class NamedMutex {
 public:
  explicit constexpr NamedMutex(std::string_view name) : name_(name) {}
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  std::string_view name() const { return name_; }
  bool broken() const { return broken_.load(); }

 private:
  friend class NamedLock;
  std::mutex mutex_;
  std::string_view name_;
  std::atomic<bool> broken_{false};
};

// Scoped holder of a NamedMutex. `reported_name` replaces the mutex's own name in the fatal
// message where a caller reports the lock under a shorter name.
class NamedLock {
 public:
  explicit NamedLock(NamedMutex& mutex, std::string_view reported_name = {})
      : mutex_(mutex), exceptions_at_entry_(std::uncaught_exceptions()) {
    mutex_.mutex_.lock();
    if (mutex_.broken_.load()) {
      mutex_.mutex_.unlock();
      fatal_broken_lock(reported_name.empty() ? mutex_.name_ : reported_name);
    }
  }
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  ~NamedLock() {
    if (std::uncaught_exceptions() > exceptions_at_entry_) mutex_.broken_.store(true);
    mutex_.mutex_.unlock();
  }

 private:
  NamedMutex& mutex_;
  int exceptions_at_entry_;
};

}  // namespace tessarin
