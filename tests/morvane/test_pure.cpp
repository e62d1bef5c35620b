// Pure literals by clause watching: pure variables at set-up, pure literals found while
// propagating, learnt constraints as watch candidates only with --no-spure-literals, cube
// watchers, and watchers that survive backtracking.
#include "search_fixture.h"

namespace
{

using search_test::State;

// Expected value and mode of one variable after the set-up (value 0: unassigned).
struct VarExpect
{
  VarID id;
  int value;
  int mode;
};

struct PureSetupCase
{
  const char *name;
  const char *formula;
  std::vector<const char *> options;
  std::vector<VarExpect> expected;
};

const int P = VEXL_VARMODE_PURE;

TEST (Pure, SetupAssignsPureVariables)
{
  const PureSetupCase cases[] = {
    // 1 occurs only positively: pure true; then both clauses are satisfied, so 2 is pure too
    // (its negative literal is set up first and finds nothing unsettled).
    { "existential positive only", "e 1 2 0 1 2 0 1 -2 0", {}, { { 1, 1, P }, { 2, 1, P } } },
    { "existential negative only", "e 1 2 0 -1 2 0 -1 -2 0", {}, { { 1, -1, P }, { 2, 1, P } } },
    // A universal is set against its only polarity; the existential then has both polarities
    // in clauses that stay open.
    { "universal positive only", "a 1 0 e 2 0 1 2 0 1 -2 0", {}, { { 1, -1, P }, { 2, 0, 0 } } },
    { "universal negative only", "a 1 0 e 2 0 -1 2 0 -1 -2 0", {}, { { 1, 1, P }, { 2, 0, 0 } } },
    { "no pure literals at all", "e 1 2 0 1 2 0 -1 -2 0 1 -2 0 -1 2 0", {}, { { 1, 0, 0 }, { 2, 0, 0 } } },
    { "pure literals off", "e 1 2 0 1 2 0 1 -2 0", { "--no-pure-literals" }, { { 1, 0, 0 }, { 2, 0, 0 } } },
    // -1 watches the clause, then 1 is pure false and satisfies it: -2 finds it satisfied.
    { "clause satisfied after it was found open", "e 1 2 0 -1 -2 0", {}, { { 1, -1, P }, { 2, 1, P } } },
  };
  for (const PureSetupCase &tc : cases)
    {
      State s (tc.formula, tc.options);
      init_clause_watchers (s.v);
      for (const VarExpect &e : tc.expected)
        {
          EXPECT_EQ (s.var (e.id)->assignment, e.value) << tc.name << ", variable " << e.id;
          EXPECT_EQ ((int) s.var (e.id)->mode, e.mode) << tc.name << ", variable " << e.id;
          if (e.value)
            {
              EXPECT_EQ (s.var (e.id)->decision_level, 0) << tc.name;
            }
        }
      search_test::expect_clause_watchers_consistent (s.v);
    }
}

// (x y) (x -y) (-x z) (-x -z): deciding x true settles both clauses of y; the pair of -y lies
// first in x's list, so y is found pure with -y unwatched: y true, at level 1.
TEST (Pure, FoundWhilePropagatingAndFoundAgainAfterBacktracking)
{
  State s ("e 1 2 3 0 1 2 0 1 -2 0 -1 3 0 -1 -3 0");
  ASSERT_EQ (s.setup (), 0);
  ASSERT_EQ (s.var (2)->assignment, VEXL_ASSIGNMENT_UNDEF);
  VexlConstraint *watched_by_neg = vexl_ref_constraint (s.var (2)->neg_occ_clauses.start[0].constraint);
  VexlStats before = s.v->stats;
  s.decide (1);
  s.v->bcp_ptr++;
  propagate_pure_literals (s.v, 1);
  // -2 searched its clause stack past the settled watched clause, then its cube stack.
  EXPECT_EQ (s.v->stats.clausew_find_calls - before.clausew_find_calls, 2u);
  EXPECT_EQ (s.v->stats.clausew_clause_visits - before.clausew_clause_visits, 0u);
  EXPECT_EQ (s.var (2)->assignment, VEXL_ASSIGNMENT_TRUE);
  EXPECT_EQ ((int) s.var (2)->mode, VEXL_VARMODE_PURE);
  EXPECT_EQ (s.var (2)->decision_level, 1);
  EXPECT_EQ (s.v->stats.pushed_pure_literals, 1u);
  EXPECT_EQ (s.v->stats.pushed_pure_literals_top, 0u);

  // Undoing the level leaves the watchers where they were.
  backtrack_to_level (s.v, 1);
  EXPECT_EQ (s.var (2)->assignment, VEXL_ASSIGNMENT_UNDEF);
  EXPECT_EQ (vexl_ref_constraint (s.var (2)->neg_occ_clauses.start[0].constraint), watched_by_neg);
  search_test::expect_clause_watchers_consistent (s.v);

  // The same clauses settle again: 2 is pure again.
  s.decide (1);
  s.v->bcp_ptr++;
  propagate_pure_literals (s.v, 1);
  EXPECT_EQ (s.var (2)->assignment, VEXL_ASSIGNMENT_TRUE);
  EXPECT_EQ ((int) s.var (2)->mode, VEXL_VARMODE_PURE);
}

// Many literals watching one long clause share its pairs: n universals occurring only negated
// in one clause, each pure once its negative literal watches the clause. The pairs end at
// n + 1 (one per literal of the clause), not one per literal for each watcher.
TEST (Pure, OneLongClauseWatchedByManyLiteralsHasItsPairsOnce)
{
  const int n = 2000;
  std::string formula = "a";
  for (int i = 1; i <= n; i++)
    formula += " " + std::to_string (i);
  formula += " 0 e " + std::to_string (n + 1) + " 0";
  for (int i = 1; i <= n; i++)
    formula += " -" + std::to_string (i);
  formula += " -" + std::to_string (n + 1) + " 0";
  State s (formula.c_str ());
  init_clause_watchers (s.v);
  size_t pairs = 0;
  for (VarID id = 1; id <= (VarID) n + 1; id++)
    {
      VexlVar *x = s.var (id);
      pairs += vexl_stack_count (x->clausew_notify_on_true) + vexl_stack_count (x->clausew_notify_on_false);
      if (id <= (VarID) n)
        {
          EXPECT_EQ (x->assignment, VEXL_ASSIGNMENT_TRUE) << "variable " << id;
          EXPECT_EQ ((int) x->mode, P) << "variable " << id;
        }
    }
  EXPECT_EQ (pairs, (size_t) n + 1);
  EXPECT_EQ (s.clause (0)->clausew_count, (uint32_t) n + 1);
  // The clause is read at its length by its first watchers only (until they share its pairs),
  // not once for each literal that comes to watch it.
  EXPECT_TRUE (s.clause (0)->clausew_shared);
  EXPECT_LE (s.v->stats.clause_sat_lit_visits, 4u * (n + 1));
  search_test::expect_clause_watchers_consistent (s.v);
}

// The same with a long clause, whose search remembers it as found open: -1 watches it, then 1
// is pure false and satisfies it; every later literal must find it satisfied, although it was
// the clause found open last and nothing was undone since.
TEST (Pure, LongClauseSatisfiedAfterItWasFoundOpenIsNoWatch)
{
  const int n = 100;
  std::string formula = "e";
  for (int i = 1; i <= n; i++)
    formula += " " + std::to_string (i);
  formula += " 0";
  for (int i = 1; i <= n; i++)
    formula += " -" + std::to_string (i);
  formula += " 0";
  State s (formula.c_str ());
  init_clause_watchers (s.v);
  EXPECT_EQ (s.var (1)->assignment, VEXL_ASSIGNMENT_FALSE);
  for (VarID id = 2; id <= (VarID) n; id++)
    {
      EXPECT_EQ (s.var (id)->assignment, VEXL_ASSIGNMENT_TRUE) << "variable " << id;
      EXPECT_EQ ((int) s.var (id)->mode, P) << "variable " << id;
    }
  EXPECT_EQ (s.clause (0)->clausew_count, 1u);
  search_test::expect_clause_watchers_consistent (s.v);
}

// A universal whose only positive clause becomes satisfied is pure: it is set true, so that
// its negative literal is false.
TEST (Pure, UniversalFoundWhilePropagating)
{
  State s ("e 2 0 a 1 0 e 3 0 2 1 3 0 -1 -3 0 -2 3 0");
  ASSERT_EQ (s.setup (), 0);
  ASSERT_EQ (s.var (1)->assignment, VEXL_ASSIGNMENT_UNDEF);
  s.decide (2);
  s.v->bcp_ptr++;
  propagate_pure_literals (s.v, 2);
  EXPECT_EQ (s.var (1)->assignment, VEXL_ASSIGNMENT_TRUE);
  EXPECT_EQ ((int) s.var (1)->mode, VEXL_VARMODE_PURE);
  EXPECT_EQ (s.var (3)->assignment, VEXL_ASSIGNMENT_UNDEF);
  search_test::expect_clause_watchers_consistent (s.v);
}

// A watcher whose clause becomes satisfied moves to another open clause of that literal.
TEST (Pure, WatcherMovesToAnOpenClause)
{
  State s ("e 1 2 3 4 0 1 2 0 3 2 0 -2 4 0 -2 -4 0 -1 -3 0");
  ASSERT_EQ (s.setup (), 0);
  s.decide (1);
  s.v->bcp_ptr++;
  propagate_pure_literals (s.v, 1);
  EXPECT_EQ (s.var (2)->assignment, VEXL_ASSIGNMENT_UNDEF);
  EXPECT_EQ (vexl_ref_constraint (s.var (2)->pos_occ_clauses.start[0].constraint), s.clause (1));
  search_test::expect_clause_watchers_consistent (s.v);
}

// The only open occurrence of +2 is in a learnt clause (2 4): 2 is pure unless learnt clauses
// take part in pure-literal detection (--no-spure-literals enters them as occurrences).
TEST (Pure, LearntOccurrencesCountOnlyWithoutSpuriousPureLiterals)
{
  for (bool with_learnt : { false, true })
    {
      std::vector<const char *> opts;
      if (with_learnt)
        opts.push_back ("--no-spure-literals");
      State s ("e 1 2 3 4 0 1 2 0 -1 -2 0 1 3 0 1 -3 0 4 -1 0 -4 -1 0", opts);
      VexlConstraint *learnt = s.add_learnt ({ 2, 4 }, false);
      if (with_learnt)
        for (LitID l : { 2, 4 })
          {
            VexlNotifyEntry occ = { l, vexl_ref_make (learnt, false) };
            vexl_stack_push (s.v->mem, s.var (vexl_lit2varid (l))->pos_occ_clauses, occ);
          }
      ASSERT_EQ (s.setup (), 0);
      s.decide (1);
      s.v->bcp_ptr++;
      propagate_pure_literals (s.v, 1);
      if (with_learnt)
        {
          EXPECT_EQ (s.var (2)->assignment, VEXL_ASSIGNMENT_UNDEF);
          EXPECT_EQ (learnt->clausew_count, 1u);
        }
      else
        {
          EXPECT_EQ (s.var (2)->assignment, VEXL_ASSIGNMENT_FALSE);
          EXPECT_EQ ((int) s.var (2)->mode, VEXL_VARMODE_PURE);
          EXPECT_EQ (learnt->clausew_count, 0u);
        }
      search_test::expect_clause_watchers_consistent (s.v);
    }
}

// With --no-spure-literals a literal whose only occurrence is in a learnt cube watches that
// cube (flag set) and is not pure.
TEST (Pure, CubeWatcher)
{
  State s ("a 1 0 e 2 0 1 2 0 1 -2 0", { "--no-spure-literals" });
  VexlConstraint *cube = s.add_learnt ({ -1 }, true);
  VexlNotifyEntry occ = { -1, vexl_ref_make (cube, true) };
  vexl_stack_push (s.v->mem, s.var (1)->neg_occ_cubes, occ);
  init_clause_watchers (s.v);
  EXPECT_EQ (s.var (1)->assignment, VEXL_ASSIGNMENT_UNDEF);
  EXPECT_TRUE (s.var (1)->neg_watcher_in_cubes);
  EXPECT_FALSE (s.var (1)->pos_watcher_in_cubes);
  EXPECT_EQ (cube->clausew_count, 1u);
  search_test::expect_clause_watchers_consistent (s.v);
}

// Clause satisfaction checks look at the watchers first and count every literal read.
TEST (Pure, IsClauseSatisfied)
{
  State s ("e 1 2 3 0 1 2 3 0 -1 -2 -3 0", { "--no-pure-literals" });
  ASSERT_EQ (s.setup (), 0);
  VexlConstraint *c = s.clause (0);
  ASSERT_EQ (c->lwatcher_pos, 1);
  EXPECT_EQ (is_clause_satisfied (s.v, c), 0);
  EXPECT_EQ (s.v->stats.clause_sat_lit_visits, 5u);
  s.var (2)->assignment = 1;
  EXPECT_EQ (is_clause_satisfied (s.v, c), 2);
  EXPECT_EQ (s.v->stats.clause_sat_by_lw, 1u);
  s.var (2)->assignment = 0;
  s.var (1)->assignment = 1;
  EXPECT_EQ (is_clause_satisfied (s.v, c), 1);
  EXPECT_EQ (s.v->stats.clause_sat_calls, 3u);
  s.var (1)->assignment = 0;
}

} // namespace
