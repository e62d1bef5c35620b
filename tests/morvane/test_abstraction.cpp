// The clausal-abstraction engine ("--engine=abstraction") through vexl.h: answers of small
// formulas per level structure (one block, two, alternating chains) with and without
// preprocessing, agreeing with the QCDCL search; the outermost values it leaves are a witness
// (checked by the search with those values assumed); the iterations and refinements its report
// counts; termination, a second solve after vexl_reset, the memory limit over the SAT solvers,
// the refusal of frames and assumptions, and every block given back after delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "abstraction_fixture.h"
#include "dep_fixture.h"
#include "vexl.h"
#include "vexl_types.h"

namespace
{

// exists e1 forall a1 exists e2 ... forall an exists e(n+1) with e(k+1) = e(k) xor a(k), and,
// when forced, the unit clause e(n+1): the universals flip the last value, so that is false.
std::string
xor_chain (int n, bool forced)
{
  std::ostringstream o;
  auto e = [] (int k) { return 2 * k - 1; }; // e1 = 1, e2 = 3, ...
  auto a = [] (int k) { return 2 * k; };     // a1 = 2, a2 = 4, ...
  for (int k = 1; k <= n; k++)
    o << "e " << e (k) << " 0 a " << a (k) << " 0 ";
  o << "e " << e (n + 1) << " 0 ";
  for (int k = 1; k <= n; k++)
    {
      int x = e (k), y = a (k), z = e (k + 1);
      o << -z << ' ' << x << ' ' << y << " 0 " << -z << ' ' << -x << ' ' << -y << " 0 ";
      o << z << ' ' << -x << ' ' << y << " 0 " << z << ' ' << x << ' ' << -y << " 0 ";
    }
  if (forced)
    o << e (n + 1) << " 0 ";
  return o.str ();
}

// exists x1..xn forall z exists t1..tn forall b exists w: t1 = x1 xor z, t(k) = t(k-1) xor
// x(k), the unit clause tn, and w = b with (tn or w or -b), which holds whenever w = b. False:
// z flips tn. Clause selection needs an iteration per value of the x; expansion of z into the
// outermost level (two levels inside it are not the innermost) closes it at once.
std::string
parity_before_two_levels (int n)
{
  std::ostringstream o;
  int z = n + 1, b = 2 * n + 2, w = 2 * n + 3;
  auto t = [n] (int k) { return n + 1 + k; };
  o << "e";
  for (int k = 1; k <= n; k++)
    o << ' ' << k;
  o << " 0 a " << z << " 0 e";
  for (int k = 1; k <= n; k++)
    o << ' ' << t (k);
  o << " 0 a " << b << " 0 e " << w << " 0 ";
  for (int k = 1; k <= n; k++)
    {
      int x = t (k), y = k == 1 ? z : t (k - 1), u = k;
      o << -x << ' ' << y << ' ' << u << " 0 " << -x << ' ' << -y << ' ' << -u << " 0 ";
      o << x << ' ' << -y << ' ' << u << " 0 " << x << ' ' << y << ' ' << -u << " 0 ";
    }
  o << t (n) << " 0 " << w << ' ' << -b << " 0 " << -w << ' ' << b << " 0 ";
  o << t (n) << ' ' << w << ' ' << -b << " 0 ";
  return o.str ();
}

struct LevelCase
{
  const char *name;
  std::string text;
  VexlResult expected;
  bool witness; // the outermost block's values decide the answer alone
};

const std::vector<LevelCase> &
level_cases ()
{
  static const std::vector<LevelCase> cases = {
    // Nothing to solve, free variables, one block.
    { "empty", "", VEXL_RESULT_SAT, false },
    { "empty_clause", "e 1 0 1 0 0", VEXL_RESULT_UNSAT, false },
    { "free_vars", "1 2 0 -1 0", VEXL_RESULT_SAT, true },
    { "one_block_sat", "e 1 2 0 1 2 0 -1 0", VEXL_RESULT_SAT, true },
    { "one_block_unsat", "e 1 2 0 1 2 0 -1 0 -2 0", VEXL_RESULT_UNSAT, false },
    { "one_universal_block", "a 1 2 0 1 2 0", VEXL_RESULT_UNSAT, false },
    // Two blocks, both orders, both answers.
    { "ea_sat", "e 1 0 a 2 0 1 2 0 1 -2 0", VEXL_RESULT_SAT, true },
    { "ea_unsat", "e 1 0 a 2 0 1 2 0 -1 2 0", VEXL_RESULT_UNSAT, false },
    { "ae_sat", "a 1 0 e 2 0 1 2 0 -1 -2 0", VEXL_RESULT_SAT, false },
    { "ae_unsat", "a 1 0 e 2 0 1 2 0 1 -2 0", VEXL_RESULT_UNSAT, true },
    // A universal literal behind every existential one is reduced away.
    { "ea_reduced", "e 1 0 a 2 0 1 2 0", VEXL_RESULT_SAT, true },
    // Three blocks: z copies y, and x covers y = false; with (-x -z) nothing works.
    { "eae_sat", "e 1 0 a 2 0 e 3 0 -3 2 0 3 -2 0 1 3 0", VEXL_RESULT_SAT, true },
    { "eae_unsat", "e 1 0 a 2 0 e 3 0 -3 2 0 3 -2 0 1 3 0 -1 -3 0", VEXL_RESULT_UNSAT, false },
    { "aea_unsat", "a 1 0 e 2 0 a 3 0 e 4 0 -4 2 3 0 -4 -2 -3 0 4 -2 3 0 4 2 -3 0 4 1 0 -4 -1 0",
      VEXL_RESULT_UNSAT, true },
    // Adjacent blocks of one type, and blocks whose variables occur nowhere.
    { "adjacent_blocks", "e 1 0 e 2 0 a 3 0 a 4 0 e 5 0 1 3 5 0 2 4 -5 0 -1 -2 0 -1 -3 -5 0",
      VEXL_RESULT_SAT, true },
    { "unused_block", "e 1 0 a 7 0 e 2 0 1 2 0 -1 0", VEXL_RESULT_SAT, true },
    // Many alternations.
    { "xor_chain_sat", xor_chain (12, false), VEXL_RESULT_SAT, true },
    { "xor_chain_unsat", xor_chain (12, true), VEXL_RESULT_UNSAT, false },
    { "parity_before_two_levels", parity_before_two_levels (5), VEXL_RESULT_UNSAT, false },
  };
  return cases;
}

using abs_test::make;
using abs_test::outermost_block;
using abs_test::qcdcl_answer;
using abs_test::report;
using abs_test::report_count;

struct LevelTest : ::testing::TestWithParam<std::tuple<LevelCase, bool>>
{
};

TEST_P (LevelTest, AnswerAgreesWithSearchAndWitnessHolds)
{
  const LevelCase &c = std::get<0> (GetParam ());
  bool preprocess = std::get<1> (GetParam ());
  std::vector<const char *> options = { "--engine=abstraction" };
  if (preprocess)
    options.push_back ("--preprocess");
  Vexl *v = make (c.text, options);
  VexlResult r = vexl_sat (v);
  EXPECT_EQ (r, c.expected);
  EXPECT_EQ (qcdcl_answer (c.text, {}), c.expected);
  if (c.witness)
    {
      std::vector<VarID> outer = outermost_block (c.text);
      // The outermost block's values, assumed in a search, keep the answer.
      std::vector<LitID> assumed;
      for (VarID *p = outer.data (); p < outer.data () + outer.size (); p++)
        {
          // Preprocessing may take a variable out that then needs no value.
          VexlAssignment a = vexl_get_value (v, *p);
          if (!preprocess)
            {
              EXPECT_NE (a, VEXL_ASSIGNMENT_UNDEF) << "variable " << *p;
            }
          if (a != VEXL_ASSIGNMENT_UNDEF)
            assumed.push_back (a > 0 ? (LitID) *p : -(LitID) *p);
        }
      EXPECT_EQ (qcdcl_answer (c.text, assumed), c.expected);
    }
  dep_test::delete_and_check_bytes (v);
}

std::string
level_case_name (const testing::TestParamInfo<std::tuple<LevelCase, bool>> &info)
{
  return std::string (std::get<0> (info.param).name) + (std::get<1> (info.param) ? "_pre" : "");
}

INSTANTIATE_TEST_SUITE_P (Levels, LevelTest,
                          ::testing::Combine (::testing::ValuesIn (level_cases ()),
                                              ::testing::Bool ()),
                          level_case_name);

// One block is one SAT call without refinement; a chain of alternations needs refinements, at
// most as many as iterations; every level is listed.
TEST (Abstraction, ReportCountsIterationsAndRefinements)
{
  Vexl *v = make ("e 1 2 0 1 2 0 -1 0", { "--engine=abstraction" });
  ASSERT_EQ (vexl_sat (v), VEXL_RESULT_SAT);
  std::string text = report (v);
  EXPECT_EQ (report_count (text, "levels"), 1u);
  EXPECT_EQ (report_count (text, "iterations"), 1u);
  EXPECT_EQ (report_count (text, "refinements"), 0u);
  EXPECT_EQ (text.find ("pushed assignments"), std::string::npos) << "the search's table";
  vexl_delete (v);

  // (Without definitions: the unit clause makes the last variable a constant that would move
  // to the first level and take its own level away.)
  v = make (xor_chain (6, true), { "--engine=abstraction", "--abs-no-gates" });
  ASSERT_EQ (vexl_sat (v), VEXL_RESULT_UNSAT);
  text = report (v);
  EXPECT_EQ (report_count (text, "levels"), 13u);
  uint64_t iterations = report_count (text, "iterations");
  uint64_t refinements = report_count (text, "refinements");
  EXPECT_GT (refinements, 0u);
  EXPECT_LT (refinements, iterations);
  EXPECT_NE (text.find ("\n12        e"), std::string::npos) << text;
  vexl_delete (v);

  // Three levels that the universal wins: its values are expanded into the first level, which
  // then fails at once; without expansion the report counts none (definitions left out, as
  // above: the constant would move and leave two levels).
  for (const char *option : { "--engine=abstraction", "--abs-no-expand" })
    {
      v = make (xor_chain (1, true), { "--engine=abstraction", "--abs-no-gates", option });
      ASSERT_EQ (vexl_sat (v), VEXL_RESULT_UNSAT);
      text = report (v);
      EXPECT_EQ (report_count (text, "expansions") > 0, std::string (option) != "--abs-no-expand");
      vexl_delete (v);
    }
}

// Expansion at a level whose second level inward is not the innermost: it closes the parity
// in a few iterations, where expansion above the innermost level alone (and none) takes one
// iteration and more per value of the eight outermost variables.
TEST (Abstraction, ExpansionAtEveryLevelClosesTheOutermostLevel)
{
  for (const char *option : { "--engine=abstraction", "--abs-no-expand-all", "--abs-no-expand" })
    {
      // Definitions left out: the parity's gates would move and close it in one iteration.
      Vexl *v = make (parity_before_two_levels (8), { "--engine=abstraction", "--abs-no-gates", option });
      ASSERT_EQ (vexl_sat (v), VEXL_RESULT_UNSAT) << option;
      std::string text = report (v);
      uint64_t iterations = report_count (text, "iterations");
      uint64_t expansions = report_count (text, "expansions");
      if (std::string (option) == "--engine=abstraction")
        {
          EXPECT_GT (expansions, 0u);
          EXPECT_LT (iterations, 30u);
        }
      else
        {
          EXPECT_EQ (expansions, 0u) << option;
          EXPECT_GT (iterations, 256u) << option;
        }
      vexl_delete (v);
    }
}

// forall x1..xn exists y1..yn (y_k = y_(k-1) & x_k) and the clause (-y_n): false, through the
// one value of the universal level that makes every y true. With "cheats" pairs of clauses
// (w_j | u_j) and (-w_j | v_j) over free existential variables: a guess may falsify either of
// them with the other clauses satisfied, and the level inside answers such a guess.
std::string
and_chain (int n, int cheats)
{
  std::ostringstream o;
  o << "a";
  for (int k = 1; k <= n; k++)
    o << ' ' << k;
  o << " 0 e";
  for (int k = 1; k <= n + 3 * cheats; k++)
    o << ' ' << n + k;
  o << " 0 ";
  for (int k = 1; k <= n; k++)
    {
      int y = n + k, prev = k > 1 ? n + k - 1 : 0;
      o << -y << ' ' << k << " 0 ";
      if (prev)
        o << -y << ' ' << prev << " 0 ";
      o << y << ' ' << -k << ' ' << (prev ? -prev : 0) << (prev ? " 0 " : " ");
    }
  o << -2 * n << " 0 ";
  for (int j = 0; j < cheats; j++)
    {
      int w = 2 * n + 3 * j + 1, u = w + 1, v = w + 2;
      o << w << ' ' << u << " 0 " << -w << ' ' << v << " 0 ";
    }
  return o.str ();
}

// The universal level's guess through copies of the inner level ("--abs-inner-guess") finds the
// win of the chain in its first solve; without the guess the level meets one refinement per
// variable first.
TEST (Abstraction, GuessThroughTheInnerLevelFindsTheWinAtOnce)
{
  const int n = 12;
  for (const char *option : { "--engine=abstraction", "--abs-inner-guess" })
    {
      Vexl *v = make (and_chain (n, 0), { "--engine=abstraction", option });
      ASSERT_EQ (vexl_sat (v), VEXL_RESULT_UNSAT) << option;
      std::string text = report (v);
      if (std::string (option) == "--abs-inner-guess")
        {
          EXPECT_EQ (report_count (text, "iterations"), 2u) << text;
          EXPECT_EQ (report_count (text, "refinements"), 0u) << text;
        }
      else
        {
          EXPECT_GE (report_count (text, "refinements"), (uint64_t) n) << text;
        }
      vexl_delete (v);
    }
}

// The chain with clauses that a guess may falsify and the level inside satisfies (a guess
// aimed at them is answered, and the aim is given up, or kept with "--abs-no-aim-drop"): the
// answer and the universal values that decide it (all x true) hold in each configuration.
TEST (Abstraction, GuessesWithAimsThatTheInnerLevelAnswers)
{
  const int n = 12;
  std::string text = and_chain (n, 6);
  for (const char *option : { "--engine=abstraction", "--abs-inner-guess", "--abs-no-aim-drop" })
    for (const char *pre : { "--engine=abstraction", "--preprocess" })
      {
        Vexl *v = make (text, { "--engine=abstraction", "--abs-inner-guess", option, pre });
        ASSERT_EQ (vexl_sat (v), VEXL_RESULT_UNSAT) << option << ' ' << pre;
        for (VarID x = 1; x <= (VarID) n; x++)
          EXPECT_EQ (vexl_get_value (v, x), VEXL_ASSIGNMENT_TRUE) << option << ' ' << pre << " x" << x;
        dep_test::delete_and_check_bytes (v);
      }
}

// The same handle solved again after vexl_reset, and with the search in between.
TEST (Abstraction, SolvesAgainAfterReset)
{
  Vexl *v = make ("a 1 0 e 2 0 1 2 0 -1 -2 0", { "--engine=abstraction" });
  EXPECT_EQ (vexl_sat (v), VEXL_RESULT_SAT);
  vexl_reset (v);
  EXPECT_EQ (vexl_sat (v), VEXL_RESULT_SAT);
  vexl_reset (v);
  EXPECT_EQ (vexl_configure (v, "--engine=qcdcl"), nullptr);
  EXPECT_EQ (vexl_sat (v), VEXL_RESULT_SAT);
  vexl_reset (v);
  EXPECT_EQ (vexl_configure (v, "--engine=abstraction"), nullptr);
  EXPECT_EQ (vexl_sat (v), VEXL_RESULT_SAT);
  dep_test::delete_and_check_bytes (v);
}

int
stop_now (void *state)
{
  ++*(int *) state;
  return 1;
}

// A callback that says stop ends the solve with UNKNOWN; after vexl_reset without it the
// engine answers.
TEST (Abstraction, TerminateGivesUnknown)
{
  Vexl *v = make (xor_chain (40, true), { "--engine=abstraction" });
  int calls = 0;
  vexl_set_terminate (v, stop_now, &calls);
  EXPECT_EQ (vexl_sat (v), VEXL_RESULT_UNKNOWN);
  EXPECT_GT (calls, 0);
  vexl_reset (v);
  vexl_set_terminate (v, nullptr, nullptr);
  EXPECT_EQ (vexl_sat (v), VEXL_RESULT_UNSAT);
  dep_test::delete_and_check_bytes (v);
}

// The SAT solvers' memory counts against "--max-space": 301 solvers do not fit in 1 MB.
TEST (AbstractionDeathTest, MemoryLimitHoldsForTheSatSolvers)
{
  EXPECT_DEATH (
      {
        Vexl *v = make (xor_chain (150, true), { "--engine=abstraction", "--max-space=1" });
        vexl_sat (v);
      },
      "mem-limit exceeded");
  Vexl *v = make (xor_chain (150, true), { "--engine=abstraction", "--max-space=4000" });
  EXPECT_EQ (vexl_sat (v), VEXL_RESULT_UNSAT);
  vexl_delete (v);
}

// The limit holds within a few megabytes while the solvers are built: 3001 solvers need about
// 30 MB, and a limit of 15 MB ends the run before 20 MB.
TEST (AbstractionDeathTest, MemoryLimitHoldsWithinAFewMegabytes)
{
  EXPECT_DEATH (
      {
        Vexl *v = make (xor_chain (1500, true), { "--engine=abstraction", "--max-space=15" });
        vexl_sat (v);
      },
      "Attempted to allocate total 1[5-9]\\.[0-9]+ MB \\(limit = 15 MB\\)");
}

TEST (AbstractionDeathTest, FramesAndAssumptionsAreRefused)
{
  const char *message = "frames and assumptions cannot be combined with '--engine=abstraction'";
  EXPECT_DEATH (
      {
        Vexl *v = make ("e 1 0 1 0", { "--engine=abstraction" });
        vexl_push (v);
        vexl_sat (v);
      },
      message);
  EXPECT_DEATH (
      {
        Vexl *v = make ("e 1 0 1 0", { "--engine=abstraction" });
        vexl_assume (v, 1);
        vexl_sat (v);
      },
      message);
}

} // namespace
