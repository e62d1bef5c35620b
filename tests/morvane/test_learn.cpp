// Clause and cube learning on hand-made search states whose learnt constraint, id and
// backtrack level are known: the stop test (with and without the strong variant), pivots by
// trail and by dependencies, long-distance resolution, cover sets, empty constraints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexl.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_search.h"
#include "vexl_types.h"

namespace
{

struct Block
{
  VexlQuantifierType type;
  std::vector<VarID> vars;
};

// A handle with a formula and a trail built by hand, ready for one learning call.
class LearnState
{
public:
  explicit LearnState (const std::vector<Block> &prefix,
                       const std::vector<std::vector<LitID>> &clauses,
                       const std::vector<const char *> &options = {})
  {
    v = vexl_create ();
    for (const char *o : options)
      EXPECT_EQ (vexl_configure (v, o), nullptr) << o;
    for (const Block &b : prefix)
      {
        vexl_new_scope (v, b.type);
        for (VarID id : b.vars)
          vexl_add (v, (LitID) id);
        vexl_add (v, 0);
      }
    for (const std::vector<LitID> &c : clauses)
      {
        for (LitID l : c)
          vexl_add (v, l);
        vexl_add (v, 0);
        orig.push_back (v->formula.clauses.last);
      }
    clean_up_formula (v);
    v->dm->init (v->dm);
    v->dep_epoch = 1;
  }
  ~LearnState ()
  {
    // Every block, learnt constraints and their watchers included, goes back.
    VexlMemMan *mm = vexl_release_handle (v);
    EXPECT_EQ (vexl_cur_allocated (mm), 0u);
    vexl_delete_mem_man (mm);
  }

  VexlVar *var (VarID id) { return v->formula.vars + id; }

  void decide (LitID lit)
  {
    push_assigned_variable (v, vexl_lit2varid (lit), lit < 0 ? -1 : 1, VEXL_VARMODE_LBRANCH);
  }
  // Assigns lit (true for a clause antecedent, its variable so that lit becomes false for a
  // cube antecedent) as implied by antecedent ante.
  void imply (LitID lit, VexlConstraint *ante, bool cube = false)
  {
    VarID id = vexl_lit2varid (lit);
    var (id)->antecedent = ante;
    ante->is_reason = 1;
    int value = lit < 0 ? -1 : 1;
    push_assigned_variable (v, id, cube ? -value : value, VEXL_VARMODE_UNIT);
  }
  int learn (int type, VexlConstraint *start)
  {
    v->result_constraint = start;
    int b = generate_and_add_reason (v, type);
    v->result_constraint = nullptr;
    return b;
  }
  std::vector<LitID> lits (const VexlConstraint *c)
  {
    return std::vector<LitID> (c->lits, c->lits + c->num_lits);
  }

  Vexl *v;
  std::vector<VexlConstraint *> orig;
};

void
expect_clean_scratch (Vexl *v)
{
  EXPECT_TRUE (vexl_stack_empty (v->add_stack));
  EXPECT_TRUE (vexl_stack_empty (v->spare_stack));
  EXPECT_TRUE (vexl_stack_empty (v->other_type_lits));
  EXPECT_EQ (v->max_level_var, 0u);
  for (VarID id = 1; id < v->formula.size_vars; id++)
    {
      const VexlVar *x = v->formula.vars + id;
      EXPECT_FALSE (x->res_mark_pos || x->res_mark_neg) << "res mark left on " << id;
      EXPECT_FALSE (x->cover_mark) << "cover mark left on " << id;
    }
  for (VexlScope *s = v->formula.scopes.first; s; s = s->next)
    EXPECT_TRUE (vexl_stack_empty (s->cover_lits));
}

const VexlQuantifierType E = VEXL_QTYPE_EXISTS;
const VexlQuantifierType A = VEXL_QTYPE_FORALL;

// x, y, z existential; (x y) (x -y) (-x z) (-x -z). Deciding x false makes y true and (x -y)
// empty: one resolution gives the unit (x), asserting at level 0. With x true at level 0, z is
// implied and (-x -z) is empty: resolving on z and then on x gives the empty clause.
TEST (Learn, ClauseFromConflictThenEmptyClause)
{
  LearnState s ({ { E, { 1, 2, 3 } } }, { { 1, 2 }, { 1, -2 }, { -1, 3 }, { -1, -3 } });
  Vexl *v = s.v;
  s.decide (-1);
  s.imply (2, s.orig[0]);
  EXPECT_EQ (s.learn (-1, s.orig[1]), 1);
  VexlConstraint *learnt = v->formula.lclauses.first;
  ASSERT_NE (learnt, nullptr);
  EXPECT_EQ (s.lits (learnt), (std::vector<LitID>{ 1 }));
  EXPECT_EQ (learnt->id, 5u); // one resolvent after the four original clauses
  EXPECT_EQ (v->constraint_id_counter, 5u);
  EXPECT_TRUE (learnt->learnt);
  EXPECT_FALSE (learnt->is_cube);
  EXPECT_EQ (v->pending_var, 1u);
  EXPECT_EQ (v->pending_value, VEXL_ASSIGNMENT_TRUE);
  EXPECT_EQ (v->pending_mode, VEXL_VARMODE_UNIT);
  EXPECT_EQ (v->pending_antecedent, learnt);
  EXPECT_EQ (v->stats.learnt_clauses, 1u);
  EXPECT_EQ (v->stats.unsat_resolutions, 1u);
  EXPECT_DOUBLE_EQ (v->var_act_inc, 1.0 / 0.95); // grows once per learnt constraint
  expect_clean_scratch (v);

  backtrack_to_level (v, 1);
  assign_pending (v);
  clear_pending (v);
  EXPECT_EQ (s.var (1)->decision_level, 0);
  EXPECT_EQ (s.var (1)->antecedent, learnt);
  s.imply (3, s.orig[2]);
  EXPECT_EQ (s.learn (-1, s.orig[3]), -1);
  EXPECT_EQ (v->constraint_id_counter, 7u); // two more resolvents, the last one empty
  EXPECT_EQ (v->formula.lclauses.cnt, 1u);
  expect_clean_scratch (v);
}

// Constraints taking part in a derivation are counted for moves to front (also when made under
// an older dependency epoch) and, when learnt, moved to the front; with --bump-vars-once only
// the starting constraint is.
struct MtfCase
{
  const char *name;
  std::vector<const char *> options;
  uint64_t ddeps;
  uint64_t mtfs;
};

class LearnMtf : public ::testing::TestWithParam<MtfCase>
{
};

TEST_P (LearnMtf, CountsAndMoves)
{
  const MtfCase &c = GetParam ();
  LearnState s ({ { E, { 1, 2, 3 } } }, { { 1, 2 }, { 1, -2 }, { -1, 3 }, { -1, -3 } },
                c.options);
  Vexl *v = s.v;
  s.decide (-1);
  s.imply (2, s.orig[0]);
  ASSERT_EQ (s.learn (-1, s.orig[1]), 1);
  backtrack_to_level (v, 1);
  assign_pending (v);
  clear_pending (v);
  v->stats.mtf_ddeps_constr = 0;
  v->stats.lclauses_mtfs = 0;
  v->dep_epoch = 2; // everything so far was made under the older epoch
  s.imply (3, s.orig[2]);
  EXPECT_EQ (s.learn (-1, s.orig[3]), -1);
  EXPECT_EQ (v->stats.mtf_ddeps_constr, c.ddeps);
  EXPECT_EQ (v->stats.lclauses_mtfs, c.mtfs);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, LearnMtf,
    ::testing::Values (MtfCase{ "start_and_antecedents", {}, 3, 1 },
                       MtfCase{ "start_only_when_bumping_once", { "--bump-vars-once" }, 1, 0 }),
    [] (const ::testing::TestParamInfo<MtfCase> &i) { return std::string (i.param.name); });

// Activities: each variable is bumped when it enters the derivation; with --bump-vars-once the
// starting constraint's variables are bumped as they enter and every variable of the learnt
// constraint once more at the end, antecedent literals not at all. One bump adds 1 here
// (nesting 0 after clean-up, increment 1).
struct BumpCase
{
  const char *name;
  std::vector<const char *> options;
  double x, y; // growth of the activities of x and y
};

class LearnBump : public ::testing::TestWithParam<BumpCase>
{
};

TEST_P (LearnBump, ActivitiesAfterOneLearntClause)
{
  const BumpCase &c = GetParam ();
  LearnState s ({ { E, { 1, 2, 3 } } }, { { 1, 2 }, { 1, -2 }, { -1, 3 }, { -1, -3 } },
                c.options);
  double x = s.var (1)->priority, y = s.var (2)->priority, z = s.var (3)->priority;
  s.decide (-1);
  s.imply (2, s.orig[0]);
  ASSERT_EQ (s.learn (-1, s.orig[1]), 1);
  EXPECT_DOUBLE_EQ (s.var (1)->priority - x, c.x);
  EXPECT_DOUBLE_EQ (s.var (2)->priority - y, c.y);
  EXPECT_DOUBLE_EQ (s.var (3)->priority, z);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, LearnBump,
    ::testing::Values (BumpCase{ "each_once_on_entry", {}, 1.0, 1.0 },
                       BumpCase{ "bump_once_at_end", { "--bump-vars-once" }, 2.0, 1.0 }),
    [] (const ::testing::TestParamInfo<BumpCase> &i) { return std::string (i.param.name); });

// A conflict clause whose only literal of the highest level is an existential decision is
// asserting as it stands: no resolution, and the learnt clause takes the current counter.
TEST (Learn, ConflictClauseAssertingAtOnce)
{
  LearnState s ({ { E, { 1, 2, 3 } } }, { { 1, 2, 3 }, { -1, 3 } });
  Vexl *v = s.v;
  s.decide (-1);
  s.decide (-2);
  s.decide (-3);
  EXPECT_EQ (s.learn (-1, s.orig[0]), 3);
  VexlConstraint *learnt = v->formula.lclauses.first;
  EXPECT_EQ (s.lits (learnt), (std::vector<LitID>{ 1, 2, 3 }));
  EXPECT_EQ (learnt->id, 2u);
  EXPECT_EQ (v->constraint_id_counter, 2u);
  EXPECT_EQ (v->stats.unsat_resolutions, 0u);
  EXPECT_EQ (v->pending_var, 3u);
  // Watched on the asserting literal and on the literal of the asserting level.
  EXPECT_EQ (learnt->rwatcher_pos, 2);
  EXPECT_EQ (learnt->lwatcher_pos, 1);
}

// Prefix e y; a u; e x. y is decided false (level 1), u false (level 2, universal), x implied
// true by (u x). The conflict (y -x) has x as its only literal of level 2, but the level was
// opened by a universal decision: resolution goes on unless the strong stop test is chosen. With
// u in the conflict clause, u (assigned at level 2) blocks even the strong stop test.
struct StopCase
{
  const char *name;
  std::vector<LitID> conflict;
  bool strong;
  int backtrack;
  std::vector<LitID> learnt;
  unsigned resolutions;
};

class LearnStop : public ::testing::TestWithParam<StopCase>
{
};

TEST_P (LearnStop, LearntClauseAndLevel)
{
  const StopCase &c = GetParam ();
  std::vector<const char *> opts;
  if (c.strong)
    opts.push_back ("--strong-res-stop");
  LearnState s ({ { E, { 1 } }, { A, { 2 } }, { E, { 3 } } }, { { 2, 3 }, c.conflict }, opts);
  s.decide (-1);
  s.decide (-2);
  s.imply (3, s.orig[0]);
  EXPECT_EQ (s.learn (-1, s.orig[1]), c.backtrack);
  EXPECT_EQ (s.lits (s.v->formula.lclauses.first), c.learnt);
  EXPECT_EQ (s.v->stats.unsat_resolutions, c.resolutions);
  EXPECT_EQ (s.v->pending_var, c.learnt.size () == 1 ? 1u : 3u);
  expect_clean_scratch (s.v);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, LearnStop,
    ::testing::Values (StopCase{ "universal_level_resolves", { 1, -3 }, false, 1, { 1 }, 1 },
                       StopCase{ "strong_stops_at_once", { 1, -3 }, true, 2, { 1, -3 }, 0 },
                       StopCase{ "universal_blocks_strong", { 1, 2, -3 }, true, 1, { 1 }, 1 },
                       StopCase{ "universal_blocks_plain", { 1, 2, -3 }, false, 1, { 1 }, 1 }),
    [] (const ::testing::TestParamInfo<StopCase> &i) { return std::string (i.param.name); });

// Prefix e x r; a u; e q. q is false at level 0 by the unit (-q), x is decided false, r is
// implied false by (x -r -u q) while u is unassigned. The conflict (x r u q) holds u, the
// antecedent of r holds -u. Without long-distance resolution the pivot r would produce the pair,
// so the pivot is chosen by dependencies (q depends on u); with it, the pair is kept and the
// learnt clause is a tautology.
TEST (Learn, ComplementaryPairPivotByDependencies)
{
  LearnState s ({ { E, { 1, 2 } }, { A, { 3 } }, { E, { 4 } } },
                { { -4 }, { 1, 2, 3, 4 }, { 1, -2, -3, 4 } });
  Vexl *v = s.v;
  s.imply (-4, s.orig[0]);
  s.decide (-1);
  s.imply (-2, s.orig[2]);
  EXPECT_EQ (s.learn (-1, s.orig[1]), 1);
  VexlConstraint *learnt = v->formula.lclauses.first;
  EXPECT_EQ (s.lits (learnt), (std::vector<LitID>{ 1, -3, 4 }));
  EXPECT_FALSE (learnt->is_taut);
  EXPECT_EQ (learnt->id, 5u);
  EXPECT_EQ (v->stats.choose_vars, 2u);
  EXPECT_EQ (v->stats.trail_pivots, 1u);
  expect_clean_scratch (v);
}

// At verbosity 2 the complementary pair found for the trail pivot is reported once, with the
// working clause and the antecedent.
TEST (Learn, PeekTautologyMessages)
{
  LearnState s ({ { E, { 1, 2 } }, { A, { 3 } }, { E, { 4 } } },
                { { -4 }, { 1, 2, 3, 4 }, { 1, -2, -3, 4 } }, { "-v", "-v" });
  testing::internal::CaptureStderr ();
  s.imply (-4, s.orig[0]);
  s.decide (-1);
  s.imply (-2, s.orig[2]);
  EXPECT_EQ (s.learn (-1, s.orig[1]), 1);
  std::string err = testing::internal::GetCapturedStderr ();
  const std::string block = "peek tautology: tested var is 2\n"
                            "peek tautology: lit stack is\n"
                            "E(0)1(FL@1) E(0)2(FU@1) A(1)3 E(2)4(FU@0) \n"
                            "peek tautology: ante. is\n"
                            "E(0)1(FL@1) E(0)-2(FU@1) A(1)-3 E(2)4(FU@0) \n"
                            "peek tautology: true by lit -3\n";
  size_t at = err.find (block);
  EXPECT_NE (at, std::string::npos) << err;
  EXPECT_EQ (err.find ("peek tautology", at + block.size ()), std::string::npos) << err;
}

TEST (Learn, ComplementaryPairKeptWithLongDistance)
{
  LearnState s ({ { E, { 1, 2 } }, { A, { 3 } }, { E, { 4 } } },
                { { -4 }, { 1, 2, 3, 4 }, { 1, -2, -3, 4 } }, { "--long-dist-res" });
  Vexl *v = s.v;
  s.imply (-4, s.orig[0]);
  s.decide (-1);
  s.imply (-2, s.orig[2]);
  EXPECT_EQ (s.learn (-1, s.orig[1]), 1);
  VexlConstraint *learnt = v->formula.lclauses.first;
  EXPECT_EQ (s.lits (learnt), (std::vector<LitID>{ 1, 3, -3, 4 }));
  EXPECT_TRUE (learnt->is_taut);
  EXPECT_EQ (learnt->id, 4u);
  EXPECT_EQ (v->stats.learnt_taut_clauses, 1u);
  expect_clean_scratch (v);
}

// Total assignment of e 1; a 2; e 3; a 4; e 5 with 1..4 true and 5 false. The cover set takes
// 3 from (1 2 3 4 5) (existential of greatest nesting), 2 from (2 4 5) (universal of smallest
// nesting), nothing from (3 -5) (3 already taken) and from (1 -5) (innermost -5). The cube
// (2 3) loses 3 by existential reduction; (2) is asserting at level 0.
TEST (Learn, CubeFromCoverSet)
{
  LearnState s ({ { E, { 1 } }, { A, { 2 } }, { E, { 3 } }, { A, { 4 } }, { E, { 5 } } },
                { { 1, 2, 3, 4, 5 }, { 2, 4, 5 }, { 3, -5 }, { 1, -5 } });
  Vexl *v = s.v;
  s.decide (1);
  s.decide (2);
  s.decide (3);
  s.decide (4);
  s.decide (-5);
  EXPECT_EQ (s.learn (1, nullptr), 1);
  VexlConstraint *learnt = v->formula.lcubes.first;
  ASSERT_NE (learnt, nullptr);
  EXPECT_TRUE (learnt->is_cube);
  EXPECT_EQ (s.lits (learnt), (std::vector<LitID>{ 2 }));
  EXPECT_EQ (learnt->id, 6u); // the cube (5) and its reduction (6)
  EXPECT_EQ (v->stats.covers, 1u);
  EXPECT_EQ (v->stats.learnt_cubes, 1u);
  EXPECT_EQ (v->pending_var, 2u);
  EXPECT_EQ (v->pending_value, VEXL_ASSIGNMENT_FALSE);
  EXPECT_EQ (v->formula.lclauses.cnt, 0u);
  expect_clean_scratch (v);
}

// Every clause satisfied by an innermost literal: the cube is empty and the formula true.
TEST (Learn, EmptyCoverSetGivesEmptyCube)
{
  LearnState s ({ { A, { 1 } }, { E, { 2 } } }, { { 1, 2 }, { -1, 2 } });
  Vexl *v = s.v;
  s.decide (1);
  s.decide (2);
  EXPECT_EQ (s.learn (1, nullptr), -1);
  EXPECT_EQ (v->constraint_id_counter, 3u); // the empty cube
  EXPECT_EQ (v->formula.lcubes.cnt, 0u);
  expect_clean_scratch (v);
}

// An empty original clause: the empty clause at once, with no new id.
TEST (Learn, EmptyOriginalClause)
{
  LearnState s ({ { E, { 1 } } }, { { 1 }, {} });
  EXPECT_EQ (s.learn (-1, s.orig[1]), -1);
  EXPECT_EQ (s.v->constraint_id_counter, 2u);
}

} // namespace
