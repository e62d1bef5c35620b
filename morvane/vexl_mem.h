// Memory manager record and the growable stack VexlStack used for every array of the library.
// Every block is accounted exactly: callers give the size on release and resize.
#ifndef VEXL_MEM_H_INCLUDED
#define VEXL_MEM_H_INCLUDED

#include <cstddef>
#include <cstdint>

#include "vexl.h"

// Blocks up to this many bytes are served from the manager's slabs (vexl_mem.cpp).
#define VEXL_SMALL_MAX 4096
#define VEXL_NUM_SIZE_CLASSES 20

struct VexlMemMan
{
  uint64_t cur_allocated; // bytes currently allocated through this manager
  uint64_t max_allocated; // peak of cur_allocated
  uint64_t limit_mb;      // hard limit in units of 2^20 bytes; 0 = no limit
  uint64_t external_allocated; // bytes held outside the manager (a SAT library) under the limit

  // Small-block slabs: free lists per size class, the unused tail of the newest slab, the list
  // of all slabs (linked through their first word) and the size of the next one.
  void *free_blocks[VEXL_NUM_SIZE_CLASSES];
  char *slab_next;
  char *slab_end;
  void *slabs;
  size_t next_slab_size;
  // Set while a handle is torn down just before its manager is deleted: small blocks are then
  // only counted off, not put on free lists, since their slabs are about to go.
  bool discard_small_frees;
};

// Marks the manager as about to be deleted (see discard_small_frees).
void vexl_mem_man_begin_teardown (VexlMemMan *mm);

// Fresh memory in whole pages (vexl_mem_pages.cpp): a new slab from malloc, and the zeroing of
// the grown part of a large block, each with its pages asked for at once.
void *vexl_mem_new_slab (size_t size);
void vexl_mem_zero_grown (char *grown, size_t size);

// A growable array of one element type. Never-used stacks have all three pointers null.
// Growth: the first push allocates one element, later growth doubles the elements in use.
template <typename T> struct VexlStack
{
  T *start;
  T *top;
  T *end;
};

template <typename T>
inline size_t
vexl_stack_count (const VexlStack<T> &s)
{
  return (size_t) (s.top - s.start);
}

template <typename T>
inline size_t
vexl_stack_size (const VexlStack<T> &s)
{
  return (size_t) (s.end - s.start);
}

template <typename T>
inline bool
vexl_stack_empty (const VexlStack<T> &s)
{
  return s.top == s.start;
}

template <typename T>
inline bool
vexl_stack_full (const VexlStack<T> &s)
{
  return s.top == s.end;
}

// Grows a full stack: to one element when empty, else to twice the elements in use.
template <typename T>
void
vexl_stack_grow (VexlMemMan *mm, VexlStack<T> &s)
{
  size_t count = vexl_stack_count (s);
  size_t new_size = count ? 2 * count : 1;
  T *start = (T *) vexl_realloc (mm, s.start, count * sizeof (T), new_size * sizeof (T));
  s.start = start;
  s.top = start + count;
  s.end = start + new_size;
}

template <typename T>
inline void
vexl_stack_push (VexlMemMan *mm, VexlStack<T> &s, const T &elem)
{
  if (s.top == s.end)
    vexl_stack_grow (mm, s);
  *s.top++ = elem;
}

template <typename T>
inline T
vexl_stack_pop (VexlStack<T> &s)
{
  return *--s.top;
}

template <typename T>
inline void
vexl_stack_reset (VexlStack<T> &s)
{
  s.top = s.start;
}

template <typename T>
inline void
vexl_stack_delete (VexlMemMan *mm, VexlStack<T> &s)
{
  vexl_free (mm, s.start, vexl_stack_size (s) * sizeof (T));
  s.start = s.top = s.end = nullptr;
}

#endif
