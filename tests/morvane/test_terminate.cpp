// Termination by the client (vexl_set_terminate): the callback is asked every 64 decisions
// and nothing else changes while it says go on; a stop gives VEXL_RESULT_UNKNOWN at once, and
// the handle answers right after vexl_reset; a null callback removes it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "dep_fixture.h"
#include "vexl.h"
#include "vexl_types.h"

namespace
{

// The equality formula of size n (false): needs thousands of decisions for n = 12.
std::string
equality (int n)
{
  std::ostringstream o;
  o << "e";
  for (int i = 1; i <= n; i++)
    o << ' ' << i;
  o << " 0 a";
  for (int i = 1; i <= n; i++)
    o << ' ' << n + i;
  o << " 0 e";
  for (int i = 1; i <= n; i++)
    o << ' ' << 2 * n + i;
  o << " 0\n";
  // For n = 1 the text is e 1, a 2, e 3 with clauses (1 2 -3), (-1 -2 -3) and (3). Setting each
  // universal equal to its outer existential forces every inner variable false, which falsifies
  // the last clause.
  for (int i = 1; i <= n; i++)
    o << i << ' ' << n + i << ' ' << -(2 * n + i) << " 0 " << -i << ' ' << -(n + i) << ' '
      << -(2 * n + i) << " 0\n";
  for (int i = 1; i <= n; i++)
    o << 2 * n + i << ' ';
  o << "0\n";
  return o.str ();
}

struct Counter
{
  int calls = 0;
  int stop_at = 0; // 0: never stop
};

int
count_and_maybe_stop (void *state)
{
  Counter *c = (Counter *) state;
  c->calls++;
  // Calls are counted even when stop_at is 0, and a stop request stays in force if the callback is
  // asked again.
  return c->stop_at != 0 && c->calls >= c->stop_at;
}

struct SolveRun
{
  VexlResult result;
  uint64_t decisions;
};

SolveRun
solve_with (Vexl *v, Counter *counter)
{
  // A null counter leaves the handle's callback setting as it was; it does not remove an installed
  // one.
  if (counter)
    vexl_set_terminate (v, count_and_maybe_stop, counter);
  VexlResult r = vexl_sat (v);
  return { r, v->stats.decisions };
}

class Handle
{
public:
  explicit Handle (const std::string &text, const char *option = nullptr)
  {
    v = vexl_create ();
    if (option)
      {
        EXPECT_EQ (vexl_configure (v, option), nullptr);
      }
    dep_test::feed (v, text);
  }
  ~Handle ()
  {
    // Releasing hands back the memory manager, which must outlive the handle so that leaks can be
    // checked before it is deleted.
    VexlMemMan *mm = vexl_release_handle (v);
    EXPECT_EQ (vexl_cur_allocated (mm), 0u);
    vexl_delete_mem_man (mm);
  }
  Vexl *v;
};

class Terminate : public ::testing::TestWithParam<const char *>
{
};

TEST_P (Terminate, AskedEvery64DecisionsWithoutChangingTheSearch)
{
  Handle plain (equality (12), GetParam ()), asked (equality (12), GetParam ());
  Counter counter;
  SolveRun a = solve_with (plain.v, nullptr), b = solve_with (asked.v, &counter);
  EXPECT_EQ (a.result, VEXL_RESULT_UNSAT);
  EXPECT_EQ (b.result, VEXL_RESULT_UNSAT);
  EXPECT_EQ (a.decisions, b.decisions);
  // Guarantees at least ten questions, so the count below cannot match trivially at zero. The
  // division rounds down: 700 decisions would mean 10 calls.
  ASSERT_GT (a.decisions, 640u);
  EXPECT_EQ ((uint64_t) counter.calls, a.decisions / 64);
}

TEST_P (Terminate, StopGivesUnknownAndTheHandleAnswersAfterReset)
{
  Handle h (equality (12), GetParam ());
  // Stopping at question 1 leaves 63 decisions made, and at question 3 leaves 191.
  for (int stop_at : { 1, 3 })
    {
      Counter counter;
      counter.stop_at = stop_at;
      uint64_t before = h.v->stats.decisions;
      SolveRun r = solve_with (h.v, &counter);
      EXPECT_EQ (r.result, VEXL_RESULT_UNKNOWN);
      EXPECT_EQ (counter.calls, stop_at);
      // The stopping decision is not made.
      EXPECT_EQ (r.decisions - before, (uint64_t) (64 * stop_at - 1));
      vexl_reset (h.v);
    }
  // The last counter died with the loop body, so the callback pointing to it must go before
  // solving again.
  vexl_set_terminate (h.v, nullptr, nullptr);
  EXPECT_EQ (vexl_sat (h.v), VEXL_RESULT_UNSAT);
}

TEST_P (Terminate, NotAskedOnceRemoved)
{
  Handle h (equality (12), GetParam ());
  Counter counter;
  // With this value a callback still installed would stop the search at its first question.
  counter.stop_at = 1;
  vexl_set_terminate (h.v, count_and_maybe_stop, &counter);
  vexl_set_terminate (h.v, nullptr, nullptr);
  EXPECT_EQ (vexl_sat (h.v), VEXL_RESULT_UNSAT);
  EXPECT_EQ (counter.calls, 0);
}

// The parameter is the option string each test passes to Handle, so both dependency managers are
// covered.
INSTANTIATE_TEST_SUITE_P (DepMan, Terminate, ::testing::Values ("--dep-man=simple", "--dep-man=qdag"));

} // namespace
