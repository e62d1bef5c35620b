// Definitions in the abstraction engine (vexl_gates.cpp) through vexl.h: per gate kind a small
// formula whose defined variable moves outward, and formulas whose gate must not move it (a
// defining clause missing, an input of an inner block, inputs just one level out). For each:
// how many variables moved and by which kind of definition (the "-v" line), the answer against
// the QCDCL search with and without preprocessing and with "--abs-no-gates", the outermost
// block's values as a witness (checked by the search with them assumed), no value for a moved
// variable, levels emptied by a move merged, and every block given back after delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "abstraction_fixture.h"
#include "dep_fixture.h"
#include "vexl.h"
#include "vexl_types.h"

namespace
{

struct GateCase
{
  const char *name;
  std::string text;
  const char *moved; // the counts of the "-v" line, in its order
  uint32_t levels;   // levels of the engine after the moves
};

// Blocks: e 1 2 6 0 a 3 0 e 4 5 0 unless a case says otherwise; 4 is the gate's output, the
// clauses after its definition constrain the lot.
const char *const CONSTRAINTS = " 4 3 5 0 -4 -3 -5 0 -5 -1 6 0 ";

std::string
eae (const std::string &definition)
{
  return "e 1 2 6 0 a 3 0 e 4 5 0 " + definition + CONSTRAINTS;
}

const char *
line (unsigned equiv, unsigned and_or, unsigned xor_gates, unsigned ite, unsigned sat)
{
  static std::vector<std::string> texts;
  std::ostringstream o;
  o << equiv << " equivalences, " << and_or << " and/or, " << xor_gates << " xor, " << ite
    << " ite, " << sat << " by SAT";
  texts.push_back (o.str ());
  return texts.back ().c_str ();
}

const std::vector<GateCase> &
gate_cases ()
{
  static const std::vector<GateCase> cases = {
    { "and", eae ("-4 1 0 -4 2 0 4 -1 -2 0"), line (0, 1, 0, 0, 0), 3 },
    { "or", eae ("4 -1 0 4 -2 0 -4 1 2 0"), line (0, 1, 0, 0, 0), 3 },
    { "and_of_three", eae ("-4 1 0 -4 -2 0 -4 6 0 4 -1 2 -6 0"), line (0, 1, 0, 0, 0), 3 },
    { "equivalence", eae ("4 1 0 -4 -1 0"), line (1, 0, 0, 0, 0), 3 },
    { "constant", eae ("-4 0"), line (1, 0, 0, 0, 0), 3 },
    { "xor", eae ("-4 1 2 0 -4 -1 -2 0 4 -1 2 0 4 1 -2 0"), line (0, 0, 1, 0, 0), 3 },
    { "xnor", eae ("4 1 2 0 4 -1 -2 0 -4 -1 2 0 -4 1 -2 0"), line (0, 0, 1, 0, 0), 3 },
    { "ite", eae ("-1 -2 4 0 -1 2 -4 0 1 -6 4 0 1 6 -4 0"), line (0, 0, 0, 1, 0), 3 },
    // Majority: no pattern, a SAT call proves it.
    { "majority", eae ("-4 1 2 0 -4 1 6 0 -4 2 6 0 4 -1 -2 0 4 -1 -6 0 4 -2 -6 0"),
      line (0, 0, 0, 0, 1), 3 },
    // A chain: 5 = 4 & 1 moves once 4 = 1 | 2 has moved; both levels they leave go, the two
    // universal ones merge, and their literals are reduced.
    { "chain", "e 1 2 6 0 a 3 0 e 4 0 a 7 0 e 5 0 4 -1 0 4 -2 0 -4 1 2 0 -5 4 0 -5 1 0 5 -4 -1 0 "
               "5 3 7 0 -5 -3 -7 0 4 3 -6 0",
      line (0, 2, 0, 0, 0), 2 },
    // The same chain in one block, the outer gate first: it moves once the inner one has.
    { "chain_one_block", "e 1 2 6 0 a 3 0 e 5 4 7 0 4 -1 0 4 -2 0 -4 1 2 0 -5 4 0 -5 1 0 5 -4 -1 0 "
                         "5 3 7 0 -5 -3 -7 0 4 3 -6 0",
      line (0, 2, 0, 0, 0), 3 },
    // Inputs behind a universal level: the output moves to the existential level after it.
    { "through_universal", "e 1 0 a 2 0 e 3 0 a 4 0 e 5 0 e 6 0 -5 1 0 -5 2 0 5 -1 -2 0 "
                           "3 4 6 0 -3 -4 -6 0 5 -3 4 0 -6 -2 0",
      line (0, 1, 0, 0, 0), 5 },
    // Not a definition: one binary clause of the AND missing.
    { "broken_and", eae ("-4 1 0 4 -1 -2 0"), line (0, 0, 0, 0, 0), 3 },
    // An input of the universal level just outside: the output cannot move.
    { "inner_input", eae ("-4 1 0 -4 3 0 4 -1 -3 0"), line (0, 0, 0, 0, 0), 3 },
    // Universal reduction after the move: (4 | 3) loses 3, so 4 must hold, then 1 and 2.
    { "reduced", "e 1 2 0 a 3 0 e 4 5 0 -4 1 0 -4 2 0 4 -1 -2 0 4 3 0 5 -3 0 -5 3 -1 0",
      line (0, 1, 0, 0, 0), 3 },
    { "reduced_unsat", "e 1 2 0 a 3 0 e 4 5 0 -4 1 0 -4 2 0 4 -1 -2 0 4 3 0 -1 -2 0 5 3 0",
      line (0, 1, 0, 0, 0), 3 },
  };
  return cases;
}

using abs_test::make;
using abs_test::outermost_block;
using abs_test::qcdcl_answer;
using abs_test::report_count;

// The largest variable of a formula.
VarID
max_var (const std::string &text)
{
  std::istringstream in (text);
  std::string tok;
  VarID max = 0;
  while (in >> tok)
    if (tok != "a" && tok != "e")
      max = std::max (max, (VarID) std::labs (std::stol (tok)));
  return max;
}

struct GateTest : ::testing::TestWithParam<GateCase>
{
};

TEST_P (GateTest, DefinitionFoundAndMovedAsExpected)
{
  const GateCase &c = GetParam ();
  Vexl *v = make (c.text, { "--engine=abstraction", "-v" });
  testing::internal::CaptureStderr ();
  VexlResult r = vexl_sat (v);
  vexl_print_stats (v);
  std::string err = testing::internal::GetCapturedStderr ();
  EXPECT_NE (err.find (std::string ("moved outward by definitions: ") + c.moved), std::string::npos)
      << err;
  EXPECT_EQ (report_count (err, "levels"), c.levels) << err;
  EXPECT_EQ (r, qcdcl_answer (c.text, {}));
  // The values of the outermost block alone; a variable moved there has none.
  std::vector<VarID> outer = outermost_block (c.text);
  std::vector<LitID> assumed;
  for (VarID x = 1; x <= max_var (c.text); x++)
    {
      VexlAssignment a = vexl_get_value (v, x);
      bool in_outer = std::find (outer.begin (), outer.end (), x) != outer.end ();
      if (!in_outer)
        {
          EXPECT_EQ (a, VEXL_ASSIGNMENT_UNDEF) << "variable " << x;
        }
      else if (r == VEXL_RESULT_SAT && a != VEXL_ASSIGNMENT_UNDEF)
        assumed.push_back (a > 0 ? (LitID) x : -(LitID) x);
    }
  if (r == VEXL_RESULT_SAT)
    {
      EXPECT_EQ (qcdcl_answer (c.text, assumed), VEXL_RESULT_SAT);
    }
  dep_test::delete_and_check_bytes (v);
}

// The answer and witness with preprocessing in front and with the moves switched off.
TEST_P (GateTest, AnswerAndWitnessInEveryConfiguration)
{
  const GateCase &c = GetParam ();
  VexlResult expected = qcdcl_answer (c.text, {});
  const std::vector<std::vector<const char *>> configs = {
    { "--engine=abstraction", "--abs-no-gates" },
    { "--engine=abstraction", "--preprocess" },
    { "--engine=abstraction", "--preprocess", "--abs-no-gates" },
    { "--engine=abstraction", "--abs-no-expand", "--abs-no-shrink", "--abs-no-trim" },
    { "--engine=abstraction", "--abs-no-gate-clauses" },
    { "--engine=abstraction", "--abs-no-gates", "--abs-no-gate-clauses", "--preprocess" },
  };
  for (const auto &options : configs)
    {
      Vexl *v = make (c.text, options);
      EXPECT_EQ (vexl_sat (v), expected) << options[1];
      if (expected == VEXL_RESULT_SAT)
        {
          std::vector<LitID> assumed;
          for (VarID x : outermost_block (c.text))
            {
              VexlAssignment a = vexl_get_value (v, x);
              if (a != VEXL_ASSIGNMENT_UNDEF)
                assumed.push_back (a > 0 ? (LitID) x : -(LitID) x);
            }
          EXPECT_EQ (qcdcl_answer (c.text, assumed), VEXL_RESULT_SAT) << options[1];
        }
      dep_test::delete_and_check_bytes (v);
    }
}

INSTANTIATE_TEST_SUITE_P (Gates, GateTest, ::testing::ValuesIn (gate_cases ()),
                          [] (const testing::TestParamInfo<GateCase> &info) {
                            return std::string (info.param.name);
                          });

// A level emptied by moves goes: with the moves there are fewer levels than without, and the
// handle solves again after vexl_reset with the same answer.
TEST (Gates, EmptiedLevelMergesAndSolvesAgain)
{
  const std::string text = "e 1 2 0 a 3 0 e 4 0 a 6 0 e 5 0 -4 1 0 -4 2 0 4 -1 -2 0 "
                           "4 3 5 0 -5 6 -3 0 5 -6 0";
  VexlResult expected = qcdcl_answer (text, {});
  for (bool gates : { true, false })
    {
      Vexl *v = make (text, { "--engine=abstraction" });
      if (!gates)
        {
          EXPECT_EQ (vexl_configure (v, "--abs-no-gates"), nullptr);
        }
      EXPECT_EQ (vexl_sat (v), expected);
      testing::internal::CaptureStderr ();
      vexl_print_stats (v);
      std::string err = testing::internal::GetCapturedStderr ();
      EXPECT_EQ (report_count (err, "levels"), gates ? 3u : 5u) << err;
      EXPECT_EQ (report_count (err, "variables moved by definitions"), gates ? 1u : 0u);
      vexl_reset (v);
      EXPECT_EQ (vexl_sat (v), expected);
      dep_test::delete_and_check_bytes (v);
    }
}

// Clauses of gates at the universal levels: forall a1 a2 exists g1 g2 with g1 = a1 & a2 and
// g2 = a1 ^ a2 over the universal level, and a constraint over both. The gates' clauses are
// marked; the answer and the number of gates agree with and without them, and a level whose
// clauses are all gate clauses (no constraint) is won by the existential player at once.
TEST (Gates, GateClausesAtUniversalLevels)
{
  const std::string gates = "a 1 2 0 e 3 4 0 -3 1 0 -3 2 0 3 -1 -2 0 "
                            "-4 1 2 0 -4 -1 -2 0 4 -1 2 0 4 1 -2 0 ";
  struct Case
  {
    std::string text;
    uint32_t gates;
  };
  const Case cases[] = {
    { gates + "3 4 0", 2 },       // false: a1 = a2 = false leaves both gates false
    { gates + "-3 -4 0", 2 },     // true: never both
    { gates, 2 },                 // nothing but gates: true
    { gates + "-4 0", 2 },        // false: 4 a constant, its XOR clauses become constraints
  };
  for (const Case &c : cases)
    {
      VexlResult expected = qcdcl_answer (c.text, {});
      for (bool marks : { true, false })
        {
          Vexl *v = make (c.text, { "--engine=abstraction", "-v" });
          if (!marks)
            {
              EXPECT_EQ (vexl_configure (v, "--abs-no-gate-clauses"), nullptr);
            }
          testing::internal::CaptureStderr ();
          EXPECT_EQ (vexl_sat (v), expected) << c.text;
          vexl_print_stats (v);
          std::string err = testing::internal::GetCapturedStderr ();
          std::string line = "abstraction: " + std::to_string (c.gates) + " gates whose clauses";
          EXPECT_EQ (err.find (line) != std::string::npos, marks) << err;
          if (c.text == gates)
            {
              // The universal level has nothing to aim at: it loses in its first call.
              EXPECT_EQ (report_count (err, "iterations") == 1, marks) << err;
            }
          dep_test::delete_and_check_bytes (v);
        }
    }
}

} // namespace
