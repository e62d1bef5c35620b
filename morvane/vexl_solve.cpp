// The search's solve (vexl_search_sat, which vexl_sat enters after the prefix clean-up): set-up,
// the solve loop, its answers, restarts or backtracks, and decisions through the candidates and
// the activity heap with value heuristics and phase saving. The assignments' bookkeeping that
// every part of the search shares (undo, activities, the heap itself) is in vexl_assign.cpp.
#include <cstdio>

#include "vexl_cert.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_error.h"
#include "vexl_incremental.h"
#include "vexl_preprocess.h"
#include "vexl_progress.h"
#include "vexl_search.h"

namespace
{

// Restarts or backtracks to level b, then makes the pending assignment.
void
restart_or_backtrack (Vexl *vexl, uint32_t b)
{
  // An irestart_dist of 0 switches these restarts off. With a distance of 10 and the last restart
  // at backtrack 40, the next one is due from backtrack 50 on, provided the target level is at
  // least 2. This path replaces the plain backtrack and does not count as one.
  if (b >= 2 && vexl->irestart_dist != 0
      && vexl->num_backtracks - vexl->last_restart_backtracks >= vexl->irestart_dist)
    {
      check_and_restart (vexl, b);
      vexl->result_constraint = nullptr;
      return;
    }
  vexl->num_backtracks++;
  // Backtracking has to come before the pending assignment: the pending variable may still hold
  // its old value on the trail, and undoing it resets its antecedent.
  backtrack_to_level (vexl, b);
  assign_pending (vexl);
  clear_pending (vexl);
  vexl->result_constraint = nullptr;
}

// Without learning: flips the most recent unflipped decision of the given type. Returns its
// level, or -1 when there is none.
int
flip_last_decision (Vexl *vexl, VexlQuantifierType type)
{
  // Walks the trail from its end, passing over propagated values, decisions of the other
  // quantifier type and decisions already flipped (right branches). The flip is only recorded as
  // pending; the caller backtracks to the returned level, which undoes the old value, and then
  // assigns the new one.
  VexlVar *vars = vexl->formula.vars;
  for (VarID *p = vexl->trail.top; p > vexl->trail.start;)
    {
      VexlVar *var = vars + *--p;
      if (var->decision_level <= (int32_t) vexl->inc.assumption_levels)
        break; // assumptions are not flipped
      if (var->mode == VEXL_VARMODE_LBRANCH && var->scope->type == type)
        {
          vexl->pending_var = var->id;
          // Values are 1 and -1, so negation gives the other branch.
          vexl->pending_value = (VexlAssignment) -var->assignment;
          vexl->pending_mode = VEXL_VARMODE_RBRANCH;
          vexl->pending_antecedent = nullptr;
          return var->decision_level;
        }
    }
  return -1;
}

// Handles an empty clause (type -1) or a satisfied cube or total assignment (type 1). Returns
// the result when the search is over, else VEXL_RESULT_UNKNOWN.
VexlResult
handle_result (Vexl *vexl, int type)
{
  bool conflict = type < 0;
  check_resize_learnt_constraints (vexl, type);
  int b;
  // Without learning, a conflict is answered by another existential choice and a solution by
  // another universal one. If no such decision is left, b is -1 and the result is final.
  if (conflict ? vexl->options.no_cdcl : vexl->options.no_sdcl)
    b = flip_last_decision (vexl, conflict ? VEXL_QTYPE_EXISTS : VEXL_QTYPE_FORALL);
  else
    b = generate_and_add_reason (vexl, type);
  VexlStats *st = &vexl->stats;
  // Read before any backtracking, because the distance statistics below compare the old level with
  // the target.
  uint32_t cur = vexl->cur_decision_level;
  if (conflict)
    {
      st->unsat_results++;
      st->unsat_result_dlevels += cur;
    }
  else
    {
      st->sat_results++;
      st->sat_result_dlevels += cur;
    }
  // Example with 3 assumption levels and b = 2: if the pending variable was assigned at level 3,
  // the assumptions alone settle the answer and b becomes -1. If it was assigned at level 5, b
  // becomes 4, so levels 4 and 5 are undone and levels 1 to 3 keep their assumptions.
  if (vexl->inc.assumption_levels && b != -1 && (uint32_t) b <= vexl->inc.assumption_levels)
    {
      // The constraint would undo an assumption. When all of it lies in the assumptions'
      // levels, it decides the formula with the assumptions; otherwise it asserts just above.
      if (vexl->formula.vars[vexl->pending_var].decision_level
          <= (int32_t) vexl->inc.assumption_levels)
        {
          vexl_failed_from_constraint (vexl, vexl->pending_antecedent);
          b = -1;
        }
      else
        b = (int) vexl->inc.assumption_levels + 1;
    }
  else if (b < 0 && (conflict ? vexl->options.no_cdcl : vexl->options.no_sdcl))
    vexl_failed_all (vexl);
  if (b < 0)
    return conflict ? VEXL_RESULT_UNSAT : VEXL_RESULT_SAT;
  // b is the lowest level undone, so the search lands on b - 1. From level 7 with b = 3 it lands
  // on 2, and the distance added is 7 + 1 - 3 = 5.
  if (conflict)
    {
      st->unsat_result_btlevels += (uint64_t) (b - 1);
      st->unsat_result_btdist += cur + 1 - (uint32_t) b;
    }
  else
    {
      st->sat_result_btlevels += (uint64_t) (b - 1);
      st->sat_result_btdist += cur + 1 - (uint32_t) b;
    }
  restart_or_backtrack (vexl, (uint32_t) b);
  return VEXL_RESULT_UNKNOWN;
}

/* ------------------------------------------------------------------------------------------
 * Decisions.
 * ---------------------------------------------------------------------------------------- */

VarID
select_decision_variable (Vexl *vexl)
{
  VexlDepMan *dm = vexl->dm;
  VexlVar *vars = vexl->formula.vars;
  uint32_t top = (uint32_t) vexl_stack_count (vexl->trail);
  for (uint32_t i = vexl->dm_notified_ptr; i < top; i++)
    dm->notify_inactive (dm, vexl->trail.start[i]);
  vexl->dm_notified_ptr = top;

  VarID cand;
  while ((cand = dm->get_candidate (dm)))
    if (!vars[cand].assignment && vars[cand].priority_pos < 0)
      var_pqueue_insert (vexl, cand);

  for (;;)
    {
      if (vexl->var_pqueue.cnt == 0)
        VEXL_ABORT_LIB ("select_decision_variable", "Fatal Error: did not find decision variable!");
      VarID id = var_pqueue_remove_top (vexl);
      if (vars[id].assignment || !dm->is_candidate (dm, id))
        continue;
      return id;
    }
}

// Counts the clauses of an occurrence stack that have a true literal.
uint32_t
count_satisfied (Vexl *vexl, const VexlStack<VexlNotifyEntry> &occs)
{
  uint32_t n = 0;
  for (VexlNotifyEntry *e = occs.start; e < occs.top; e++)
    {
      VexlConstraint *c = vexl_ref_constraint (e->constraint);
      for (uint32_t i = 0; i < c->num_lits; i++)
        if (vexl_lit_is_true (vexl_lit2var (vexl, c->lits[i]), c->lits[i]))
          {
            n++;
            break;
          }
    }
  return n;
}

// Clauses still undetermined count as well as false ones: whatever is_clause_satisfied does not
// confirm is included.
uint32_t
count_unsatisfied (Vexl *vexl, const VexlStack<VexlNotifyEntry> &occs)
{
  uint32_t n = 0;
  for (VexlNotifyEntry *e = occs.start; e < occs.top; e++)
    if (!is_clause_satisfied (vexl, vexl_ref_constraint (e->constraint)))
      n++;
  return n;
}

int
choose_decision_value (Vexl *vexl, VexlVar *var)
{
  const VexlOptions *opt = &vexl->options;
  bool exists = vexl_var_is_existential (var);
  switch (opt->dec_heur)
    {
    case VEXL_DEC_HEUR_SIMPLE:
      return -1;
    case VEXL_DEC_HEUR_RAND:
      return (vexl_random_next () & 1) ? 1 : -1;
    default:
      break;
    }
  // Phase saving comes after the simple and random heuristics, which ignore it, and before the
  // occurrence counts, which are thus skipped for a variable that already has a saved value.
  bool caching = exists ? !opt->no_exists_cache : !opt->no_univ_cache;
  if (caching && var->cached_assignment != 0)
    return var->cached_assignment;
  // An existential variable takes the side that satisfies more open clauses, a universal one the
  // opposite side. With 2 unsatisfied clauses on the negative literal and 5 on the positive one,
  // the existential gets 1 and the universal -1; a tie gives -1 and 1.
  if (opt->dec_heur == VEXL_DEC_HEUR_QTYPE)
    {
      uint32_t nu = count_unsatisfied (vexl, var->neg_occ_clauses);
      uint32_t pu = count_unsatisfied (vexl, var->pos_occ_clauses);
      if (vexl_stack_empty (var->pos_occ_clauses) || nu >= pu)
        return exists ? -1 : 1;
      return exists ? 1 : -1;
    }
  if (vexl_stack_empty (var->pos_occ_clauses))
    return -1;
  // The literal whose clauses are more often satisfied already is made true, for both quantifier
  // types. With 3 on the negative side and 4 on the positive one the value is 1; a tie gives -1.
  uint32_t ns = count_satisfied (vexl, var->neg_occ_clauses);
  uint32_t ps = count_satisfied (vexl, var->pos_occ_clauses);
  return ns < ps ? 1 : -1;
}

// Makes one decision; false when the decision limit stops the search.
bool
decide (Vexl *vexl)
{
  int32_t max_dec = vexl->options.max_dec;
  // 0 means no limit. With a limit of 100, the call for decision 101 stops before anything is
  // assigned. The counter starts afresh in clear_search_structures, so the limit holds per solve.
  if (max_dec != 0)
    {
      vexl->dec_count++;
      if (vexl->dec_count > (uint32_t) max_dec)
        {
          if (vexl->options.verbosity >= 2)
            std::fprintf (stderr, "Aborting after decision limit of %d.\n", max_dec);
          return false;
        }
    }
  // The null test must stay first, since vexl_terminate_requested calls the pointer without
  // checking it.
  if (vexl->terminate && vexl_terminate_requested (vexl))
    return false;
  VarID id = select_decision_variable (vexl);
  int value = choose_decision_value (vexl, vexl->formula.vars + id);
  vexl->stats.decisions++;
  push_assigned_variable (vexl, id, value, VEXL_VARMODE_LBRANCH);
  return true;
}

/* ------------------------------------------------------------------------------------------
 * Set-up and the loop.
 * ---------------------------------------------------------------------------------------- */

// Removes all literal and clause watchers and empties the heap, so that a solve after
// vexl_reset places every watcher afresh (the dependency manager re-offers the candidates).
void
clear_search_structures (Vexl *vexl)
{
  VexlVar *vars = vexl->formula.vars;
  for (uint32_t i = 1; i < vexl->formula.size_vars; i++)
    {
      VexlVar *var = vars + i;
      if (!var->id)
        continue;
      vexl_stack_reset (var->litw_notify_on_true);
      vexl_stack_reset (var->litw_notify_on_false);
      vexl_stack_reset (var->clausew_notify_on_true);
      vexl_stack_reset (var->clausew_notify_on_false);
      vexl_stack_reset (var->pos_clausew_links);
      vexl_stack_reset (var->neg_clausew_links);
      var->neg_watcher_in_cubes = 0;
      var->pos_watcher_in_cubes = 0;
      // Goes together with emptying the heap below: a leftover position would make the variable
      // look like a member, and it would not be inserted again.
      var->priority_pos = -1;
    }
  vexl->var_pqueue.cnt = 0;
  VexlConstraintList *lists[] = { &vexl->formula.clauses, &vexl->formula.lclauses, &vexl->formula.lcubes };
  for (VexlConstraintList *list : lists)
    for (VexlConstraint *c = list->first; c; c = c->next)
      {
        c->lwatcher_pos = c->rwatcher_pos = -1;
        c->clausew_count = 0;
      }
  vexl->result_constraint = nullptr;
  clear_pending (vexl);
  vexl->dec_count = 0;
}

// Learns from a result found while the watchers are set up.
VexlResult
setup_result (Vexl *vexl, VexlConstraint *c, int type)
{
  // The constraint is null when the formula has no clauses, and then there is nothing to derive
  // failed assumptions from. The level that learning returns is not used in this function, because
  // the result is already final and no backtracking follows.
  vexl->result_constraint = c;
  if (c)
    vexl_failed_from_constraint (vexl, c);
  if (type > 0)
    {
      if (vexl->options.verbosity >= 2)
        std::fputs ("SDCL: formula is empty.\n", stderr);
      generate_and_add_reason (vexl, 1);
      return VEXL_RESULT_SAT;
    }
  if (vexl->options.verbosity >= 2)
    std::fprintf (stderr, "CDCL: empty original clause (%u).\n", c->id);
  generate_and_add_reason (vexl, -1);
  return VEXL_RESULT_UNSAT;
}

// Places clause and literal watchers; a result when a constraint is empty or satisfied.
VexlResult
setup_watchers (Vexl *vexl, bool *decided)
{
  *decided = false;
  init_clause_watchers (vexl);
  VexlConstraintList *lists[] = { &vexl->formula.clauses, &vexl->formula.lclauses, &vexl->formula.lcubes };
  for (VexlConstraintList *list : lists)
    for (VexlConstraint *c = list->first, *next; c; c = next)
      {
        // A learnt constraint found unit moves to the front of its list: the walk goes on
        // with its old successor, not over the front part again.
        next = c->next;
        // Set aside for this solve, so it gets no literal watchers here.
        if (c->disabled)
          continue;
        int res = init_literal_watchers_for_constraint (vexl, c);
        if (res)
          {
            *decided = true;
            return setup_result (vexl, c, res == VEXL_RESULT_SAT ? 1 : -1);
          }
      }
  return VEXL_RESULT_UNKNOWN;
}

VexlResult
solve (Vexl *vexl)
{
  VexlVar *vars = vexl->formula.vars;
  for (;;)
    {
      vexl_progress_tick (vexl);
      int res = 0;
      // Propagating one entry can push more, so the trail's count and start are read anew in each
      // round. The pointer also moves past an entry that yields a result; backtrack_to_level sets
      // it again.
      while (vexl->bcp_ptr < vexl_stack_count (vexl->trail))
        {
          VarID id = vexl->trail.start[vexl->bcp_ptr];
          vexl->stats.propagations++;
          vexl->stats.prop_dlevels += (uint64_t) vars[id].decision_level;
          res = propagate_variable_assigned (vexl, id);
          vexl->bcp_ptr++;
          if (res)
            break;
        }
      VexlResult result = VEXL_RESULT_UNKNOWN;
      if (res == VEXL_RESULT_UNSAT)
        result = handle_result (vexl, -1);
      else if (res == VEXL_RESULT_SAT)
        result = handle_result (vexl, 1);
      else if (vexl_stack_count (vexl->trail) == vexl->formula.used_vars)
        {
          // A total assignment. Also taken when nothing was left to propagate (a solve after
          // vexl_reset with every variable assigned at level 0): there is nothing to decide.
          vexl->result_constraint = nullptr;
          result = handle_result (vexl, 1);
        }
      else if (!decide (vexl))
        return VEXL_RESULT_UNKNOWN;
      // UNKNOWN from handle_result means that the search goes on after a backtrack or restart. A
      // stop by limit or client leaves directly through the failed decide instead.
      if (result != VEXL_RESULT_UNKNOWN)
        return result;
    }
}

} // namespace

VexlResult
vexl_search_sat (Vexl *vexl)
{
  const VexlOptions *opt = &vexl->options;
  // (Not for a second solve that gives a certificate: it is no solve of the client's.)
  if (opt->dep_man_simple && !(vexl->cert && vexl->cert->second_solve))
    std::fputs ("NOTE: using the original quantifier prefix of the formula for dependency "
                "analysis. Try '--dep-man=qdag' instead.\n",
                stderr);
  vexl_preprocess (vexl);
  init_learnt_constraint_limits (vexl);
  VexlDepMan *dm = vexl->dm;
  if (!dm->is_init (dm))
    {
      if (opt->verbosity >= 2)
        std::fputs ("Initializing dependencies.\n", stderr);
      vexl->stats.deps_init++;
      dm->init (dm);
      vexl_deps_note_init (vexl);
      vexl->dep_epoch = 1;
    }
  clear_search_structures (vexl);

  VexlResult result = vexl_place_assumptions (vexl);
  if (result != VEXL_RESULT_UNKNOWN)
    ;
  else if (vexl->formula.clauses.cnt == 0)
    result = setup_result (vexl, nullptr, 1);
  else
    {
      bool decided;
      result = setup_watchers (vexl, &decided);
      if (!decided)
        result = solve (vexl);
    }
  return result;
}
