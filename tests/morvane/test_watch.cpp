// Literal watchers: placement at set-up, units, empty clauses and satisfied cubes found in
// propagation, the dependency filter, blocking literals, constraints ignored for spurious pure
// literals, watchers of learnt constraints, and the notify lists staying consistent on
// generated formulas.
#include "search_fixture.h"

namespace
{

using search_test::State;

const char *const NO_PURE = "--no-pure-literals";

// Universal u outer, existential e inner, clause (u e): the right watcher is on e, the left
// one on u; u false makes the clause unit on e and the watchers stay.
TEST (Watch, UniversalOuterMakesClauseUnit)
{
  State s ("a 1 0 e 2 0 1 2 0", { NO_PURE });
  VexlConstraint *c = s.clause (0);
  ASSERT_EQ (s.setup (), 0);
  EXPECT_EQ (c->rwatcher_pos, 1);
  EXPECT_EQ (c->lwatcher_pos, 0);
  s.decide (-1);
  EXPECT_EQ (s.propagate (), 0);
  EXPECT_EQ (s.var (2)->assignment, VEXL_ASSIGNMENT_TRUE);
  EXPECT_EQ ((int) s.var (2)->mode, VEXL_VARMODE_UNIT);
  EXPECT_EQ (s.var (2)->antecedent, c);
  EXPECT_TRUE (c->is_reason);
  EXPECT_EQ (s.var (2)->decision_level, 1);
  EXPECT_EQ (c->rwatcher_pos, 1);
  EXPECT_EQ (c->lwatcher_pos, 0);
  search_test::expect_literal_watchers_consistent (s.v);
}

// All existential literals false and no true literal: the clause is empty although its
// universal literal is still unassigned.
TEST (Watch, EmptyClauseWithUnassignedUniversal)
{
  State s ("a 1 0 e 2 3 0 1 2 3 0", { NO_PURE });
  VexlConstraint *c = s.clause (0);
  ASSERT_EQ (s.setup (), 0);
  s.decide (-3);
  EXPECT_EQ (s.propagate (), 0);
  // Both watchers moved left: onto 2 (right) and the universal 1 (left).
  EXPECT_EQ (c->rwatcher_pos, 1);
  EXPECT_EQ (c->lwatcher_pos, 0);
  s.decide (-2);
  EXPECT_EQ (s.propagate (), VEXL_RESULT_UNSAT);
  EXPECT_EQ (s.v->result_constraint, c);
  EXPECT_EQ (s.var (1)->assignment, VEXL_ASSIGNMENT_UNDEF);
  search_test::expect_literal_watchers_consistent (s.v);
}

// A dependency manager under which the existential 3 depends on the universal 1 only.
int
depends_on_one_only (VexlDepMan *, VarID x, VarID y)
{
  return x == 1 && y == 3;
}

// Clause (u1 u2 e) where e depends on u1 only: the left watcher skips u2, and u1 false makes
// the clause unit on e while u2 is unassigned.
TEST (Watch, DependencyFilterSkipsIndependentUniversal)
{
  State s ("a 1 2 0 e 3 0 1 2 3 0", { NO_PURE });
  s.v->dm->depends = depends_on_one_only;
  VexlConstraint *c = s.clause (0);
  ASSERT_EQ (s.setup (), 0);
  EXPECT_EQ (c->rwatcher_pos, 2);
  EXPECT_EQ (c->lwatcher_pos, 0);
  EXPECT_EQ (s.v->stats.dep_tested, 2u);
  EXPECT_EQ (s.v->stats.dep_skipped, 1u);
  s.decide (-1);
  EXPECT_EQ (s.propagate (), 0);
  EXPECT_EQ (s.var (3)->assignment, VEXL_ASSIGNMENT_TRUE);
  EXPECT_EQ (s.var (3)->antecedent, c);
  EXPECT_EQ (s.var (2)->assignment, VEXL_ASSIGNMENT_UNDEF);
}

// Removing an entry moves the list's last entry into its place and fixes that constraint's
// notify position, also when the moved entry belongs to a cube watching the other literal.
TEST (Watch, NotifyListRemovalFixesTheMovedEntry)
{
  State s ("e 1 0 a 5 0 e 2 3 4 0 1 2 0 1 3 0 1 4 0 -1 5 2 0", { NO_PURE });
  VexlConstraint *cube = s.add_learnt ({ -1, 5 }, true);
  ASSERT_EQ (s.setup (), 0);
  VexlStack<VexlNotifyEntry> &list = s.var (1)->litw_notify_on_false;
  ASSERT_EQ (vexl_stack_count (list), 4u);
  ASSERT_EQ (vexl_ref_constraint (list.start[3].constraint), cube);
  for (uint32_t i = 0; i < 2; i++)
    {
      VexlConstraint *c = s.clause (i);
      ASSERT_EQ (c->lits[c->lwatcher_pos], 1);
      remove_clause_from_notify_list (s.v, c, true, 1);
      remove_clause_from_notify_list (s.v, c, false, c->lits[c->rwatcher_pos]);
      c->lwatcher_pos = c->rwatcher_pos = -1;
    }
  EXPECT_EQ (cube->lwatcher_notify_pos, 0u);
  EXPECT_EQ (s.clause (2)->lwatcher_notify_pos, 1u);
  search_test::expect_literal_watchers_consistent (s.v);
}

// The left watcher is hit while an own-type literal right of the right watcher is open again
// after backtracking: the right watcher moves there, and the left one onto the old right
// watcher (its entry kept) or onto the next candidate between them.
TEST (Watch, RightWatcherMovesRightAfterBacktracking)
{
  {
    State s ("e 1 2 3 0 1 2 3 0 -1 -2 -3 0", { NO_PURE });
    VexlConstraint *c = s.clause (0);
    ASSERT_EQ (s.setup (), 0);
    s.decide (-3);
    ASSERT_EQ (s.propagate (), 0);
    ASSERT_EQ (c->rwatcher_pos, 1);
    ASSERT_EQ (c->lwatcher_pos, 0);
    backtrack_to_level (s.v, 1);
    s.decide (-1);
    ASSERT_EQ (s.propagate (), 0);
    EXPECT_EQ (c->rwatcher_pos, 2);
    EXPECT_EQ (c->lwatcher_pos, 1);
    search_test::expect_literal_watchers_consistent (s.v);
  }
  {
    State s ("e 1 2 3 4 0 1 2 3 4 0 -1 -2 -3 -4 0", { NO_PURE });
    VexlConstraint *c = s.clause (0);
    ASSERT_EQ (s.setup (), 0);
    s.decide (-4);
    ASSERT_EQ (s.propagate (), 0);
    s.decide (-3);
    ASSERT_EQ (s.propagate (), 0);
    ASSERT_EQ (c->rwatcher_pos, 1);
    ASSERT_EQ (c->lwatcher_pos, 0);
    backtrack_to_level (s.v, 1);
    s.decide (-1);
    ASSERT_EQ (s.propagate (), 0);
    EXPECT_EQ (c->rwatcher_pos, 3);
    EXPECT_EQ (c->lwatcher_pos, 2);
    search_test::expect_literal_watchers_consistent (s.v);
  }
}

// Set-up of one clause under level-0 assignments made before it.
struct SetupCase
{
  const char *name;
  const char *formula;
  std::vector<LitID> level0; // made true at level 0 (mode unit) before the set-up
  int result;
  int32_t lwatcher, rwatcher; // of the last clause
  LitID unit;                 // implied at set-up by the last clause, or 0
};

const SetupCase setup_cases[] = {
  { "fresh clause watched on its two innermost candidates", "a 1 0 e 2 3 0 1 2 3 0", {}, 0, 1, 2, 0 },
  { "clause with a true literal stays unwatched", "e 1 2 0 1 2 0", { 1 }, 0, -1, -1, 0 },
  { "one open existential, rest false: unit at set-up", "e 1 2 3 0 1 2 3 0", { -1, -3 }, 0, -1, -1, 2 },
  { "every existential false: empty at set-up", "a 1 0 e 2 3 0 1 2 3 0", { -2, -3 }, VEXL_RESULT_UNSAT, -1, -1, 0 },
  { "only universals open: empty at set-up", "a 1 2 0 e 3 0 1 2 3 0", { -3 }, VEXL_RESULT_UNSAT, -1, -1, 0 },
};

class WatchSetup : public testing::TestWithParam<SetupCase>
{
};

TEST_P (WatchSetup, PlacesOrSettles)
{
  const SetupCase &tc = GetParam ();
  State s (tc.formula, { NO_PURE });
  for (LitID l : tc.level0)
    push_assigned_variable (s.v, vexl_lit2varid (l), l < 0 ? -1 : 1, VEXL_VARMODE_UNIT);
  VexlConstraint *c = s.v->formula.clauses.last;
  EXPECT_EQ (s.setup (), tc.result);
  EXPECT_EQ (c->lwatcher_pos, tc.lwatcher);
  EXPECT_EQ (c->rwatcher_pos, tc.rwatcher);
  if (tc.unit)
    {
      VexlVar *x = s.var (vexl_lit2varid (tc.unit));
      EXPECT_EQ (x->assignment, tc.unit < 0 ? -1 : 1);
      EXPECT_EQ (x->decision_level, 0);
      EXPECT_EQ (x->antecedent, c);
    }
  search_test::expect_literal_watchers_consistent (s.v);
}

INSTANTIATE_TEST_SUITE_P (Cases, WatchSetup, testing::ValuesIn (setup_cases),
                          [] (const testing::TestParamInfo<SetupCase> &info) {
                            std::string n = info.param.name;
                            for (char &ch : n)
                              if (!isalnum ((unsigned char) ch))
                                ch = '_';
                            return n;
                          });

// A learnt cube (e1 u2): setting u2 true leaves no open universal and no false literal, so the
// cube is satisfied; setting e1 true instead makes it unit on u2 (u2 false).
TEST (Watch, LearntCubeSatisfiedOrUnit)
{
  for (bool via_universal : { true, false })
    {
      State s ("e 1 0 a 2 0 e 3 0 1 2 3 0 -1 -2 3 0 1 -3 0", { NO_PURE });
      VexlConstraint *cube = s.add_learnt ({ 1, 2 }, true);
      ASSERT_EQ (s.setup (), 0);
      EXPECT_EQ (cube->rwatcher_pos, 1);
      EXPECT_EQ (cube->lwatcher_pos, 0);
      if (via_universal)
        {
          s.decide (2);
          EXPECT_EQ (s.propagate (), VEXL_RESULT_SAT);
          EXPECT_EQ (s.v->result_constraint, cube);
          EXPECT_EQ (s.v->stats.sat_cubes, 1u);
          EXPECT_EQ (s.v->stats.sat_lcubes, 1u);
          EXPECT_EQ (s.v->stats.lcubes_mtfs, 1u);
        }
      else
        {
          s.decide (1);
          EXPECT_EQ (s.propagate (), 0);
          EXPECT_EQ (s.var (2)->assignment, VEXL_ASSIGNMENT_FALSE);
          EXPECT_EQ (s.var (2)->antecedent, cube);
          EXPECT_EQ (s.v->stats.unit_lcubes, 1u);
          EXPECT_EQ (s.v->stats.pushed_univ_unit_literals, 1u);
        }
    }
}

// A blocking literal keeps the settling literal that survives backtracking longest.
struct BlitCase
{
  const char *name;
  int old_value;  // value of variable 1 (old blocking literal 1); 0 = unassigned
  int old_level;
  int new_level;  // level of variable 2 (offered literal 2, true)
  LitID expected;
};

TEST (Watch, BlockingLiteralUpdate)
{
  const BlitCase cases[] = {
    { "settling old literal of lower level is kept", 1, 3, 5, 1 },
    { "settling old literal of equal level is kept", 1, 3, 3, 1 },
    { "settling old literal of higher level is replaced", 1, 3, 2, 2 },
    { "unassigned old literal is replaced", 0, -1, 4, 2 },
    { "old literal not settling is replaced", -1, 1, 4, 2 },
  };
  for (const BlitCase &tc : cases)
    {
      State s ("e 1 2 0 1 2 0 -1 -2 0", { NO_PURE });
      s.var (1)->assignment = tc.old_value;
      s.var (1)->decision_level = tc.old_level;
      s.var (2)->assignment = 1;
      s.var (2)->decision_level = tc.new_level;
      VexlNotifyEntry e = { 1, vexl_ref_make (s.clause (0), false) };
      update_blocking_literal (s.v, &e, 2, false);
      EXPECT_EQ (e.blocking_lit, tc.expected) << tc.name;
      EXPECT_EQ (s.v->stats.blit_update_done, tc.expected == 2 ? 1u : 0u) << tc.name;
      s.var (1)->assignment = 0;
      s.var (2)->assignment = 0;
    }
}

// A cube reference is skipped for a false blocking literal, a clause reference for a true one.
TEST (Watch, BlockingLiteralTestUsesTheCubeFlag)
{
  State s ("e 1 2 0 1 2 0", { NO_PURE });
  VexlConstraint *c = s.clause (0);
  s.var (1)->assignment = 1;
  EXPECT_EQ (check_disabling_blocking_lit (s.v, 1, vexl_ref_make (c, false), VEXL_BLIT_LITERAL_WATCHING), nullptr);
  EXPECT_EQ (check_disabling_blocking_lit (s.v, 1, vexl_ref_make (c, true), VEXL_BLIT_LITERAL_WATCHING), c);
  EXPECT_EQ (check_disabling_blocking_lit (s.v, -1, vexl_ref_make (c, true), VEXL_BLIT_CLAUSE_WATCHING), nullptr);
  EXPECT_EQ (check_disabling_blocking_lit (s.v, 2, vexl_ref_make (c, false), VEXL_BLIT_CLAUSE_WATCHING), c);
  EXPECT_EQ (s.v->stats.blits_tested, 2u);
  EXPECT_EQ (s.v->stats.blits_disabled, 1u);
  EXPECT_EQ (s.v->stats.blits_pure_tested, 2u);
  EXPECT_EQ (s.v->stats.blits_pure_disabled, 1u);
  s.var (1)->assignment = 0;
}

// Deciding 3 makes -1 lose its only clause, so 1 is pure (true); the learnt clause (-1 -3) is
// then false only through that pure literal and is ignored, not taken as a conflict.
TEST (Watch, LearntClauseFalsifiedByPureLiteralIsIgnored)
{
  State s ("e 1 2 3 0 1 2 0 -1 3 0 -2 -3 0");
  VexlConstraint *learnt = s.add_learnt ({ -1, -3 }, false);
  ASSERT_EQ (s.setup (), 0);
  ASSERT_EQ (learnt->lwatcher_pos, 0);
  s.decide (3);
  s.v->bcp_ptr++;
  EXPECT_EQ (propagate_variable_assigned (s.v, 3), 0);
  EXPECT_EQ ((int) s.var (1)->mode, VEXL_VARMODE_PURE);
  EXPECT_EQ (s.v->stats.ignored_empty_clauses, 1u);
  // Propagating the pure 1 visits the clause again through its watcher on -1.
  EXPECT_EQ (s.propagate (), 0);
  EXPECT_EQ (s.v->stats.ignored_empty_clauses, 2u);
  EXPECT_EQ (s.v->result_constraint, nullptr);
  EXPECT_EQ (s.var (2)->assignment, VEXL_ASSIGNMENT_FALSE);
}

// A learnt clause left with one open literal only through a pure literal gives no
// implication: deciding 3 makes 1 pure, and (-1 4 -3) is then not unit on 4.
TEST (Watch, LearntClauseUnitThroughPureLiteralIsIgnored)
{
  State s ("e 1 2 3 4 0 1 2 0 -1 3 0 -2 -3 0 4 2 0 -4 -2 0");
  VexlConstraint *learnt = s.add_learnt ({ -1, 4, -3 }, false);
  ASSERT_EQ (s.setup (), 0);
  s.decide (3);
  EXPECT_EQ (s.propagate (), 0);
  EXPECT_EQ ((int) s.var (1)->mode, VEXL_VARMODE_PURE);
  EXPECT_NE (s.var (4)->antecedent, learnt);
  EXPECT_FALSE (learnt->is_reason);
  EXPECT_EQ (s.v->stats.ignored_unit_clauses, 1u);
}

// Watchers of a new learnt clause: on the own-type literal of the asserting variable's level
// and on a literal of the asserting level.
TEST (Watch, LearntConstraintWatchers)
{
  State s ("e 1 2 3 0 1 2 3 0 -1 -2 -3 0", { NO_PURE });
  ASSERT_EQ (s.setup (), 0);
  s.decide (1);
  s.decide (2);
  s.decide (3);
  VexlConstraint *c = s.add_learnt ({ -1, -3 }, false);
  set_learnt_constraint_lit_watchers (s.v, c, 1, 3, 3, VEXL_QTYPE_EXISTS);
  EXPECT_EQ (c->rwatcher_pos, 1);
  EXPECT_EQ (c->lwatcher_pos, 0);
  VexlConstraint *unit = s.add_learnt ({ -2 }, false);
  set_learnt_constraint_lit_watchers (s.v, unit, 0, 2, 2, VEXL_QTYPE_EXISTS);
  EXPECT_EQ (unit->lwatcher_pos, -1);
  search_test::expect_literal_watchers_consistent (s.v);
}

TEST (WatchDeath, LearntConstraintWithoutAssertingLevelLiteral)
{
  EXPECT_DEATH (
      {
        State s ("e 1 2 3 0 1 2 3 0 -1 -2 -3 0", { NO_PURE });
        s.setup ();
        s.decide (1);
        s.decide (2);
        s.decide (3);
        VexlConstraint *c = s.add_learnt ({ -1, -3 }, false);
        set_learnt_constraint_lit_watchers (s.v, c, 2, 3, 3, VEXL_QTYPE_EXISTS);
      },
      "\\[VEXL\\] set_learnt_constraint_lit_watchers at line [0-9]+: Failed to set lit-watcher in "
      "learnt constraint!");
}

// On generated formulas, wherever the search stops (decision limits) the notify lists and the
// clause-watcher links are consistent, under several option sets.
TEST (Watch, StructuresConsistentOnGeneratedFormulas)
{
  const std::vector<std::vector<const char *>> option_sets = {
    {},
    { "--dep-man=qdag" },
    { "--no-spure-literals", "--lclauses-init-size=5", "--lcubes-init-size=5" },
    { "--no-cdcl", "--no-sdcl" },
  };
  uint32_t count = dep_test::num_formulas (40);
  for (uint32_t seed = 1; seed <= count; seed++)
    {
      std::string text = seed % 2 ? dep_test::generate (seed, 16).text () : search_test::search_formula (seed);
      for (const auto &opts : option_sets)
        for (const char *limit : { "--max-dec=1", "--max-dec=4", "--max-dec=0" })
          {
            Vexl *v = vexl_create ();
            for (const char *o : opts)
              ASSERT_EQ (vexl_configure (v, o), nullptr);
            ASSERT_EQ (vexl_configure (v, limit), nullptr);
            search_test::feed (v, text);
            testing::internal::CaptureStderr ();
            vexl_sat (v);
            testing::internal::GetCapturedStderr ();
            SCOPED_TRACE ("seed " + std::to_string (seed) + " " + limit);
            search_test::expect_literal_watchers_consistent (v);
            search_test::expect_clause_watchers_consistent (v);
            VexlMemMan *mm = vexl_release_handle (v);
            EXPECT_EQ (vexl_cur_allocated (mm), 0u);
            vexl_delete_mem_man (mm);
          }
    }
}

} // namespace
