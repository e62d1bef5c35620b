// Fresh memory of the memory manager in whole pages: a new slab, and the grown part of a large
// block. Both are written in full soon after (the slab block by block, the grown part by
// zeroing it), so their pages are asked for at once instead of one page fault each: a large
// formula otherwise takes a fault every 4 KiB of its variable table and of its clauses. Only
// the pages inside the block are asked for; where the system cannot do this, the pages come
// one fault at a time as before. Nothing here changes contents or byte counts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "vexl_mem.h"

static void
populate_pages (void *ptr, size_t size)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const uintptr_t page = 4096;
  uintptr_t first = ((uintptr_t) ptr + page - 1) & ~(page - 1);
  uintptr_t last = ((uintptr_t) ptr + size) & ~(page - 1);
  if (last > first)
    madvise ((void *) first, last - first, MADV_POPULATE_WRITE);
#else
  (void) ptr;
  (void) size;
#endif
}

void *
vexl_mem_new_slab (size_t size)
{
  void *slab = std::malloc (size);
  if (slab)
    populate_pages (slab, size);
  return slab;
}

void
vexl_mem_zero_grown (char *grown, size_t size)
{
  populate_pages (grown, size);
  std::memset (grown, 0, size);
}
