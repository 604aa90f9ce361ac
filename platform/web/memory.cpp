#include "platform/web/memory.h"

#include <malloc.h>

#include <atomic>

namespace web {

void giveBackFreedMemory() {
  static std::atomic<bool> trimming{false};
  if (trimming.exchange(true, std::memory_order_acquire)) return;
  ::malloc_trim(0);
  trimming.store(false, std::memory_order_release);
}

void giveLargeBlocksBack() {
  // Setting the bound fixes it (and the heap's trim bound with it).
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace web
