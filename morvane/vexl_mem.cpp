// Memory manager: every block of the library goes through here with its exact size, so the
// current byte count, its peak and the optional hard limit are exact.
#include "vexl_mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexl_error.h"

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
      uint64_t total = mm->cur_allocated + size;
      if ((total >> 20) > mm->limit_mb)
        {
          std::fprintf (stderr, "Attempted to allocate total %f MB (limit = %lu MB)\n",
                        (float) (total >> 10) * (1 / 1024.0f), (unsigned long) mm->limit_mb);
          VEXL_ABORT_MEM ("vexl_malloc", "mem-limit exceeded!");
        }
    }
  // calloc of 0 bytes may return null legitimately; ask for one byte instead.
  void *ptr = std::calloc (1, size ? size : 1);
  VEXL_ABORT_MEM_IF (!ptr, "vexl_malloc", "could not allocate memory!");
  mm->cur_allocated += size;
  update_peak (mm);
  return ptr;
}

void *
vexl_realloc (VexlMemMan *mm, void *ptr, size_t old_size, size_t new_size)
{
  void *res = std::realloc (ptr, new_size ? new_size : 1);
  VEXL_ABORT_MEM_IF (!res, "vexl_realloc", "could not allocate memory!");
  if (new_size > old_size)
    std::memset ((char *) res + old_size, 0, new_size - old_size);
  mm->cur_allocated += new_size;
  mm->cur_allocated -= old_size;
  update_peak (mm);
  return res;
}

void
vexl_free (VexlMemMan *mm, void *ptr, size_t size)
{
  VEXL_ABORT_MEM_IF (!mm, "vexl_free", "null pointer encountered!");
  std::free (ptr);
  mm->cur_allocated -= size;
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
