// The assignments' bookkeeping that every part of the search shares, and that the layers above
// it use to undo a search: the undo of one assignment and backtracking to a level, the pending
// assignment cleared, the activities with the decision heap they order, and the random
// generator of the "rand" heuristic. It calls nothing but the dependency manager.
#include <cstdio>

#include "vexl_dep_man_qdag.h"
#include "vexl_search.h"

/* ------------------------------------------------------------------------------------------
 * Random generator of the "rand" heuristic (process-wide, reproducible per seed).
 * ---------------------------------------------------------------------------------------- */

namespace
{
// Backtracking pops the trail from its end and undoes one variable at a time; each undo can put
// the variable back into the decision heap. The heap is an array of variable ids, and each
// variable holds its own index in priority_pos, -1 while it is out, so a bump finds its place
// without a search. Whatever moves an id in the array must therefore write priority_pos too. The
// random generator shares nothing with the rest but the file.
uint64_t random_state = 0;
}

void
vexl_random_seed (uint32_t seed)
{
  random_state = seed;
}

uint32_t
vexl_random_next (void)
{
  // splitmix64: every seed, 0 included, gives a well-mixed sequence.
  uint64_t z = (random_state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return (uint32_t) (z >> 32);
}

/* ------------------------------------------------------------------------------------------
 * Activity heap.
 * ---------------------------------------------------------------------------------------- */

namespace
{

// Equal priorities are ordered by the larger id, so two different variables do not tie and the
// pick is reproducible.
inline bool
heap_above (const VexlVar *vars, VarID a, VarID b)
{
  double pa = vars[a].priority, pb = vars[b].priority;
  return pa > pb || (pa == pb && a > b);
}

} // namespace

// The id must not be in the heap yet, since nothing here looks for a duplicate. Capacity doubles
// from 1.
void
var_pqueue_insert (Vexl *vexl, VarID id)
{
  VexlVarPQueue *q = &vexl->var_pqueue;
  if (q->cnt == q->size)
    {
      uint32_t new_size = q->size ? 2 * q->size : 1;
      q->elems = (VarID *) vexl_realloc (vexl->mem, q->elems, q->size * sizeof (VarID),
                                         new_size * sizeof (VarID));
      q->size = new_size;
    }
  uint32_t pos = q->cnt++;
  q->elems[pos] = id;
  vexl->formula.vars[id].priority_pos = (int32_t) pos;
  var_pqueue_up_heap (vexl, pos);
}

namespace
{

// The id is held aside while larger children move up, and is stored once at its final place.
void
heap_down (Vexl *vexl, uint32_t pos)
{
  VexlVarPQueue *q = &vexl->var_pqueue;
  VexlVar *vars = vexl->formula.vars;
  VarID id = q->elems[pos];
  for (;;)
    {
      uint32_t left = 2 * pos + 1, right = left + 1;
      if (left >= q->cnt)
        break;
      uint32_t child = left;
      if (right < q->cnt && heap_above (vars, q->elems[right], q->elems[left]))
        child = right;
      if (!heap_above (vars, q->elems[child], id))
        break;
      q->elems[pos] = q->elems[child];
      vars[q->elems[pos]].priority_pos = (int32_t) pos;
      pos = child;
    }
  q->elems[pos] = id;
  vars[id].priority_pos = (int32_t) pos;
}

} // namespace

// Needs a non-empty heap. The last element fills the root and sinks; with one element left there
// is nothing to move.
VarID
var_pqueue_remove_top (Vexl *vexl)
{
  VexlVarPQueue *q = &vexl->var_pqueue;
  VarID top = q->elems[0];
  vexl->formula.vars[top].priority_pos = -1;
  q->cnt--;
  if (q->cnt)
    {
      q->elems[0] = q->elems[q->cnt];
      heap_down (vexl, 0);
    }
  return top;
}

void
var_pqueue_up_heap (Vexl *vexl, uint32_t pos)
{
  VexlVarPQueue *q = &vexl->var_pqueue;
  VexlVar *vars = vexl->formula.vars;
  VarID id = q->elems[pos];
  while (pos > 0)
    {
      uint32_t parent = (pos - 1) / 2;
      if (!heap_above (vars, id, q->elems[parent]))
        break;
      q->elems[pos] = q->elems[parent];
      vars[q->elems[pos]].priority_pos = (int32_t) pos;
      pos = parent;
    }
  q->elems[pos] = id;
  vars[id].priority_pos = (int32_t) pos;
}

void
increase_var_activity (Vexl *vexl, VarID id)
{
  VexlVar *var = vexl->formula.vars + id;
  // Deeper scopes get a larger bump: bias 1 and nesting 5 give a factor of 1.5 on var_act_inc.
  var->priority += (vexl->options.var_act_bias * (double) var->scope->nesting / 10.0 + 1.0)
                   * vexl->var_act_inc;
  if (vexl->options.verbosity >= 2)
    std::fprintf (stderr, "BUMP: %d to %f\n", (int) id, var->priority);
  // Priorities and the increment shrink by the same factor, so later bumps keep their weight
  // against earlier ones and the doubles do not overflow.
  if (var->priority > 1e100)
    {
      vexl->stats.var_act_rescales++;
      VexlVar *vars = vexl->formula.vars;
      for (uint32_t i = 1; i < vexl->formula.size_vars; i++)
        if (vars[i].id)
          vars[i].priority *= 1e-100;
      vexl->var_act_inc *= 1e-100;
    }
  if (var->priority_pos >= 0)
    var_pqueue_up_heap (vexl, (uint32_t) var->priority_pos);
}

/* ------------------------------------------------------------------------------------------
 * Undo and backtracking.
 * ---------------------------------------------------------------------------------------- */

void
backtrack_undo_assignment (Vexl *vexl, VarID id, bool notify)
{
  VexlVar *var = vexl->formula.vars + id;
  // Decisions alone have an entry in dec_vars, and the pop takes the top one, so undoing must run
  // in reverse order of assignment.
  if (var->mode == VEXL_VARMODE_LBRANCH || var->mode == VEXL_VARMODE_RBRANCH)
    vexl_stack_pop (vexl->dec_vars);
  var->decision_level = -1;
  var->trail_pos = -1;
  var->assignment = VEXL_ASSIGNMENT_UNDEF;
  var->mode = VEXL_VARMODE_UNDEF;
  if (var->antecedent)
    {
      var->antecedent->is_reason = 0;
      var->antecedent = nullptr;
    }
  VexlDepMan *dm = vexl->dm;
  // Asked after the assignment is cleared; the test of priority_pos keeps a variable from entering
  // the heap twice.
  if (var->priority_pos < 0 && dm->is_candidate (dm, id))
    var_pqueue_insert (vexl, id);
  if (var->propagated)
    {
      var->propagated = 0;
      if (notify)
        dm->notify_active (dm, id);
    }
}

// Undoes level itself and everything above: with 3, levels 1 and 2 stay and the current level
// becomes 2.
void
backtrack_to_level (Vexl *vexl, uint32_t level)
{
  VexlVar *vars = vexl->formula.vars;
  VexlStack<VarID> *trail = &vexl->trail;
  while (trail->top > trail->start)
    {
      VarID id = trail->top[-1];
      if (vars[id].decision_level < (int32_t) level)
        break;
      uint32_t pos = (uint32_t) (trail->top - trail->start) - 1;
      // Entries at or beyond dm_notified_ptr were not yet reported to the dependency manager, so
      // their undo is not reported either.
      backtrack_undo_assignment (vexl, id, pos < vexl->dm_notified_ptr);
      trail->top--;
    }
  vexl->cur_decision_level = level - 1;
  uint32_t top = (uint32_t) vexl_stack_count (*trail);
  vexl->bcp_ptr = top;
  vexl->dm_notified_ptr = top;
}

void
clear_pending (Vexl *vexl)
{
  vexl->pending_var = 0;
  vexl->pending_value = VEXL_ASSIGNMENT_UNDEF;
  vexl->pending_mode = VEXL_VARMODE_UNDEF;
  vexl->pending_antecedent = nullptr;
}

