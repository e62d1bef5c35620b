// Repeated solves on one handle: clauses added after a solve and vexl_reset (level-0 values,
// learnt cubes and dependency-based learnt clauses that the new clauses may contradict).
#include "search_fixture.h"

#include <sstream>

namespace
{

using dep_test::feed;

VexlResult
quiet_sat (Vexl *v)
{
  VexlResult r;
  search_test::capture_stderr ([&] { r = vexl_sat (v); });
  return r;
}

void
configure (Vexl *v, const char *options)
{
  std::istringstream in (options ? options : "");
  std::string o;
  while (in >> o)
    ASSERT_EQ (vexl_configure (v, o.c_str ()), nullptr) << o;
}

void
expect_no_bytes_left (Vexl *v)
{
  VexlMemMan *mm = vexl_release_handle (v);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
}

/* Clauses added after vexl_reset ----------------------------------------------------------- */

struct AddAfterResetCase
{
  const char *formula;
  const char *options;
  VexlResult first;
  const char *added; // clauses added after the reset
  VexlResult second;
};

const AddAfterResetCase add_after_reset_cases[] = {
  // 1 and 2 are pure at level 0; (-1) contradicts the kept value of 1.
  { "e 1 2 0 1 2 0", nullptr, VEXL_RESULT_SAT, "-1 0", VEXL_RESULT_SAT },
  { "e 1 2 0 1 2 0", nullptr, VEXL_RESULT_SAT, "-1 0 -2 0", VEXL_RESULT_UNSAT },
  { "e 1 2 0 1 2 0", "--dep-man=qdag", VEXL_RESULT_SAT, "-1 0", VEXL_RESULT_SAT },
  // The universal 1 is pure (false at level 0); the new clause makes 2 false too.
  { "a 1 0 e 2 0 1 2 0", nullptr, VEXL_RESULT_SAT, "-2 0", VEXL_RESULT_UNSAT },
  // Without pure literals the first solve learns cubes (2 follows 1); a unit on 2 makes the
  // formula false, which the old cubes would deny.
  { "a 1 0 e 2 0 -1 2 0 1 -2 0", "--no-pure-literals", VEXL_RESULT_SAT, "2 0", VEXL_RESULT_UNSAT },
  { "a 1 0 e 2 0 -1 2 0 1 -2 0", "--no-pure-literals --dep-man=qdag", VEXL_RESULT_SAT, "2 0",
    VEXL_RESULT_UNSAT },
  { "a 1 0 e 2 0 -1 2 0 1 -2 0", "--no-pure-literals --no-spure-literals", VEXL_RESULT_SAT,
    "2 0", VEXL_RESULT_UNSAT },
  // A learnt unit (1 is true at level 0) is kept by its learnt clause and found again.
  { "e 1 2 3 0 1 2 0 1 -2 0", "--no-pure-literals", VEXL_RESULT_SAT, "-1 3 0 -1 -3 0",
    VEXL_RESULT_UNSAT },
  { "e 1 2 3 0 1 2 0 1 -2 0 -1 3 0", "--no-pure-literals", VEXL_RESULT_SAT, "-3 2 0",
    VEXL_RESULT_SAT },
};

TEST (AddAfterReset, SecondSolveAnswersForTheNewFormula)
{
  for (const AddAfterResetCase &c : add_after_reset_cases)
    {
      SCOPED_TRACE (std::string (c.formula) + " | " + (c.options ? c.options : "") + " | + "
                    + c.added);
      Vexl *v = vexl_create ();
      configure (v, c.options);
      feed (v, c.formula);
      ASSERT_EQ (quiet_sat (v), c.first);
      vexl_reset (v);
      feed (v, c.added);
      EXPECT_EQ (quiet_sat (v), c.second);
      // And once more, now that nothing was added since the last solve.
      vexl_reset (v);
      EXPECT_EQ (quiet_sat (v), c.second);
      expect_no_bytes_left (v);
    }
}

// Without added clauses the reset keeps its level-0 values for the next solve (nothing else
// is undone).
TEST (AddAfterReset, NothingAddedKeepsLevelZero)
{
  Vexl *v = vexl_create ();
  feed (v, "e 1 2 0 1 2 0");
  ASSERT_EQ (quiet_sat (v), VEXL_RESULT_SAT);
  vexl_reset (v);
  size_t kept = vexl_stack_count (v->trail);
  EXPECT_EQ (kept, 2u);
  ASSERT_EQ (quiet_sat (v), VEXL_RESULT_SAT);
  EXPECT_EQ (v->formula.vars[1].mode, VEXL_VARMODE_PURE);
  expect_no_bytes_left (v);
}

} // namespace
