// Learning inside whole solves: the learning messages at verbosity 2 (conflicting clauses,
// initial cubes, pivots, antecedents, learnt constraints with their ids) for small formulas
// whose derivations are known, and solves that force reductions and restarts at almost every
// step, checked for their answer and for every block given back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "vexl.h"
#include "vexl_types.h"

namespace
{

// Builds a formula from a compact text: lines "e 1 2", "a 3" for scopes, other lines are
// clauses (without the closing 0), and a line "0" is the empty clause.
Vexl *
make_formula (const std::string &text, const std::vector<const char *> &options)
{
  Vexl *v = vexl_create ();
  for (const char *o : options)
    EXPECT_EQ (vexl_configure (v, o), nullptr) << o;
  std::istringstream in (text);
  std::string line;
  while (std::getline (in, line))
    {
      std::istringstream words (line);
      std::string first;
      if (!(words >> first))
        continue;
      if (first == "0")
        {
          vexl_add (v, 0); // the empty clause
          continue;
        }
      if (first == "e" || first == "a")
        {
          vexl_new_scope (v, first == "e" ? VEXL_QTYPE_EXISTS : VEXL_QTYPE_FORALL);
          int id;
          while (words >> id)
            vexl_add (v, id);
          vexl_add (v, 0);
        }
      else
        {
          vexl_add (v, std::stoi (first));
          int lit;
          while (words >> lit)
            vexl_add (v, lit);
          vexl_add (v, 0);
        }
    }
  return v;
}

void
release (Vexl *v)
{
  VexlMemMan *mm = vexl_release_handle (v);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
}

// The learning lines of a verbose run: those that begin with "CDCL:" or "SDCL:".
std::vector<std::string>
learning_lines (const std::string &err)
{
  std::vector<std::string> r;
  std::istringstream in (err);
  std::string line;
  while (std::getline (in, line))
    if (line.rfind ("CDCL:", 0) == 0 || line.rfind ("SDCL:", 0) == 0)
      r.push_back (line);
  return r;
}

struct TraceCase
{
  const char *name;
  const char *formula;
  std::vector<const char *> options;
  VexlResult result;
  std::vector<std::string> lines;
};

class LearnMessages : public ::testing::TestWithParam<TraceCase>
{
};

TEST_P (LearnMessages, VerboseDerivation)
{
  const TraceCase &c = GetParam ();
  std::vector<const char *> opts = { "-v", "-v" };
  opts.insert (opts.end (), c.options.begin (), c.options.end ());
  Vexl *v = make_formula (c.formula, opts);
  testing::internal::CaptureStderr ();
  VexlResult r = vexl_sat (v);
  std::string err = testing::internal::GetCapturedStderr ();
  EXPECT_EQ (r, c.result);
  EXPECT_EQ (learning_lines (err), c.lines);
  release (v);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, LearnMessages,
    ::testing::Values (
        // x has the highest activity and is decided false; y is implied by (x y) and (x -y) is
        // empty: resolving on y gives (x), asserting at level 0 (id 5). With x true at level 0,
        // z is implied and (-x -z) is empty; resolving on z (id 6) and on x (id 7) gives the
        // empty clause.
        TraceCase{ "clause_then_empty_clause",
                   "e 1 2 3\n1 2\n1 -2\n-1 3\n-1 -3\n",
                   {},
                   VEXL_RESULT_UNSAT,
                   { "CDCL: conflicting clause (2): E(0)1(FL@1) E(0)-2(TU@1) ",
                     "CDCL: pivot variable: 2",
                     "CDCL: working clause: E(0)1(FL@1) E(0)-2(TU@1) ",
                     "CDCL: antecedent: E(0)1(FL@1) E(0)2(TU@1) ",
                     "CDCL: Added learnt clause (5): E(0)1(FL@1) ",
                     "CDCL: conflicting clause (4): E(0)-1(TU@0) E(0)-3(TU@0) ",
                     "CDCL: pivot variable: 3",
                     "CDCL: working clause: E(0)-1(TU@0) E(0)-3(TU@0) ",
                     "CDCL: antecedent: E(0)-1(TU@0) E(0)3(TU@0) ",
                     "CDCL: pivot variable: 1",
                     "CDCL: working clause: E(0)-1(TU@0) ",
                     "CDCL: antecedent: E(0)1(TU@0) ",
                     "CDCL: derived empty clause" } },
        // Both clauses are satisfied by the innermost variable: the cover set gives the empty
        // cube at once.
        TraceCase{ "empty_cover_set",
                   "a 1\ne 2\n1 2\n-1 2\n",
                   {},
                   VEXL_RESULT_SAT,
                   { "SDCL: generating new cover set.", "SDCL: initial cube: ",
                     "SDCL: derived empty cube" } },
        // A formula without clauses is true: the empty cube from the empty assignment.
        TraceCase{ "no_clauses",
                   "e 1\n",
                   {},
                   VEXL_RESULT_SAT,
                   { "SDCL: formula is empty.", "SDCL: generating new cover set.",
                     "SDCL: initial cube: ", "SDCL: derived empty cube" } },
        // An empty original clause: the empty clause at once.
        TraceCase{ "empty_original_clause",
                   "e 1\n1\n0\n",
                   {},
                   VEXL_RESULT_UNSAT,
                   { "CDCL: empty original clause (2).", "CDCL: conflicting clause (2): ",
                     "CDCL: derived empty clause" } }),
    [] (const ::testing::TestParamInfo<TraceCase> &i) { return std::string (i.param.name); });

// Equality_n: e x1..xn; a u1..un; e t1..tn with (xi ui -ti), (-xi -ui -ti), (t1 .. tn): false;
// with the universal block in front: true. Both need clause and cube learning.
std::string
equality (int n, bool universal_first)
{
  std::ostringstream f;
  std::string xs, us, ts;
  for (int i = 1; i <= n; i++)
    {
      xs += " " + std::to_string (i);
      us += " " + std::to_string (n + i);
      ts += " " + std::to_string (2 * n + i);
    }
  if (universal_first)
    f << "a" << us << "\ne" << xs << ts << "\n";
  else
    f << "e" << xs << "\na" << us << "\ne" << ts << "\n";
  for (int i = 1; i <= n; i++)
    {
      f << i << " " << n + i << " " << -(2 * n + i) << "\n";
      f << -i << " " << -(n + i) << " " << -(2 * n + i) << "\n";
    }
  f << ts.substr (1) << "\n";
  return f.str ();
}

struct StressCase
{
  const char *name;
  std::vector<const char *> options;
};

class LearnStress : public ::testing::TestWithParam<StressCase>
{
};

// Tiny lists and restart distances: many reductions and restarts, the right answers, no
// fatal error, and every block back after the handle is released.
TEST_P (LearnStress, EqualityWithTinyListsAndRestarts)
{
  const StressCase &c = GetParam ();
  std::vector<const char *> opts = { "--lclauses-init-size=2", "--lcubes-init-size=2",
                                     "--lclauses-resize-value=1", "--lcubes-resize-value=1",
                                     "--irestart-dist-init=1", "--orestart-dist-init=2" };
  opts.insert (opts.end (), c.options.begin (), c.options.end ());
  for (bool swapped : { false, true })
    {
      Vexl *v = make_formula (equality (7, swapped), opts);
      testing::internal::CaptureStderr ();
      VexlResult r = vexl_sat (v);
      testing::internal::GetCapturedStderr ();
      EXPECT_EQ (r, swapped ? VEXL_RESULT_SAT : VEXL_RESULT_UNSAT) << "swapped " << swapped;
      if (!swapped)
        {
          EXPECT_GT (v->lclauses_resizes, 1u);
          EXPECT_GT (v->num_restarts, 0u);
        }
      EXPECT_LE (v->formula.lclauses.cnt, v->lclauses_size + 1);
      release (v);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, LearnStress,
    ::testing::Values (StressCase{ "plain", {} }, StressCase{ "qdag", { "--dep-man=qdag" } },
                       StressCase{ "long_distance", { "--long-dist-res" } },
                       StressCase{ "strong_stop", { "--strong-res-stop" } },
                       StressCase{ "bump_once", { "--bump-vars-once" } },
                       StressCase{ "learnt_in_occurrences", { "--no-spure-literals" } },
                       StressCase{ "soft_limit", { "--soft-max-space=1" } }),
    [] (const ::testing::TestParamInfo<StressCase> &i) { return std::string (i.param.name); });

// Learnt constraints, limits and restart state survive vexl_reset; the second solve starts
// from them and gives the same answer.
TEST (LearnStress, SecondSolveAfterResetKeepsLearntConstraints)
{
  for (bool swapped : { false, true })
    {
      Vexl *v = make_formula (equality (5, swapped),
                              { "--lclauses-init-size=3", "--lcubes-init-size=3",
                                "--irestart-dist-init=1" });
      VexlResult expected = swapped ? VEXL_RESULT_SAT : VEXL_RESULT_UNSAT;
      testing::internal::CaptureStderr ();
      EXPECT_EQ (vexl_sat (v), expected);
      uint32_t learnt = v->formula.lclauses.cnt + v->formula.lcubes.cnt;
      uint32_t restarts = v->num_restarts;
      vexl_reset (v);
      EXPECT_EQ (v->formula.lclauses.cnt + v->formula.lcubes.cnt, learnt);
      EXPECT_EQ (vexl_sat (v), expected);
      testing::internal::GetCapturedStderr ();
      EXPECT_GE (v->num_restarts, restarts);
      release (v);
    }
}


// KBKF with t = 3 (false): resolving on the implied literal assigned last would often join x
// and -x of a universal x. Without long-distance resolution such pivots are replaced by ones
// chosen by dependencies; with it, the pairs stay and tautological clauses are learnt.
const char *const kbkf3 = "e 1 2 3\na 4\ne 5 6\na 7\ne 8 9\na 10\ne 11 12 13\n"
                          "-1\n1 -2 -3\n2 4 -5 -6\n3 -4 -5 -6\n5 7 -8 -9\n6 -7 -8 -9\n"
                          "8 10 -11 -12 -13\n9 -10 -11 -12 -13\n"
                          "4 11\n-4 11\n7 12\n-7 12\n10 13\n-10 13\n";

TEST (LearnPivots, ByDependenciesWithoutLongDistance)
{
  Vexl *v = make_formula (kbkf3, {});
  testing::internal::CaptureStderr ();
  EXPECT_EQ (vexl_sat (v), VEXL_RESULT_UNSAT);
  testing::internal::GetCapturedStderr ();
  EXPECT_GT (v->stats.choose_vars, v->stats.trail_pivots);
  EXPECT_EQ (v->stats.learnt_taut_clauses, 0u);
  release (v);
}

TEST (LearnPivots, TautologiesWithLongDistance)
{
  Vexl *v = make_formula (kbkf3, { "--long-dist-res" });
  testing::internal::CaptureStderr ();
  EXPECT_EQ (vexl_sat (v), VEXL_RESULT_UNSAT);
  testing::internal::GetCapturedStderr ();
  EXPECT_EQ (v->stats.choose_vars, v->stats.trail_pivots);
  EXPECT_GT (v->stats.learnt_taut_clauses, 0u);
  release (v);
}

} // namespace
