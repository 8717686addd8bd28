// Test helper: host memory placed so that its distance to the arena base is
// a given engine address plus a multiple of 2^32, outside the reservation. A
// pointer there, cut to 32 bits as an engine address, lands on that address.
#pragma once
#include <sys/mman.h>

#include <cstdint>
#include <initializer_list>

#include "host/arena.h"

class ArenaAlias {
 public:
  // Maps the pages holding the alias of [a, a + n); at() is nullptr when no
  // candidate place was free.
  ArenaAlias(u32 a, size_t n) {
    const uint64_t page = 4096;
    const uint64_t base = reinterpret_cast<uintptr_t>(g_arena_base);
    for (int64_t k : {-1, -2, -3, 2, 3, 4}) {
      if (k < 0 && base < static_cast<uint64_t>(-k) * kArenaSpan) continue;
      const uint64_t target = base + static_cast<uint64_t>(k) * kArenaSpan + a;
      const uint64_t start = target & ~(page - 1);
      const size_t length = static_cast<size_t>((target + n - start + page - 1) & ~(page - 1));
      void* p = mmap(reinterpret_cast<void*>(start), length, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      if (p == MAP_FAILED) continue;
      if (reinterpret_cast<uintptr_t>(p) != start) {  // a kernel without the flag
        munmap(p, length);
        continue;
      }
      pages_ = p;
      length_ = length;
      object_ = reinterpret_cast<unsigned char*>(target);
      return;
    }
  }
  ~ArenaAlias() {
    if (pages_) munmap(pages_, length_);
  }
  ArenaAlias(const ArenaAlias&) = delete;
  ArenaAlias& operator=(const ArenaAlias&) = delete;

  template <class T>
  T* at() const {
    return reinterpret_cast<T*>(object_);
  }

 private:
  void* pages_ = nullptr;
  size_t length_ = 0;
  unsigned char* object_ = nullptr;
};
