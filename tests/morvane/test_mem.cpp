// Memory manager and VexlStack: exact byte accounting, the hard limit, zero filling, growth.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vexl_mem.h"

namespace
{

struct MemManFixture : ::testing::Test
{
  VexlMemMan *mm = vexl_create_mem_man ();
  ~MemManFixture () override { vexl_delete_mem_man (mm); }
};

TEST_F (MemManFixture, NewManagerHasAllCountersZero)
{
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  EXPECT_EQ (vexl_max_allocated (mm), 0u);
  EXPECT_EQ (vexl_get_mem_limit (mm), 0u);
}

TEST_F (MemManFixture, CountsFollowAllocResizeAndFreeWhilePeakStays)
{
  void *a = vexl_malloc (mm, 100);
  void *b = vexl_malloc (mm, 28);
  EXPECT_EQ (vexl_cur_allocated (mm), 128u);
  b = vexl_realloc (mm, b, 28, 300);
  EXPECT_EQ (vexl_cur_allocated (mm), 400u);
  b = vexl_realloc (mm, b, 300, 10);
  EXPECT_EQ (vexl_cur_allocated (mm), 110u);
  EXPECT_EQ (vexl_max_allocated (mm), 400u);
  vexl_free (mm, a, 100);
  vexl_free (mm, b, 10);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  EXPECT_EQ (vexl_max_allocated (mm), 400u);
}

TEST_F (MemManFixture, BlocksAreZeroFilledIncludingTheGrownPart)
{
  unsigned char *p = (unsigned char *) vexl_malloc (mm, 64);
  for (int i = 0; i < 64; i++)
    ASSERT_EQ (p[i], 0) << i;
  std::memset (p, 0xab, 64);
  p = (unsigned char *) vexl_realloc (mm, p, 64, 4096);
  for (int i = 0; i < 64; i++)
    ASSERT_EQ (p[i], 0xab) << i;
  for (int i = 64; i < 4096; i++)
    ASSERT_EQ (p[i], 0) << i;
  vexl_free (mm, p, 4096);
}

TEST_F (MemManFixture, ReallocOfNullIsAFirstAllocation)
{
  int *p = (int *) vexl_realloc (mm, nullptr, 0, 4 * sizeof (int));
  for (int i = 0; i < 4; i++)
    EXPECT_EQ (p[i], 0);
  EXPECT_EQ (vexl_cur_allocated (mm), 16u);
  vexl_free (mm, p, 16);
}

// The limit compares whole megabytes: the same megabyte as the limit still fits.
TEST_F (MemManFixture, LimitAllowsTheWholeLastMegabyte)
{
  vexl_set_mem_limit (mm, 1);
  EXPECT_EQ (vexl_get_mem_limit (mm), 1u);
  size_t size = (1u << 20) + (1u << 20) - 1;
  void *p = vexl_malloc (mm, size);
  EXPECT_EQ (vexl_cur_allocated (mm), size);
  vexl_free (mm, p, size);
}

TEST_F (MemManFixture, ReallocNeverChecksTheLimit)
{
  vexl_set_mem_limit (mm, 1);
  void *p = vexl_malloc (mm, 16);
  p = vexl_realloc (mm, p, 16, 3u << 20);
  EXPECT_EQ (vexl_cur_allocated (mm), 3u << 20);
  vexl_free (mm, p, 3u << 20);
}

TEST (MemManDeath, LimitExceededReportsTheAttemptedTotal)
{
  EXPECT_DEATH (
      {
        VexlMemMan *mm = vexl_create_mem_man ();
        vexl_set_mem_limit (mm, 1);
        vexl_malloc (mm, 2u << 20);
      },
      "^Attempted to allocate total 2\\.000000 MB \\(limit = 1 MB\\)\n"
      "\\[vexl_mem\\] vexl_malloc at line [0-9]+: mem-limit exceeded!\n$");
}

TEST (MemManDeath, LimitCountsWhatIsAlreadyAllocated)
{
  EXPECT_DEATH (
      {
        VexlMemMan *mm = vexl_create_mem_man ();
        vexl_set_mem_limit (mm, 1);
        vexl_malloc (mm, 1u << 20);
        vexl_malloc (mm, (1u << 20) + (1u << 19));
      },
      "Attempted to allocate total 2\\.500000 MB");
}

TEST (MemManDeath, ZeroLimitIsRefused)
{
  EXPECT_DEATH (
      {
        VexlMemMan *mm = vexl_create_mem_man ();
        vexl_set_mem_limit (mm, 0);
      },
      "^\\[vexl_mem\\] vexl_set_mem_limit at line [0-9]+: mem-limit must be greater than 0!\n$");
}

TEST (MemManDeath, NullManagerIsRefused)
{
  EXPECT_DEATH (vexl_delete_mem_man (nullptr),
                "^\\[vexl_mem\\] vexl_delete_mem_man at line [0-9]+: null pointer encountered!\n$");
  EXPECT_DEATH (vexl_free (nullptr, nullptr, 0),
                "^\\[vexl_mem\\] vexl_free at line [0-9]+: null pointer encountered!\n$");
}

/* Small blocks ---------------------------------------------------------------------------- */

// Resizes across the size classes and the border to malloc'd blocks: the common prefix is
// kept, the grown part is zero, and the byte count follows the sizes given.
TEST_F (MemManFixture, ResizeKeepsContentsAcrossClassesAndTheLargeBorder)
{
  struct Case
  {
    size_t from, to;
  };
  const Case cases[] = {
    { 1, 64 },      // within the smallest class
    { 20, 200 },    // small to a larger small class
    { 200, 20 },    // shrinking to a smaller class
    { 64, 65 },     // the first step out of the smallest class
    { 4096, 4097 }, // the largest small block to a large one
    { 5000, 3000 }, // large to small
    { 3000, 9000 }, // small to large
    { 9000, 20000 },
    { 20000, 9000 },
    { 300, 300 },
  };
  for (const Case &c : cases)
    {
      unsigned char *p = (unsigned char *) vexl_malloc (mm, c.from);
      for (size_t i = 0; i < c.from; i++)
        p[i] = (unsigned char) (i * 7 + 1);
      p = (unsigned char *) vexl_realloc (mm, p, c.from, c.to);
      EXPECT_EQ (vexl_cur_allocated (mm), c.to) << c.from << " -> " << c.to;
      size_t kept = c.from < c.to ? c.from : c.to;
      for (size_t i = 0; i < kept; i++)
        ASSERT_EQ (p[i], (unsigned char) (i * 7 + 1)) << c.from << " -> " << c.to << " at " << i;
      for (size_t i = kept; i < c.to; i++)
        ASSERT_EQ (p[i], 0) << c.from << " -> " << c.to << " at " << i;
      vexl_free (mm, p, c.to);
      EXPECT_EQ (vexl_cur_allocated (mm), 0u);
    }
}

// A freed block is handed out again for the same size, zero-filled like a new one.
TEST_F (MemManFixture, FreedBlockIsReusedZeroFilled)
{
  unsigned char *p = (unsigned char *) vexl_malloc (mm, 48);
  std::memset (p, 0xcd, 48);
  vexl_free (mm, p, 48);
  unsigned char *q = (unsigned char *) vexl_malloc (mm, 48);
  EXPECT_EQ (q, p);
  for (int i = 0; i < 48; i++)
    ASSERT_EQ (q[i], 0) << i;
  vexl_free (mm, q, 48);
}

// Many live blocks of many sizes, over several slabs: none overlaps another, and freeing them
// all, in an order unlike the allocation order, brings the count back to 0.
TEST_F (MemManFixture, ManyLiveBlocksNeverOverlap)
{
  const size_t n = 20000;
  std::vector<unsigned char *> blocks (n);
  std::vector<size_t> sizes (n);
  for (size_t i = 0; i < n; i++)
    {
      sizes[i] = 1 + (i * 37) % 600;
      blocks[i] = (unsigned char *) vexl_malloc (mm, sizes[i]);
      std::memset (blocks[i], (int) (i & 0xff), sizes[i]);
    }
  for (size_t i = 0; i < n; i++)
    for (size_t j = 0; j < sizes[i]; j++)
      ASSERT_EQ (blocks[i][j], (unsigned char) (i & 0xff)) << "block " << i;
  for (size_t k = 0; k < n; k++)
    {
      size_t i = (k * 7919) % n;
      vexl_free (mm, blocks[i], sizes[i]);
    }
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer a small block ends where its size ends, and a freed one is poisoned.
TEST (MemManDeath, SanitizerSeesPastTheEndOfASmallBlock)
{
  EXPECT_DEATH (
      {
        VexlMemMan *mm = vexl_create_mem_man ();
        volatile char *p = (char *) vexl_malloc (mm, 20);
        p[20] = 1;
      },
      "use-after-poison");
}

TEST (MemManDeath, SanitizerSeesAUseAfterFree)
{
  EXPECT_DEATH (
      {
        VexlMemMan *mm = vexl_create_mem_man ();
        volatile char *p = (char *) vexl_malloc (mm, 100);
        vexl_free (mm, (void *) p, 100);
        p[50] = 1;
      },
      "use-after-poison");
}
#endif

/* VexlStack ------------------------------------------------------------------------------ */

struct Pair
{
  int32_t lit;
  void *ptr;
};

template <typename T> struct StackTest : MemManFixture
{
};

typedef ::testing::Types<int32_t, uint32_t, void *, Pair> StackElementTypes;
TYPED_TEST_SUITE (StackTest, StackElementTypes);

// Capacity after each push: 1, 2, 4, 4, 8, ... and the byte count follows it exactly.
TYPED_TEST (StackTest, GrowsFromOneByDoublingWithExactBytes)
{
  VexlStack<TypeParam> s = {};
  EXPECT_EQ (s.start, nullptr);
  const size_t expected_capacity[] = { 1, 2, 4, 4, 8, 8, 8, 8, 16 };
  for (size_t i = 0; i < sizeof expected_capacity / sizeof expected_capacity[0]; i++)
    {
      vexl_stack_push (this->mm, s, TypeParam ());
      EXPECT_EQ (vexl_stack_count (s), i + 1);
      EXPECT_EQ (vexl_stack_size (s), expected_capacity[i]) << "after push " << i + 1;
      EXPECT_EQ (vexl_cur_allocated (this->mm), expected_capacity[i] * sizeof (TypeParam));
    }
  vexl_stack_delete (this->mm, s);
  EXPECT_EQ (s.start, nullptr);
  EXPECT_EQ (s.top, nullptr);
  EXPECT_EQ (s.end, nullptr);
  EXPECT_EQ (vexl_cur_allocated (this->mm), 0u);
}

TEST_F (MemManFixture, StackPopResetAndRegrowKeepOrderAndCapacity)
{
  VexlStack<int32_t> s = {};
  for (int32_t i = 1; i <= 5; i++)
    vexl_stack_push (mm, s, i * 10);
  EXPECT_EQ (vexl_stack_pop (s), 50);
  EXPECT_EQ (vexl_stack_pop (s), 40);
  EXPECT_EQ (vexl_stack_count (s), 3u);
  EXPECT_EQ (s.start[0], 10);
  EXPECT_EQ (s.start[2], 30);
  vexl_stack_reset (s);
  EXPECT_TRUE (vexl_stack_empty (s));
  EXPECT_EQ (vexl_stack_size (s), 8u);
  // Growth after a reset starts from the elements in use, so no bytes are lost.
  for (int32_t i = 0; i < 9; i++)
    vexl_stack_push (mm, s, i);
  EXPECT_EQ (vexl_stack_size (s), 16u);
  EXPECT_EQ (vexl_cur_allocated (mm), 16 * sizeof (int32_t));
  for (int32_t i = 0; i < 9; i++)
    EXPECT_EQ (s.start[i], i);
  vexl_stack_delete (mm, s);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
}

TEST_F (MemManFixture, DeletingANeverUsedStackReleasesNothing)
{
  VexlStack<void *> s = {};
  vexl_stack_delete (mm, s);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  EXPECT_EQ (vexl_max_allocated (mm), 0u);
}

} // namespace
