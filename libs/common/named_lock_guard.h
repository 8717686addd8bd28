// A scoped hold of a host named lock: acquired by the constructor (when the
// lock is given), released by the destructor on every path.
#pragma once
#include "host/named_lock.h"

class NamedLockGuard {
 public:
  explicit NamedLockGuard(HostNamedLock* lock)
      : m_lock(lock), m_held(lock && host_named_lock_acquire(lock)) {}
  ~NamedLockGuard() {
    if (m_held) host_named_lock_release(m_lock);
  }
  NamedLockGuard(const NamedLockGuard&) = delete;
  NamedLockGuard& operator=(const NamedLockGuard&) = delete;
  bool held() const { return m_held; }

 private:
  HostNamedLock* m_lock;
  bool m_held;
};
