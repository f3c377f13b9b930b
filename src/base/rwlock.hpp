#pragma once
// A read-write lock that is fair to writers (once a writer waits, later readers queue behind
// it, so a stream of redactions cannot starve a rule replacement) and that becomes unusable
// when a writer fails (throws) while holding it. libstdc++'s std::shared_mutex prefers
// readers, hence glibc's writer-preferring rwlock kind.
#include <pthread.h>

#include <atomic>
#include <exception>
#include <utility>

namespace hg {

class PoisonableRwLock {
 public:
  PoisonableRwLock();
  ~PoisonableRwLock();
  PoisonableRwLock(const PoisonableRwLock&) = delete;
  PoisonableRwLock& operator=(const PoisonableRwLock&) = delete;

  void lock_shared() { pthread_rwlock_rdlock(&rw_); }
  void unlock_shared() { pthread_rwlock_unlock(&rw_); }
  void lock() { pthread_rwlock_wrlock(&rw_); }
  void unlock() { pthread_rwlock_unlock(&rw_); }

  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void poison() { poisoned_.store(true, std::memory_order_release); }

 private:
  pthread_rwlock_t rw_;
  std::atomic<bool> poisoned_{false};
};

// A value guarded by a PoisonableRwLock. Guards say whether the lock was unusable when taken;
// the holder decides what that means.
template <class T>
class Guarded {
 public:
  template <class... A>
  explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}

  class ReadGuard {
   public:
    explicit ReadGuard(const Guarded& g) : g_(&g) { g_->lock_.lock_shared(); }
    ~ReadGuard() { g_->lock_.unlock_shared(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    bool poisoned() const { return g_->lock_.poisoned(); }
    const T& operator*() const { return g_->value_; }
    const T* operator->() const { return &g_->value_; }

   private:
    const Guarded* g_;
  };

  class WriteGuard {
   public:
    explicit WriteGuard(Guarded& g) : g_(&g), exceptions_(std::uncaught_exceptions()) {
      g_->lock_.lock();
    }
    ~WriteGuard() {
      // Unwinding out of a write section may have left the value half-changed.
      if (std::uncaught_exceptions() > exceptions_) g_->lock_.poison();
      g_->lock_.unlock();
    }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    bool poisoned() const { return g_->lock_.poisoned(); }
    T& operator*() { return g_->value_; }
    T* operator->() { return &g_->value_; }

   private:
    Guarded* g_;
    int exceptions_;
  };

  ReadGuard read() const { return ReadGuard(*this); }
  WriteGuard write() { return WriteGuard(*this); }

  // Test hook: makes the lock unusable as a failed writer would.
  void poison_for_test() { lock_.poison(); }

 private:
  mutable PoisonableRwLock lock_;
  T value_;
};

}  // namespace hg
