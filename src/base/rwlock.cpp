/*
 * Sets up the pthread rwlock behind PoisonableRwLock with glibc's writer-preferring, non-recursive
 * kind; a failed init aborts the process.
 */
#include "base/rwlock.hpp"

#include <cstdlib>

namespace hg {

PoisonableRwLock::PoisonableRwLock() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  if (pthread_rwlock_init(&rw_, &attr) != 0) std::abort();
  pthread_rwlockattr_destroy(&attr);
}

PoisonableRwLock::~PoisonableRwLock() { pthread_rwlock_destroy(&rw_); }

}  // namespace hg
