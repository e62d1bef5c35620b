// Learnt lists and restarts: start limits, move-to-front order, reductions from the least
// recently used end (with the constraints that must survive), limit growth and the soft memory
// limit, and the inner and outer restart schedules with their restart levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexl.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_search.h"
#include "vexl_types.h"

namespace
{

const VexlQuantifierType E = VEXL_QTYPE_EXISTS;
const VexlQuantifierType A = VEXL_QTYPE_FORALL;

// A handle with one scope per variable 1..n (types given) and one clause over them and a free
// variable n+1, the dependency manager initialised, ready for hand-made trails and lists.
class ListState
{
public:
  explicit ListState (const std::vector<VexlQuantifierType> &types,
                      const std::vector<const char *> &options = {})
  {
    v = vexl_create ();
    for (const char *o : options)
      EXPECT_EQ (vexl_configure (v, o), nullptr) << o;
    for (size_t i = 0; i < types.size (); i++)
      {
        vexl_new_scope (v, types[i]);
        vexl_add (v, (LitID) (i + 1));
        vexl_add (v, 0);
      }
    for (size_t i = 0; i < types.size (); i++)
      vexl_add (v, (LitID) (i + 1));
    vexl_add (v, (LitID) (types.size () + 1));
    vexl_add (v, 0);
    clean_up_formula (v);
    v->dm->init (v->dm);
    v->dep_epoch = 1;
    init_learnt_constraint_limits (v);
  }
  ~ListState ()
  {
    VexlMemMan *mm = vexl_release_handle (v);
    EXPECT_EQ (vexl_cur_allocated (mm), 0u);
    vexl_delete_mem_man (mm);
  }

  // A learnt constraint over the given literals, unwatched, at the front of its list.
  VexlConstraint *learnt (const std::vector<LitID> &lits, bool cube = false)
  {
    uint32_t n = (uint32_t) lits.size ();
    VexlConstraint *c = (VexlConstraint *) vexl_malloc (v->mem, vexl_constraint_bytes (n));
    c->id = ++v->constraint_id_counter;
    c->size_lits = c->num_lits = n;
    c->is_cube = cube;
    c->learnt = 1;
    c->dep_epoch = v->dep_epoch;
    c->lwatcher_pos = c->rwatcher_pos = -1;
    for (uint32_t i = 0; i < n; i++)
      c->lits[i] = lits[i];
    learnt_list_push_front (v, c);
    return c;
  }

  // Ids of a learnt list from front to tail.
  std::vector<ConstraintID> ids (bool cubes = false)
  {
    std::vector<ConstraintID> r;
    VexlConstraintList *l = cubes ? &v->formula.lcubes : &v->formula.lclauses;
    for (VexlConstraint *c = l->first; c; c = c->next)
      r.push_back (c->id);
    return r;
  }

  Vexl *v;
};

/* ------------------------------------------------------------------------------------------
 * Start limits.
 * ---------------------------------------------------------------------------------------- */

struct LimitCase
{
  const char *name;
  uint32_t clauses;
  std::vector<const char *> options;
  uint32_t clause_limit;
  uint32_t cube_limit;
};

class LearntLimits : public ::testing::TestWithParam<LimitCase>
{
};

TEST_P (LearntLimits, DerivedFromOriginalClauses)
{
  const LimitCase &c = GetParam ();
  Vexl *v = vexl_create ();
  for (const char *o : c.options)
    ASSERT_EQ (vexl_configure (v, o), nullptr);
  for (uint32_t i = 0; i < c.clauses; i++)
    {
      vexl_add (v, (LitID) (i + 1));
      vexl_add (v, 0);
    }
  init_learnt_constraint_limits (v);
  EXPECT_EQ (v->lclauses_size, c.clause_limit);
  EXPECT_EQ (v->lcubes_size, c.cube_limit);
  // The derived values replace the configured ones.
  EXPECT_EQ (v->options.lclauses_init_size, (double) c.clause_limit);
  EXPECT_EQ (v->options.lcubes_init_size, (double) c.cube_limit);
  vexl_delete (v);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, LearntLimits,
    ::testing::Values (
        LimitCase{ "few_clauses_give_minimum", 100, {}, 2500, 2500 },
        LimitCase{ "many_clauses_give_maximum", 20000, {}, 10000, 10000 },
        LimitCase{ "between_bounds_gives_count", 3000, {}, 3000, 3000 },
        LimitCase{ "configured_clause_size", 100, { "--lclauses-init-size=300" }, 300, 2500 },
        LimitCase{ "configured_cube_size", 20000, { "--lcubes-init-size=7" }, 10000, 7 },
        LimitCase{ "cube_bounds_own",
                   40,
                   { "--lcubes-min-init-size=10", "--lcubes-max-init-size=30",
                     "--lclauses-min-init-size=50" },
                   50,
                   30 }),
    [] (const ::testing::TestParamInfo<LimitCase> &i) { return std::string (i.param.name); });

/* ------------------------------------------------------------------------------------------
 * Move-to-front.
 * ---------------------------------------------------------------------------------------- */

TEST (LearntLists, MoveToFrontKeepsCountAndCountsPerKind)
{
  ListState s ({ E });
  VexlConstraint *a = s.learnt ({ 1 });
  VexlConstraint *b = s.learnt ({ 1 });
  VexlConstraint *c = s.learnt ({ 1 });
  VexlConstraint *cube = s.learnt ({ 1 }, true);
  EXPECT_EQ (s.ids (), (std::vector<ConstraintID>{ c->id, b->id, a->id }));
  learnt_constraint_mtf (s.v, a); // the tail
  EXPECT_EQ (s.ids (), (std::vector<ConstraintID>{ a->id, c->id, b->id }));
  learnt_constraint_mtf (s.v, c); // the middle
  EXPECT_EQ (s.ids (), (std::vector<ConstraintID>{ c->id, a->id, b->id }));
  learnt_constraint_mtf (s.v, c); // already in front
  EXPECT_EQ (s.ids (), (std::vector<ConstraintID>{ c->id, a->id, b->id }));
  EXPECT_EQ (s.v->formula.lclauses.last, b);
  EXPECT_EQ (s.v->formula.lclauses.first->prev, nullptr);
  EXPECT_EQ (s.v->formula.lclauses.last->next, nullptr);
  EXPECT_EQ (s.v->formula.lclauses.cnt, 3u);
  learnt_constraint_mtf (s.v, cube);
  EXPECT_EQ (s.v->stats.lclauses_mtfs, 3u);
  EXPECT_EQ (s.v->stats.lcubes_mtfs, 1u);
  EXPECT_EQ (s.ids (true), (std::vector<ConstraintID>{ cube->id }));
}

/* ------------------------------------------------------------------------------------------
 * Reductions.
 * ---------------------------------------------------------------------------------------- */

// Ten learnt clauses (ids 2..11, 11 in front) and a limit of ten: half the list goes, from the
// tail, passing over what must stay.
struct ReduceCase
{
  const char *name;
  std::vector<const char *> options;
  std::vector<ConstraintID> reasons;   // marked is_reason
  std::vector<ConstraintID> watched;   // watched by a clause watcher
  ConstraintID result;                 // the constraint under analysis, or 0
  std::vector<ConstraintID> remaining; // front to tail
  uint32_t new_limit;
  uint64_t kept_as_reason;
  uint64_t kept_as_result;
};

class LearntReduce : public ::testing::TestWithParam<ReduceCase>
{
};

TEST_P (LearntReduce, DeletesLeastRecentlyUsed)
{
  const ReduceCase &c = GetParam ();
  std::vector<const char *> opts = { "--lclauses-init-size=10" };
  opts.insert (opts.end (), c.options.begin (), c.options.end ());
  ListState s ({ E }, opts);
  Vexl *v = s.v;
  std::vector<VexlConstraint *> made;
  for (int i = 0; i < 10; i++)
    made.push_back (s.learnt ({ 1, 2 }));
  auto by_id = [&] (ConstraintID id) { return made[id - 2]; };
  for (ConstraintID id : c.reasons)
    by_id (id)->is_reason = 1;
  for (ConstraintID id : c.watched)
    by_id (id)->clausew_count = 1;
  if (c.result)
    v->result_constraint = by_id (c.result);
  uint64_t before = vexl_cur_allocated (v->mem);

  check_resize_learnt_constraints (v, -1);

  EXPECT_EQ (s.ids (), c.remaining);
  EXPECT_EQ (v->formula.lclauses.cnt, c.remaining.size ());
  EXPECT_EQ (v->lclauses_size, c.new_limit);
  EXPECT_EQ (v->lclauses_resizes, 1u);
  EXPECT_EQ (v->lcubes_resizes, 0u);
  uint64_t deleted = 10 - c.remaining.size ();
  EXPECT_EQ (v->stats.clause_dels, deleted);
  EXPECT_EQ (before - vexl_cur_allocated (v->mem), deleted * vexl_constraint_bytes (2));
  EXPECT_EQ (v->stats.cresize_unit_clauses, c.kept_as_reason);
  EXPECT_EQ (v->stats.cresize_res_clauses, c.kept_as_result);
  v->result_constraint = nullptr;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, LearntReduce,
    ::testing::Values (
        ReduceCase{ "half_from_tail", {}, {}, {}, 0, { 11, 10, 9, 8, 7 }, 510, 0, 0 },
        ReduceCase{ "passes_over_reasons_result_and_watched",
                    {},
                    { 2, 4 },
                    { 5 },
                    3,
                    { 11, 5, 4, 3, 2 },
                    510,
                    2,
                    1 },
        ReduceCase{ "nothing_deletable", {}, { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, {}, 0,
                    { 11, 10, 9, 8, 7, 6, 5, 4, 3, 2 }, 510, 10, 0 },
        ReduceCase{ "delfactor_zero_still_grows", { "--lclauses-delfactor=0" }, {}, {}, 0,
                    { 11, 10, 9, 8, 7, 6, 5, 4, 3, 2 }, 510, 0, 0 },
        ReduceCase{ "own_resize_value",
                    { "--lclauses-resize-value=3", "--lclauses-delfactor=0.75" },
                    {},
                    {},
                    0,
                    { 11, 10, 9 },
                    13,
                    0,
                    0 },
        // A delete factor far above 1 deletes every deletable constraint (ten times this one
        // lies just above 2^32: a plain conversion would ask for one deletion).
        ReduceCase{ "huge_delfactor", { "--lclauses-delfactor=429496729.7" }, { 5 }, {}, 0,
                    { 5 }, 510, 1, 0 },
        // A huge resize value: the limit stops at the largest 32-bit value.
        ReduceCase{ "limit_saturates", { "--lclauses-resize-value=4294967295" }, {}, {}, 0,
                    { 11, 10, 9, 8, 7 }, 4294967295u, 0, 0 },
        ReduceCase{ "occurrence_entries_kept_in_step",
                    { "--no-spure-literals" },
                    { 3 },
                    {},
                    0,
                    { 11, 10, 9, 8, 3 },
                    510,
                    1,
                    0 }),
    [] (const ::testing::TestParamInfo<ReduceCase> &i) { return std::string (i.param.name); });

TEST (LearntReduce, BelowLimitNothingHappens)
{
  ListState s ({ E }, { "--lclauses-init-size=10", "-v" });
  for (int i = 0; i < 9; i++)
    s.learnt ({ 1 });
  testing::internal::CaptureStderr ();
  check_resize_learnt_constraints (s.v, -1);
  EXPECT_EQ (testing::internal::GetCapturedStderr (), "");
  EXPECT_EQ (s.v->formula.lclauses.cnt, 9u);
  EXPECT_EQ (s.v->lclauses_resizes, 0u);
  EXPECT_EQ (s.v->lclauses_size, 10u);
}

// The cube list is reduced on its own, with its own limit and messages.
TEST (LearntReduce, CubesWithMessages)
{
  ListState s ({ E }, { "--lcubes-init-size=4", "-v" });
  for (int i = 0; i < 4; i++)
    s.learnt ({ 1 }, true);
  s.learnt ({ 1 }); // a clause, untouched
  testing::internal::CaptureStderr ();
  check_resize_learnt_constraints (s.v, 1);
  EXPECT_EQ (testing::internal::GetCapturedStderr (),
             "Reduce: cubes, cur. size 4, cur cnt 4\n"
             "Reduce: del. 2 cubes, new size 504, new cnt: 2\n");
  EXPECT_EQ (s.v->formula.lcubes.cnt, 2u);
  EXPECT_EQ (s.v->formula.lclauses.cnt, 1u);
  EXPECT_EQ (s.v->stats.cube_dels, 2u);
  EXPECT_EQ (s.v->lcubes_resizes, 1u);
}

// Without linear growth the limit grows by the resize count times the resize value.
TEST (LearntReduce, NonLinearGrowth)
{
  ListState s ({ E }, { "--lclauses-init-size=2", "--no-lin-lclauses-inc",
                        "--lclauses-delfactor=0" });
  std::vector<uint32_t> limits;
  for (int round = 0; round < 3; round++)
    {
      while (s.v->formula.lclauses.cnt < s.v->lclauses_size)
        s.learnt ({ 1 });
      check_resize_learnt_constraints (s.v, -1);
      limits.push_back (s.v->lclauses_size);
    }
  EXPECT_EQ (limits, (std::vector<uint32_t>{ 502, 1502, 3002 }));
}

// Above the soft memory limit every check reduces, and the limit stays where it is.
TEST (LearntReduce, SoftLimitReducesAtEveryCheckWithoutGrowth)
{
  ListState s ({ E }, { "--soft-max-space=1", "-v" });
  size_t big = 1u << 21;
  void *block = vexl_malloc (s.v->mem, big);
  for (int i = 0; i < 4; i++)
    s.learnt ({ 1 });
  uint32_t limit = s.v->lclauses_size;
  ASSERT_EQ (limit, 2500u);
  testing::internal::CaptureStderr ();
  check_resize_learnt_constraints (s.v, -1);
  check_resize_learnt_constraints (s.v, -1);
  std::string err = testing::internal::GetCapturedStderr ();
  EXPECT_TRUE (s.v->soft_limit_reached);
  EXPECT_EQ (s.v->lclauses_size, limit);
  EXPECT_EQ (s.v->lclauses_resizes, 2u);
  EXPECT_EQ (s.v->formula.lclauses.cnt, 1u); // 4 -> 2 -> 1
  EXPECT_NE (err.find ("Reduce: clauses, cur. size 2500, cur cnt 4\n"
                       "Reduce: del. 2 clauses, cur size 2500, cur cnt 2, soft limit 1 MB "
                       "reached (alloc.: 2.0"),
             std::string::npos)
      << err;
  vexl_free (s.v->mem, block, big);
  // The flag is sticky: below the limit again, a full list is reduced but the limit stays.
  while (s.v->formula.lclauses.cnt < s.v->lclauses_size)
    s.learnt ({ 1 });
  testing::internal::CaptureStderr ();
  check_resize_learnt_constraints (s.v, -1);
  testing::internal::GetCapturedStderr ();
  EXPECT_EQ (s.v->lclauses_size, limit);
  EXPECT_EQ (s.v->formula.lclauses.cnt, 1250u);
}

// With learnt constraints in the occurrence stacks, deleted ones leave no entries behind.
TEST (LearntReduce, OccurrenceEntriesOfDeletedConstraintsRemoved)
{
  ListState s ({ E }, { "--no-spure-literals", "--lclauses-init-size=4" });
  Vexl *v = s.v;
  for (int i = 0; i < 4; i++)
    {
      VexlConstraint *c = s.learnt ({ i % 2 ? 1 : -1, 2 });
      VexlVar *x = v->formula.vars + 1, *y = v->formula.vars + 2;
      VexlNotifyEntry e1 = { c->lits[0], vexl_ref_make (c, false) };
      VexlNotifyEntry e2 = { 2, vexl_ref_make (c, false) };
      vexl_stack_push (v->mem, c->lits[0] < 0 ? x->neg_occ_clauses : x->pos_occ_clauses, e1);
      vexl_stack_push (v->mem, y->pos_occ_clauses, e2);
    }
  check_resize_learnt_constraints (v, -1);
  ASSERT_EQ (v->formula.lclauses.cnt, 2u);
  for (VarID id = 1; id <= 2; id++)
    {
      VexlVar *x = v->formula.vars + id;
      for (VexlStack<VexlNotifyEntry> *st : { &x->neg_occ_clauses, &x->pos_occ_clauses })
        for (VexlNotifyEntry *e = st->start; e < st->top; e++)
          {
            VexlConstraint *c = vexl_ref_constraint (e->constraint);
            bool live = !c->learnt;
            for (VexlConstraint *l = v->formula.lclauses.first; l; l = l->next)
              live |= l == c;
            EXPECT_TRUE (live) << "entry of a deleted constraint on variable " << id;
          }
    }
  // The original clause (1 2) and the two surviving learnt clauses occur on variable 2.
  EXPECT_EQ (vexl_stack_count (v->formula.vars[2].pos_occ_clauses), 3u);
}

// A watched learnt clause is taken out of both notify lists when it is deleted.
TEST (LearntReduce, WatchedConstraintLeavesNotifyLists)
{
  ListState s ({ E }, { "--lclauses-init-size=2" });
  Vexl *v = s.v;
  VexlConstraint *old = s.learnt ({ 1, 2 });
  VexlConstraint *young = s.learnt ({ 1, 2 });
  for (VexlConstraint *c : { old, young })
    {
      add_clause_to_notify_list (v, c, false, c->lits[1], c->lits[1]);
      add_clause_to_notify_list (v, c, true, c->lits[0], c->lits[0]);
      c->rwatcher_pos = 1;
      c->lwatcher_pos = 0;
    }
  check_resize_learnt_constraints (v, -1);
  EXPECT_EQ (s.ids (), (std::vector<ConstraintID>{ young->id }));
  VexlStack<VexlNotifyEntry> *l1 = vexl_litw_notify_list (v, 1, false);
  VexlStack<VexlNotifyEntry> *l2 = vexl_litw_notify_list (v, 2, false);
  ASSERT_EQ (vexl_stack_count (*l1), 1u);
  ASSERT_EQ (vexl_stack_count (*l2), 1u);
  EXPECT_EQ (vexl_ref_constraint (l1->start[0].constraint), young);
  EXPECT_EQ (young->lwatcher_notify_pos, 0u);
  EXPECT_EQ (young->rwatcher_notify_pos, 0u);
}

/* ------------------------------------------------------------------------------------------
 * Restarts.
 * ---------------------------------------------------------------------------------------- */

// Five decisions, one per scope, of the given types; the pending assignment is the variable of
// the innermost (sixth) scope, as after learning with backtrack level b.
struct RestartCase
{
  const char *name;
  std::vector<VexlQuantifierType> types;
  uint32_t b;
  uint32_t new_level;  // the current decision level after the restart
  bool pending_made;
};

class Restart : public ::testing::TestWithParam<RestartCase>
{
};

TEST_P (Restart, LevelAndPendingAssignment)
{
  const RestartCase &c = GetParam ();
  ListState s (c.types);
  Vexl *v = s.v;
  for (size_t i = 0; i < c.types.size (); i++)
    push_assigned_variable (v, (VarID) (i + 1), -1, VEXL_VARMODE_LBRANCH);
  v->bcp_ptr = v->dm_notified_ptr = (uint32_t) vexl_stack_count (v->trail);
  VarID asserted = (VarID) c.types.size () + 1;
  v->pending_var = asserted;
  v->pending_value = VEXL_ASSIGNMENT_TRUE;
  v->pending_mode = VEXL_VARMODE_UNIT;
  v->pending_antecedent = nullptr;
  v->num_backtracks = 7;

  EXPECT_EQ (check_and_restart (v, c.b), 1);
  EXPECT_EQ (v->cur_decision_level, c.new_level);
  size_t expected_trail = c.new_level + (c.pending_made ? 1 : 0);
  EXPECT_EQ (vexl_stack_count (v->trail), expected_trail);
  EXPECT_EQ (v->formula.vars[asserted].assignment, c.pending_made ? 1 : 0);
  if (c.pending_made)
    {
      EXPECT_EQ (v->formula.vars[asserted].decision_level, (int32_t) c.new_level);
    }
  EXPECT_EQ (v->pending_var, 0u);
  EXPECT_EQ (v->num_restarts, 1u);
  EXPECT_EQ (v->irestarts, 1u);
  EXPECT_EQ (v->irestart_dist, 110u);
  EXPECT_EQ (v->last_restart_backtracks, 7u);
  EXPECT_EQ (v->num_backtracks, 8u);
  uint32_t r = c.new_level + 1;
  EXPECT_EQ (v->stats.restart_dlevels, c.types.size ());
  EXPECT_EQ (v->stats.restart_at_dlevels, r - 1);
  EXPECT_EQ (v->stats.restart_at_dist, c.types.size () + 1 - r);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, Restart,
    ::testing::Values (
        // The most recent universal decision opened level 5, above b: back to b.
        RestartCase{ "universal_above_b", { E, A, E, E, A, E }, 3, 2, true },
        // The most recent universal decision opened level 2: everything from it is undone, and
        // the asserting assignment is dropped.
        RestartCase{ "universal_below_b", { E, A, E, E, E, E }, 3, 1, false },
        RestartCase{ "universal_at_b", { E, A, E, E, E, E }, 2, 1, true },
        // No universal decision: every decision goes.
        RestartCase{ "no_universal", { E, E, E, E, E, E }, 4, 0, false }),
    [] (const ::testing::TestParamInfo<RestartCase> &i) { return std::string (i.param.name); });

struct ScheduleCase
{
  const char *name;
  std::vector<const char *> options;
  std::vector<uint32_t> dists;      // irestart_dist after each restart
  std::vector<uint32_t> orestarts;  // num_orestarts after each restart
  uint32_t final_orestart_dist;
};

class RestartSchedule : public ::testing::TestWithParam<ScheduleCase>
{
};

TEST_P (RestartSchedule, Distances)
{
  const ScheduleCase &c = GetParam ();
  ListState s ({ E }, c.options);
  std::vector<uint32_t> dists, orestarts;
  for (size_t i = 0; i < c.dists.size (); i++)
    {
      check_and_restart (s.v, 2);
      dists.push_back (s.v->irestart_dist);
      orestarts.push_back (s.v->num_orestarts);
    }
  EXPECT_EQ (dists, c.dists);
  EXPECT_EQ (orestarts, c.orestarts);
  EXPECT_EQ (s.v->orestart_dist, c.final_orestart_dist);
  EXPECT_EQ (s.v->num_restarts, c.dists.size ());
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RestartSchedule,
    ::testing::Values (
        ScheduleCase{ "defaults_linear", {}, { 110, 120, 130, 140 }, { 0, 0, 0, 0 }, 10 },
        ScheduleCase{ "non_linear_inner", { "--no-lin-irestart-inc" }, { 110, 130, 160, 200 },
                      { 0, 0, 0, 0 }, 10 },
        // Two inner restarts, then an outer one resets the distance; the next comes after 2+3.
        ScheduleCase{ "outer_resets_inner",
                      { "--irestart-dist-init=7", "--orestart-dist-init=2",
                        "--orestart-dist-inc=3" },
                      { 17, 7, 17, 27, 37, 47, 7 },
                      { 0, 1, 1, 1, 1, 1, 2 },
                      8 },
        ScheduleCase{ "outer_non_linear",
                      { "--irestart-dist-init=7", "--orestart-dist-init=1",
                        "--orestart-dist-inc=2", "--no-lin-orestart-inc" },
                      { 7, 17, 27, 7 },
                      { 1, 1, 1, 2 },
                      7 },
        ScheduleCase{ "no_outer", { "--orestart-dist-init=0" }, { 110, 120, 130 }, { 0, 0, 0 },
                      0 }),
    [] (const ::testing::TestParamInfo<ScheduleCase> &i) { return std::string (i.param.name); });

TEST (Restart, MessagesAtVerbosityOne)
{
  ListState s ({ E }, { "-v", "--irestart-dist-init=4", "--orestart-dist-init=1" });
  testing::internal::CaptureStderr ();
  check_and_restart (s.v, 2);
  EXPECT_EQ (testing::internal::GetCapturedStderr (),
             "Restart 1, bt 1, inc 10, next dist 14\n"
             "Reset restarts, o-inc 5, next reset 6\n");
}

} // namespace
