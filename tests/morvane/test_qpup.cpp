// QPUP learning on hand-made search states: the UIP and its checks, forward resolutions and
// their trace steps, the import as a learnt constraint, statistics-only runs that change
// nothing, and the state QPUP leaves behind. Also the ids that learning gives to traced
// constraints.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "search_fixture.h"

namespace
{

using search_test::capture_stderr;
using search_test::capture_stdout;
using search_test::State;

// Makes lit true (clause antecedent) as implied by ante.
void
imply (State &s, LitID lit, VexlConstraint *ante)
{
  VarID id = vexl_lit2varid (lit);
  s.var (id)->antecedent = ante;
  ante->is_reason = 1;
  push_assigned_variable (s.v, id, lit < 0 ? -1 : 1, VEXL_VARMODE_UNIT);
}

int
learn (State &s, int type, VexlConstraint *start)
{
  s.v->result_constraint = start;
  int b = generate_and_add_reason (s.v, type);
  s.v->result_constraint = nullptr;
  return b;
}

std::vector<LitID>
lits (const VexlConstraint *c)
{
  return std::vector<LitID> (c->lits, c->lits + c->num_lits);
}

// QPUP leaves no list filled, no mark set and no node resolvent behind.
void
expect_qpup_clean (Vexl *v)
{
  EXPECT_TRUE (vexl_stack_empty (v->qpup_nodes));
  EXPECT_TRUE (vexl_stack_empty (v->qpup_others));
  EXPECT_TRUE (vexl_stack_empty (v->qpup_expanded));
  EXPECT_TRUE (vexl_stack_empty (v->qpup_kept_lits));
  EXPECT_TRUE (vexl_stack_empty (v->qpup_prediction));
  EXPECT_TRUE (vexl_stack_empty (v->qpup_res_lits));
  EXPECT_EQ (v->qpup_uip, 0u);
  EXPECT_EQ (v->qpup_start_id, 0u);
  for (VarID id = 1; id < v->formula.size_vars; id++)
    {
      const VexlVar *x = v->formula.vars + id;
      EXPECT_FALSE (x->qpup_seen_pos || x->qpup_seen_neg) << "seen mark left on " << id;
      EXPECT_FALSE (x->qpup_in_pos || x->qpup_in_neg) << "in mark left on " << id;
      EXPECT_FALSE (x->qpup_predicted) << "prediction mark left on " << id;
      EXPECT_FALSE (x->res_mark_pos || x->res_mark_neg) << "res mark left on " << id;
      EXPECT_EQ (x->qpup_constraint, nullptr) << "node resolvent left on " << id;
    }
  for (VexlScope *s = v->formula.scopes.first; s; s = s->next)
    EXPECT_TRUE (vexl_stack_empty (s->cover_lits));
}

// The trace lines, and the id and antecedents of each step.
struct Step
{
  ConstraintID id;
  std::vector<LitID> lits;
  std::vector<ConstraintID> antes;
};

std::vector<Step>
parse_steps (const std::string &text)
{
  std::vector<Step> steps;
  std::istringstream in (text);
  std::string line;
  while (std::getline (in, line))
    {
      std::istringstream words (line);
      Step s;
      long long x;
      words >> s.id;
      while (words >> x && x)
        s.lits.push_back ((LitID) x);
      while (words >> x && x)
        s.antes.push_back ((ConstraintID) x);
      steps.push_back (s);
    }
  return steps;
}

// x, y, z existential; (x y) (x -y) (-x z) (-x -z). Level 1: x decided false, y implied by
// (x y), (x -y) empty. The UIP is x; qpup(y) is (x y) itself, qpup(0) resolves it away: the
// learnt clause (x), asserting at level 0.
const char *XYZ = "e 1 2 3 0 1 2 0 1 -2 0 -1 3 0 -1 -3 0";

struct Level1Case
{
  const char *name;
  std::vector<const char *> options;
  unsigned resolutions; // none when the result is predicted
};

class QpupLevel1 : public testing::TestWithParam<Level1Case>
{
};

TEST_P (QpupLevel1, LearntUnitAndPendingUip)
{
  State s (XYZ, GetParam ().options);
  Vexl *v = s.v;
  s.decide (-1);
  imply (s, 2, s.clause (0));
  int b = learn (s, -1, s.clause (1));
  EXPECT_EQ (b, 1);
  VexlConstraint *learnt = v->formula.lclauses.first;
  ASSERT_NE (learnt, nullptr);
  EXPECT_EQ (lits (learnt), (std::vector<LitID>{ 1 }));
  EXPECT_TRUE (learnt->learnt);
  EXPECT_FALSE (learnt->is_cube);
  EXPECT_EQ (v->formula.lclauses.cnt, 1u);
  EXPECT_EQ (v->pending_var, 1u);
  EXPECT_EQ (v->pending_value, VEXL_ASSIGNMENT_TRUE);
  EXPECT_EQ (v->pending_mode, VEXL_VARMODE_UNIT);
  EXPECT_EQ (v->pending_antecedent, learnt);
  EXPECT_EQ (v->stats.learnt_clauses, 1u);
  EXPECT_EQ (v->stats.learnt_clauses_size, 1u);
  EXPECT_EQ (v->stats.unsat_resolutions, GetParam ().resolutions);
  expect_qpup_clean (v);
}

INSTANTIATE_TEST_SUITE_P (
    Options, QpupLevel1,
    testing::Values (Level1Case{ "learning", { "--qpup-learning" }, 1 },
                     Level1Case{ "cdcl", { "--qpup-cdcl" }, 1 },
                     Level1Case{ "skip_res", { "--qpup-learning", "--qpup-skip-res" }, 0 },
                     Level1Case{ "qdag", { "--dep-man=qdag", "--qpup-learning" }, 1 },
                     Level1Case{ "bump_once", { "--qpup-learning", "--bump-vars-once" }, 1 }),
    [] (const testing::TestParamInfo<Level1Case> &info) { return info.param.name; });

// With tracing, the node resolvent is written as a copy of its antecedent, qpup(0) as the
// resolvent of the conflict with it, and the learnt clause takes the id of that last step.
TEST (Qpup, TraceStepsAndLearntId)
{
  State s (XYZ, { "--qpup-learning", "--trace" });
  Vexl *v = s.v;
  s.decide (-1);
  imply (s, 2, s.clause (0));
  int b = 0;
  std::string out = capture_stdout ([&] { b = learn (s, -1, s.clause (1)); });
  EXPECT_EQ (b, 1);
  EXPECT_EQ (out, "5 1 2 0 1 0\n6 1 0 2 5 0\n");
  EXPECT_EQ (v->formula.lclauses.first->id, 6u);
  EXPECT_EQ (v->constraint_id_counter, 6u);
  expect_qpup_clean (v);
}

// At level 0 there is no UIP: every node is resolved away and qpup(0) is the empty clause,
// written as the last step; learning answers -1.
TEST (Qpup, NoUipAtLevelZeroDerivesEmptyClause)
{
  State s (XYZ, { "--qpup-learning", "--trace" });
  Vexl *v = s.v;
  VexlConstraint *unit = s.add_learnt ({ 1 }, false); // the clause (x) learnt before
  imply (s, 1, unit);
  imply (s, 3, s.clause (2));
  int b = 0;
  std::string out = capture_stdout ([&] { b = learn (s, -1, s.clause (3)); });
  EXPECT_EQ (b, -1);
  std::vector<Step> steps = parse_steps (out);
  ASSERT_FALSE (steps.empty ());
  EXPECT_TRUE (steps.back ().lits.empty ()) << out;
  EXPECT_EQ (v->formula.lclauses.cnt, 1u);
  expect_qpup_clean (v);
}

// e x; a u; e y with (-x) (u y) (x -y): x false at level 0, u decided false at level 1, y
// implied by (u y), (x -y) empty. y is the only node of level 1, but a universal decision
// opened it: the level check fails, the decision u is passed over, x at level 0 is no UIP.
// The forward resolutions still end in the empty clause (u is reduced), so the answer is -1.
TEST (Qpup, LevelCheckFailsWithoutUip)
{
  State s ("e 1 0 a 2 0 e 3 0 -1 0 2 3 0 1 -3 0", { "--qpup-learning", "-v", "-v" });
  Vexl *v = s.v;
  imply (s, -1, s.clause (0));
  s.decide (-2);
  imply (s, 3, s.clause (1));
  int b = 0;
  std::string err = capture_stderr ([&] { b = learn (s, -1, s.clause (2)); });
  EXPECT_EQ (b, -1);
  const char *expected[] = {
    "QPUP: started.\n",
    "QPUP UIP search: node 3 is a UIP candidate.\n",
    "QPUP UIP search: candidate 3 failed level check, continuing.\n",
    "QPUP UIP search: cur node 3 is a unit, pushing predecessors.\n",
    "QPUP UIP search: node 2 is a UIP candidate.\n",
    "QPUP UIP search: candidate 2 failed level check, continuing.\n",
    "QPUP UIP search: cur node 2 is a decision.\n",
    "QPUP UIP search: no proper UIP found; expecting derivation of the empty constraint or "
    "asserting initial cube.\n",
    "QPUP: node checking started on 0 remaining nodes.\n",
    "QPUP: computed final constraint qpup(0): empty.\n",
    "QPUP: completed.\n",
  };
  size_t at = 0;
  for (const char *line : expected)
    {
      size_t found = err.find (line, at);
      ASSERT_NE (found, std::string::npos) << "missing or out of order: " << line << err;
      at = found + 1;
    }
  expect_qpup_clean (v);
}

// The UIP diagnostics in order, on the level-1 state.
TEST (Qpup, UipDiagnostics)
{
  State s (XYZ, { "--qpup-learning", "-v", "-v" });
  s.decide (-1);
  imply (s, 2, s.clause (0));
  std::string err = capture_stderr ([&] { learn (s, -1, s.clause (1)); });
  const char *expected[] = {
    "QPUP: started.\n",
    "QPUP graph traversal: pushing unmarked nodes from set:\n E(0)1(FL@1) E(0)-2(TU@1) \n",
    "QPUP: UIP search started.\n",
    "QPUP UIP search: no suitable UIP candidate found, continuing.\n",
    "\nQPUP UIP search: cur node = 2, decision level 1, trail position 1\n",
    "QPUP UIP search: cur node 2 is a unit, pushing predecessors.\n",
    "QPUP UIP search: node 1 is a UIP candidate.\n",
    "QPUP UIP search: candidate 1 passed level check.\n",
    "QPUP UIP search: candidate 1 passed dependency check, UIP found.\n",
    "QPUP: UIP search completed.\n",
    "\nQPUP: node checking started on 1 remaining nodes.\n",
    "QPUP node checking: cur node is found UIP, skip.\n",
    "QPUP predict exist. lit. 1: DEFINITELY IN\n",
    "QPUP: node checking completed.\n",
    "\nQPUP predicting universal literals:\n",
    "QPUP predicting universal literals completed.\n",
    "\nQPUP: forward resolutions started.\n",
    "\nQPUP compute: generating qpup(2), original antecedent (constr_id=1): ",
    "QPUP compute: completed qpup(2), constr_id=",
    "\nQPUP compute: generating qpup(0) on empty constraint (constr_id=2): ",
    "  QPUP merge-literals: pivot 2\n",
    "QPUP: forward resolutions completed.\n",
    "QPUP: computed final constraint qpup(0): E(0)1(FL@1) \n",
    "QPUP: completed.\n",
    "\nImporting QPUP constraint (id=",
  };
  size_t at = 0;
  for (const char *line : expected)
    {
      size_t found = err.find (line, at);
      ASSERT_NE (found, std::string::npos) << "missing or out of order: " << line << err;
      at = found + 1;
    }
}

// Statistics only: the answer, the learnt constraint, the activities and the resolution and
// reduction counters are those of plain learning.
TEST (Qpup, StatsOnlyChangesNothing)
{
  State plain (XYZ), stats (XYZ, { "--qpup-stats-only" });
  for (State *s : { &plain, &stats })
    {
      s->decide (-1);
      imply (*s, 2, s->clause (0));
    }
  int b_plain = learn (plain, -1, plain.clause (1));
  int b_stats = learn (stats, -1, stats.clause (1));
  EXPECT_EQ (b_stats, b_plain);
  EXPECT_EQ (lits (stats.v->formula.lclauses.first), lits (plain.v->formula.lclauses.first));
  EXPECT_EQ (stats.v->pending_var, plain.v->pending_var);
  EXPECT_EQ (stats.v->stats.unsat_resolutions, plain.v->stats.unsat_resolutions);
  EXPECT_EQ (stats.v->stats.type_red_lits, plain.v->stats.type_red_lits);
  EXPECT_EQ (stats.v->stats.learnt_clauses, 1u);
  EXPECT_DOUBLE_EQ (stats.v->var_act_inc, plain.v->var_act_inc);
  for (VarID id = 1; id <= 3; id++)
    EXPECT_DOUBLE_EQ (stats.var (id)->priority, plain.var (id)->priority) << "variable " << id;
  expect_qpup_clean (stats.v);
}

// A conflict clause that is asserting at once is learnt without a resolution step. While
// tracing it keeps the id of the clause it copies, which the trace has written, and not the
// counter's value, which may name another step; without tracing it takes the counter's value.
struct AtOnceCase
{
  const char *name;
  bool trace;
  ConstraintID learnt_id;
};

class LearntIdAtOnce : public testing::TestWithParam<AtOnceCase>
{
};

TEST_P (LearntIdAtOnce, Id)
{
  AtOnceCase c = GetParam ();
  State s ("e 1 2 3 0 1 2 3 0 -1 3 0", c.trace ? std::vector<const char *>{ "--trace" }
                                                 : std::vector<const char *>{});
  Vexl *v = s.v;
  v->constraint_id_counter = 9; // ids of earlier steps
  s.decide (-1);
  s.decide (-2);
  s.decide (-3);
  int b = 0;
  std::string out = capture_stdout ([&] { b = learn (s, -1, s.clause (0)); });
  EXPECT_EQ (b, 3);
  EXPECT_EQ (out, "");
  EXPECT_EQ (lits (v->formula.lclauses.first), (std::vector<LitID>{ 1, 2, 3 }));
  EXPECT_EQ (v->formula.lclauses.first->id, c.learnt_id);
}

INSTANTIATE_TEST_SUITE_P (Trace, LearntIdAtOnce,
                          testing::Values (AtOnceCase{ "traced", true, 1 },
                                           AtOnceCase{ "untraced", false, 9 }),
                          [] (const testing::TestParamInfo<AtOnceCase> &info) {
                            return info.param.name;
                          });

} // namespace

namespace
{

// The fatal errors of the computation, on states that force them: a resolvent that would hold
// both literals of the universal u (u false by decision, y implied by (u y), learning started
// from (-u -y)), and an import whose constraint has no literal above level 0.
TEST (QpupDeathTest, GeneratedTautology)
{
  EXPECT_DEATH (
      {
        State s ("e 1 0 a 2 0 e 3 0 2 3 0 -2 -3 0 1 3 0", { "--qpup-learning" });
        s.decide (-2);
        imply (s, 3, s.clause (0));
        learn (s, -1, s.clause (1));
      },
      "\\[VEXL\\] qpup_res_merge_literals at line [0-9]+: fatal error: generated tautology!");
}

TEST (QpupDeathTest, UnexpectedAssertingLevel)
{
  EXPECT_DEATH (
      {
        State s (XYZ, { "--qpup-learning" });
        imply (s, 1, s.add_learnt ({ 1 }, false));
        VexlConstraint *c = s.add_learnt ({ 1, 2 }, false);
        s.v->qpup_uip = 1;
        qpup_import_learnt_constraint (s.v, c, -1);
      },
      "\\[VEXL\\] qpup_compute_asserting_level at line [0-9]+: unexpected asserting level!");
}

} // namespace
