// Learnt clause and cube lists: insertion at the front, move-to-front of used constraints,
// bounded size with reductions from the least recently used end (each constraint released by
// cleanup_constraint), and inner and outer restarts.
#include <cstdint>
#include <cstdio>

#include "vexl_error.h"
#include "vexl_search.h"
#include "vexl_types.h"

/* ------------------------------------------------------------------------------------------
 * List order.
 * ---------------------------------------------------------------------------------------- */

static inline VexlConstraintList *
list_of (Vexl *vexl, VexlConstraint *c)
{
  return c->is_cube ? &vexl->formula.lcubes : &vexl->formula.lclauses;
}

// Releases one learnt constraint: out of its list, its literal watchers removed, freed.
void
cleanup_constraint (Vexl *vexl, VexlConstraint *c)
{
  // The list is found through c->is_cube, so it has to be looked up while c is still allocated.
  VexlConstraintList *list = list_of (vexl, c);
  vexl_list_unlink (list, c);
  // The unlink leaves the count alone, which is why learnt_constraint_mtf can unlink and relink
  // without touching cnt, while a real removal has to lower it here.
  list->cnt--;
  // A left position of -1 means that no literal watchers are set. Otherwise both watched literals
  // still refer to c, and those references have to go before the memory does.
  if (c->lwatcher_pos != -1)
    {
      remove_clause_from_notify_list (vexl, c, true, c->lits[c->lwatcher_pos]);
      remove_clause_from_notify_list (vexl, c, false, c->lits[c->rwatcher_pos]);
    }
  // The memory manager keeps no size per block, so the byte count passed here must match the one
  // used at allocation or its accounting drifts.
  vexl_free (vexl->mem, c, vexl_constraint_bytes (c->size_lits));
}

// Overwrites both links of c, so c must not be in a list when this is called. In an empty list c
// becomes first and last at once. The count is left to the caller.
static void
link_front (VexlConstraintList *list, VexlConstraint *c)
{
  c->prev = nullptr;
  c->next = list->first;
  if (list->first)
    list->first->prev = c;
  else
    list->last = c;
  list->first = c;
}

// Stamps the constraint with the current learn frame and puts it at the front, the end that
// reductions reach last. The caller must have set is_cube already, since it picks the list.
void
learnt_list_push_front (Vexl *vexl, VexlConstraint *c)
{
  c->frame = vexl->inc.learn_frame;
  VexlConstraintList *list = list_of (vexl, c);
  link_front (list, c);
  list->cnt++;
}

// Keeps the list in order of use: a constraint moved here goes to the front, so the ones not used
// for longest gather at the end where check_resize_learnt_constraints starts deleting. The
// statistic counts every call, even when c is already first and nothing moves.
void
learnt_constraint_mtf (Vexl *vexl, VexlConstraint *c)
{
  VexlConstraintList *list = list_of (vexl, c);
  if (c->is_cube)
    vexl->stats.lcubes_mtfs++;
  else
    vexl->stats.lclauses_mtfs++;
  if (list->first == c)
    return;
  vexl_list_unlink (list, c);
  link_front (list, c);
}

/* ------------------------------------------------------------------------------------------
 * Limits and reductions.
 * ---------------------------------------------------------------------------------------- */

// Start size derived from the number of original clauses within the given bounds.
static double
derived_init_size (uint32_t num_clauses, uint32_t min_size, uint32_t max_size)
{
  uint32_t n = num_clauses;
  // With bounds 1000 and 10000, 500 clauses give 1000, 4000 give 4000 and 50000 give 10000. The
  // upper bound is applied last, so it wins if the two bounds cross.
  if (n < min_size)
    n = min_size;
  if (n > max_size)
    n = max_size;
  return (double) n;
}

// An initial size of 0.0 asks for a derived one. The result is written back into the options, so a
// non-zero derived size is kept if this runs again, even when the number of clauses has changed.
void
init_learnt_constraint_limits (Vexl *vexl)
{
  VexlOptions *o = &vexl->options;
  uint32_t n = vexl->formula.clauses.cnt;
  if (o->lclauses_init_size == 0.0)
    o->lclauses_init_size
        = derived_init_size (n, o->lclauses_min_init_size, o->lclauses_max_init_size);
  if (o->lcubes_init_size == 0.0)
    o->lcubes_init_size = derived_init_size (n, o->lcubes_min_init_size, o->lcubes_max_init_size);
  vexl->lclauses_size = (uint32_t) o->lclauses_init_size;
  vexl->lcubes_size = (uint32_t) o->lcubes_init_size;
}

// Removes the occurrence entries of constraints marked for deletion, in one pass over all
// variables.
static void
remove_marked_occurrences (Vexl *vexl, bool cubes)
{
  VexlFormula *f = &vexl->formula;
  // Variable ids start at 1 and index the table directly; slots whose id is 0 are unused and
  // skipped.
  for (VarID id = 1; id < f->size_vars; id++)
    {
      VexlVar *var = f->vars + id;
      if (!var->id)
        continue;
      VexlStack<VexlNotifyEntry> *stacks[2];
      stacks[0] = cubes ? &var->neg_occ_cubes : &var->neg_occ_clauses;
      stacks[1] = cubes ? &var->pos_occ_cubes : &var->pos_occ_clauses;
      for (VexlStack<VexlNotifyEntry> *s : stacks)
        {
          VexlNotifyEntry *p = s->start;
          while (p < s->top)
            {
              // The last entry fills the hole and p stays put, because the moved entry has not
              // been checked yet. From A, B, C with B marked, C lands in the second slot and is
              // tested next. The order within the stack is not kept.
              if (vexl_ref_constraint (p->constraint)->del_mark)
                *p = *--s->top;
              else
                p++;
            }
        }
    }
}

// Whether a learnt constraint may be deleted now; counts the ones kept because they are
// reasons or the constraint under analysis.
static bool
is_deletable (Vexl *vexl, VexlConstraint *c)
{
  VexlStats *st = &vexl->stats;
  if (c == vexl->result_constraint)
    {
      if (c->is_cube)
        st->cresize_res_cubes++;
      else
        st->cresize_res_clauses++;
      return false;
    }
  if (c->is_reason)
    {
      if (c->is_cube)
        st->cresize_unit_cubes++;
      else
        st->cresize_unit_clauses++;
      return false;
    }
  // A non-zero clausew_count also keeps the constraint, but unlike the two cases above no
  // statistic records it.
  return c->clausew_count == 0;
}

void
check_resize_learnt_constraints (Vexl *vexl, int type)
{
  const VexlOptions *o = &vexl->options;
  // A positive type reduces the cubes; zero or a negative one reduces the clauses.
  bool cubes = type > 0;
  VexlConstraintList *list = cubes ? &vexl->formula.lcubes : &vexl->formula.lclauses;
  uint32_t *limit = cubes ? &vexl->lcubes_size : &vexl->lclauses_size;
  uint32_t *resizes = cubes ? &vexl->lcubes_resizes : &vexl->lclauses_resizes;
  double delfactor = cubes ? o->lcubes_delfactor : o->lclauses_delfactor;
  double resize_value = cubes ? o->lcubes_resize_value : o->lclauses_resize_value;
  bool nonlinear = cubes ? o->no_lin_lcubes_inc : o->no_lin_lclauses_inc;
  const char *kind = cubes ? "cubes" : "clauses";

  // Read before anything is deleted, so the soft limit message at the end reports the usage from
  // before the reduction.
  uint64_t cur = vexl_cur_allocated (vexl->mem);
  bool soft_exceeded
      = o->soft_max_space != 0 && cur > (uint64_t) (uint32_t) o->soft_max_space * 1048576ull;
  // The flag is not cleared here even if the deletions free enough memory, and once it is set the
  // size limit below stops growing.
  if (soft_exceeded)
    vexl->soft_limit_reached = true;
  // Reaching the limit exactly already triggers a reduction. Above the soft memory limit every
  // call reduces, however short the list is.
  if (!soft_exceeded && list->cnt < *limit)
    return;

  (*resizes)++;
  if (o->verbosity >= 1)
    std::fprintf (stderr, "Reduce: %s, cur. size %u, cur cnt %u\n", kind, *limit, list->cnt);

  // More than the whole list cannot be deleted; a delete factor above 1 takes everything.
  double wanted = list->cnt * delfactor;
  // The fraction is cut off: 5 constraints with a factor of 0.5 give 2. This is only a target,
  // since constraints that is_deletable keeps are passed over and fewer may go.
  uint32_t to_delete = wanted >= list->cnt ? list->cnt : (uint32_t) wanted;
  uint32_t deleted = 0;
  if (!o->no_spure_literals)
    {
      VexlConstraint *c = list->last;
      while (c && deleted < to_delete)
        {
          // Saved first because cleanup_constraint frees c.
          VexlConstraint *prev = c->prev;
          if (is_deletable (vexl, c))
            {
              cleanup_constraint (vexl, c);
              deleted++;
            }
          c = prev;
        }
    }
  else
    {
      // The constraints also lie in occurrence stacks: mark, remove every marked entry in one
      // pass, then release.
      for (VexlConstraint *c = list->last; c && deleted < to_delete; c = c->prev)
        if (is_deletable (vexl, c))
          {
            // Marking leaves c linked, so this loop can step through c->prev without saving it.
            c->del_mark = 1;
            deleted++;
          }
      if (deleted)
        {
          // This must come before the release below: it reads del_mark through the pointers in the
          // occurrence stacks, which would otherwise point to freed constraints. Nothing marked
          // means the pass over all variables is skipped.
          remove_marked_occurrences (vexl, cubes);
          VexlConstraint *c = list->first;
          while (c)
            {
              VexlConstraint *next = c->next;
              if (c->del_mark)
                cleanup_constraint (vexl, c);
              c = next;
            }
        }
    }

  if (cubes)
    vexl->stats.cube_dels += deleted;
  else
    vexl->stats.clause_dels += deleted;

  if (!vexl->soft_limit_reached)
    {
      // The new limit saturates at the largest 32-bit value instead of overflowing.
      double grow = nonlinear ? *resizes * resize_value : resize_value;
      // The resize counter was already raised above. With a limit of 1000 and a resize value of
      // 500, the third reduction gives 2500 in the nonlinear mode and 1500 in the linear one.
      double next = *limit + grow;
      *limit = next >= 4294967295.0 ? UINT32_MAX : (uint32_t) next;
      if (o->verbosity >= 1)
        std::fprintf (stderr, "Reduce: del. %d %s, new size %u, new cnt: %u\n", (int) deleted,
                      kind, *limit, list->cnt);
    }
  else if (o->verbosity >= 1)
    std::fprintf (stderr,
                  "Reduce: del. %d %s, cur size %u, cur cnt %u, soft limit %u MB reached "
                  "(alloc.: %f MB)\n",
                  (int) deleted, kind, *limit, list->cnt, (unsigned) o->soft_max_space,
                  (float) (cur >> 10) * (1 / 1024.0f));
}

/* ------------------------------------------------------------------------------------------
 * Restarts.
 * ---------------------------------------------------------------------------------------- */

int
check_and_restart (Vexl *vexl, uint32_t b)
{
  const VexlOptions *o = &vexl->options;
  VexlVar *vars = vexl->formula.vars;
  VexlStats *st = &vexl->stats;

  // Uses the inner restart count before it is raised. With distance 100, increment 10 and two
  // restarts so far, the nonlinear mode gives 100 + 3 * 10 = 130 and the linear one 110.
  uint32_t next_dist = o->no_lin_irestart_inc
                           ? vexl->irestart_dist + (vexl->irestarts + 1) * o->irestart_dist_inc
                           : vexl->irestart_dist + o->irestart_dist_inc;
  vexl->num_restarts++;
  vexl->irestarts++;
  vexl->irestart_dist = next_dist;
  // Taken before this restart's own backtrack is counted further down.
  vexl->last_restart_backtracks = vexl->num_backtracks;

  // Restart level: the level of the most recent universal decision, at least 1 and at most b.
  uint32_t r = 1;
  // Walks the trail from the newest assignment back and stops at the first universal decision;
  // without one the level stays 1.
  for (VarID *p = vexl->trail.top; p > vexl->trail.start;)
    {
      VexlVar *var = vars + *--p;
      if ((var->mode == VEXL_VARMODE_LBRANCH || var->mode == VEXL_VARMODE_RBRANCH)
          && !vexl_var_is_existential (var))
        {
          if (var->decision_level > 0)
            r = (uint32_t) var->decision_level;
          break;
        }
    }
  if (b < r)
    r = b;
  // The levels of the assumptions stay (b is above them).
  if (r <= vexl->inc.assumption_levels)
    r = vexl->inc.assumption_levels + 1;

  vexl->num_backtracks++;
  // These need the decision level from before the backtrack. From level 10 with r = 4 they add 10,
  // 3 and 7: the last two always sum to the first.
  st->restart_dlevels += vexl->cur_decision_level;
  st->restart_at_dlevels += r - 1;
  st->restart_at_dist += vexl->cur_decision_level + 1 - r;

  backtrack_to_level (vexl, r);

  // Pending assignments are applied only if the restart lands on b itself. For a lower level they
  // are dropped, as clear_pending runs in both cases.
  if (r == b)
    assign_pending (vexl);
  clear_pending (vexl);

  if (o->verbosity >= 1)
    std::fprintf (stderr, "Restart %d, bt %d, inc %d, next dist %d\n", (int) vexl->irestarts,
                  (int) vexl->num_backtracks, (int) o->irestart_dist_inc,
                  (int) vexl->irestart_dist);

  // An outer distance of 0 turns outer restarts off. Otherwise the distance is a number of inner
  // restarts since the last outer one.
  if (vexl->orestart_dist != 0 && vexl->irestarts >= vexl->orestart_dist)
    {
      // With distance 10 and increment 5, the nonlinear mode moves to 15 and then 25, the linear
      // one to 15 and then 20.
      uint32_t inc = o->no_lin_orestart_inc ? (vexl->num_orestarts + 1) * o->orestart_dist_inc
                                            : o->orestart_dist_inc;
      vexl->num_orestarts++;
      vexl->orestart_dist += inc;
      // Clearing the count also resets the nonlinear growth of the inner distance, which is a
      // multiple of it.
      vexl->irestarts = 0;
      vexl->irestart_dist = o->irestart_dist_init;
      if (o->verbosity >= 1)
        std::fprintf (stderr, "Reset restarts, o-inc %d, next reset %d\n",
                      (int) o->orestart_dist_inc, (int) vexl->orestart_dist);
    }
  return 1;
}
