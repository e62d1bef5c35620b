// Memory manager and VexlStack: exact byte accounting, the hard limit, zero filling, growth.
#include <gtest/gtest.h>

#include <cstring>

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
