// Memory manager: every block of the library goes through here with its exact size, so the
// current byte count, its peak and the optional hard limit are exact.
//
// Blocks of up to VEXL_SMALL_MAX bytes come from slabs owned by the manager, one free list per
// size class: the many small stacks that grow one doubling at a time and the constraints of a
// large formula then cost a pop and a push each instead of a round trip through malloc, and a
// resize within the same class keeps its block. Larger blocks go to malloc. The byte counts
// follow the sizes the callers give, never the class sizes; the slabs go back to the system
// when the manager is deleted.
#include "vexl_mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexl_error.h"


// Under AddressSanitizer the unused parts of slabs and the free blocks are poisoned, so that
// out-of-bounds and use-after-free accesses to small blocks are still reported.
#if defined(__SANITIZE_ADDRESS__)
#define VEXL_MEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXL_MEM_ASAN 1
#endif
#endif
#ifdef VEXL_MEM_ASAN
#include <sanitizer/asan_interface.h>
#define VEXL_POISON(p, n) ASAN_POISON_MEMORY_REGION ((p), (n))
#define VEXL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION ((p), (n))
#else
#define VEXL_POISON(p, n) ((void) (p), (void) (n))
#define VEXL_UNPOISON(p, n) ((void) (p), (void) (n))
#endif

namespace
{

// Classes 3..15 hold 64, 80, ..., 256 bytes; classes 16..19 hold 512, 1024, 2048, 4096 bytes.
// Nothing is smaller than 64 bytes, so that a stack's first doublings stay in its block.
inline unsigned
size_class (size_t size)
{
  if (size <= 64)
    return 3u;
  if (size <= 256)
    return (unsigned) ((size - 1) >> 4);
  unsigned bits = 64u - (unsigned) __builtin_clzll ((unsigned long long) (size - 1));
  return 16u + (bits - 9u);
}

inline size_t
class_bytes (unsigned c)
{
  return c < 16 ? (size_t) (c + 1) << 4 : (size_t) 512 << (c - 16);
}

inline bool
is_small (size_t size)
{
  return size <= VEXL_SMALL_MAX;
}

const size_t SLAB_HEADER = 16;           // keeps blocks 16-byte aligned; holds the slab link
const size_t FIRST_SLAB = (size_t) 1 << 16;
const size_t LAST_SLAB = (size_t) 1 << 22;

// A block of class c with its first size bytes zero.
void *
small_alloc (VexlMemMan *mm, size_t size)
{
  unsigned c = size_class (size);
  size_t bytes = class_bytes (c);
  char *block = (char *) mm->free_blocks[c];
  if (block)
    {
      VEXL_UNPOISON (block, bytes);
      mm->free_blocks[c] = *(void **) block;
    }
  else
    {
      if ((size_t) (mm->slab_end - mm->slab_next) < bytes)
        {
          size_t slab_size = mm->next_slab_size ? mm->next_slab_size : FIRST_SLAB;
          if (slab_size < LAST_SLAB)
            mm->next_slab_size = 2 * slab_size;
          char *slab = (char *) vexl_mem_new_slab (slab_size);
          VEXL_ABORT_MEM_IF (!slab, "vexl_malloc", "could not allocate memory!");
          *(void **) slab = mm->slabs;
          mm->slabs = slab;
          mm->slab_next = slab + SLAB_HEADER;
          mm->slab_end = slab + slab_size;
          VEXL_POISON (mm->slab_next, slab_size - SLAB_HEADER);
        }
      block = mm->slab_next;
      mm->slab_next += bytes;
      VEXL_UNPOISON (block, bytes);
    }
  std::memset (block, 0, size);
  VEXL_POISON (block + size, bytes - size);
  return block;
}

void
small_free (VexlMemMan *mm, void *ptr, size_t size)
{
  unsigned c = size_class (size);
  VEXL_UNPOISON (ptr, sizeof (void *));
  *(void **) ptr = mm->free_blocks[c];
  mm->free_blocks[c] = ptr;
  VEXL_POISON (ptr, class_bytes (c));
}

} // namespace

VexlMemMan *
vexl_create_mem_man (void)
{
  VexlMemMan *mm = (VexlMemMan *) std::calloc (1, sizeof (VexlMemMan));
  VEXL_ABORT_MEM_IF (!mm, "vexl_create_mem_man", "could not allocate memory!");
  return mm;
}

void
vexl_delete_mem_man (VexlMemMan *mm)
{
  VEXL_ABORT_MEM_IF (!mm, "vexl_delete_mem_man", "null pointer encountered!");
  void *slab = mm->slabs;
  while (slab)
    {
      void *next = *(void **) slab;
      VEXL_UNPOISON (slab, SLAB_HEADER);
      std::free (slab);
      slab = next;
    }
  std::free (mm);
}

static void
update_peak (VexlMemMan *mm)
{
  if (mm->cur_allocated > mm->max_allocated)
    mm->max_allocated = mm->cur_allocated;
}

void *
vexl_malloc (VexlMemMan *mm, size_t size)
{
  if (mm->limit_mb)
    {
      uint64_t total = mm->cur_allocated + mm->external_allocated + size;
      if ((total >> 20) > mm->limit_mb)
        {
          std::fprintf (stderr, "Attempted to allocate total %f MB (limit = %lu MB)\n",
                        (float) (total >> 10) * (1 / 1024.0f), (unsigned long) mm->limit_mb);
          VEXL_ABORT_MEM ("vexl_malloc", "mem-limit exceeded!");
        }
    }
  void *ptr;
  if (is_small (size))
    ptr = small_alloc (mm, size);
  else
    {
      ptr = std::calloc (1, size);
      VEXL_ABORT_MEM_IF (!ptr, "vexl_malloc", "could not allocate memory!");
    }
  mm->cur_allocated += size;
  update_peak (mm);
  return ptr;
}

void *
vexl_realloc (VexlMemMan *mm, void *ptr, size_t old_size, size_t new_size)
{
  void *res;
  if (!ptr)
    {
      // A first allocation; old_size is 0 for every caller.
      if (is_small (new_size))
        res = small_alloc (mm, new_size);
      else
        {
          res = std::calloc (1, new_size);
          VEXL_ABORT_MEM_IF (!res, "vexl_realloc", "could not allocate memory!");
        }
    }
  else if (is_small (old_size))
    {
      unsigned c = size_class (old_size);
      if (is_small (new_size) && size_class (new_size) == c)
        {
          // The block already has room: only the poisoning and the grown part change.
          size_t bytes = class_bytes (c);
          VEXL_UNPOISON (ptr, new_size);
          if (new_size > old_size)
            std::memset ((char *) ptr + old_size, 0, new_size - old_size);
          VEXL_POISON ((char *) ptr + new_size, bytes - new_size);
          res = ptr;
        }
      else
        {
          if (is_small (new_size))
            res = small_alloc (mm, new_size);
          else
            {
              res = std::malloc (new_size);
              VEXL_ABORT_MEM_IF (!res, "vexl_realloc", "could not allocate memory!");
              vexl_mem_zero_grown ((char *) res + old_size, new_size - old_size);
            }
          std::memcpy (res, ptr, old_size < new_size ? old_size : new_size);
          small_free (mm, ptr, old_size);
        }
    }
  else if (is_small (new_size))
    {
      res = small_alloc (mm, new_size);
      std::memcpy (res, ptr, new_size);
      std::free (ptr);
    }
  else
    {
      res = std::realloc (ptr, new_size);
      VEXL_ABORT_MEM_IF (!res, "vexl_realloc", "could not allocate memory!");
      if (new_size > old_size)
        vexl_mem_zero_grown ((char *) res + old_size, new_size - old_size);
    }
  mm->cur_allocated += new_size;
  mm->cur_allocated -= old_size;
  update_peak (mm);
  return res;
}

void
vexl_free (VexlMemMan *mm, void *ptr, size_t size)
{
  VEXL_ABORT_MEM_IF (!mm, "vexl_free", "null pointer encountered!");
  if (ptr)
    {
      if (!is_small (size))
        std::free (ptr);
      else if (!mm->discard_small_frees)
        small_free (mm, ptr, size);
    }
  mm->cur_allocated -= size;
}

void
vexl_mem_man_begin_teardown (VexlMemMan *mm)
{
  mm->discard_small_frees = true;
}

uint64_t
vexl_max_allocated (VexlMemMan *mm)
{
  return mm->max_allocated;
}

uint64_t
vexl_cur_allocated (VexlMemMan *mm)
{
  return mm->cur_allocated;
}

void
vexl_set_mem_limit (VexlMemMan *mm, uint64_t limit_mb)
{
  VEXL_ABORT_MEM_IF (!limit_mb, "vexl_set_mem_limit", "mem-limit must be greater than 0!");
  mm->limit_mb = limit_mb;
}

uint64_t
vexl_get_mem_limit (VexlMemMan *mm)
{
  return mm->limit_mb;
}
