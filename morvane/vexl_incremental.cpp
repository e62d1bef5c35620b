// Repeated solves on one handle: what a solve must undo when the formula changed since the
// last one.
//
// Level-0 values, learnt clauses and learnt cubes of a solve hold for the formula of that
// solve. Clauses added afterwards may contradict a level-0 value (a pure literal, or a value
// that rests on a cube), so the next solve starts from an empty trail and finds its level-0
// part again; learnt units come back through the learnt clauses. A learnt clause stays valid
// when clauses are added as long as its derivation used only the prefix order (the prefix
// dependency manager); a learnt cube rests on every clause of its time and goes.
#include "vexl_dep_man_qdag.h"
#include "vexl_incremental.h"
#include "vexl_search.h"

namespace
{

// Learnt constraints are in the occurrence stacks only with pure literals over all
// constraints.
bool
learnt_in_occurrences (const Vexl *vexl)
{
  return !vexl->options.no_pure_literals && vexl->options.no_spure_literals;
}

// Takes the entries of del_mark-ed constraints out of one occurrence stack.
void
drop_marked_entries (VexlStack<VexlNotifyEntry> &occs)
{
  VexlNotifyEntry *p = occs.start;
  while (p < occs.top)
    if (vexl_ref_constraint (p->constraint)->del_mark)
      *p = *--occs.top;
    else
      p++;
}

// Releases every del_mark-ed constraint of a list (the watchers are already gone).
void
free_marked (Vexl *vexl, VexlConstraintList *list)
{
  VexlConstraint *c = list->first;
  while (c)
    {
      VexlConstraint *next = c->next;
      if (c->del_mark)
        {
          vexl_list_unlink (list, c);
          list->cnt--;
          vexl_free (vexl->mem, c, vexl_constraint_bytes (c->size_lits));
        }
      c = next;
    }
}

// Removes the occurrence entries of every del_mark-ed constraint of the list, visiting each
// variable of those constraints once (mark_pos is the visit mark).
void
drop_marked_occurrences (Vexl *vexl, VexlConstraintList *list)
{
  VexlVar *vars = vexl->formula.vars;
  for (int pass = 0; pass < 2; pass++)
    for (VexlConstraint *c = list->first; c; c = c->next)
      {
        if (!c->del_mark)
          continue;
        for (uint32_t i = 0; i < c->num_lits; i++)
          {
            VexlVar *var = vars + vexl_lit2varid (c->lits[i]);
            if (pass == 1)
              {
                var->mark_pos = 0;
                continue;
              }
            if (var->mark_pos)
              continue;
            var->mark_pos = 1;
            drop_marked_entries (var->neg_occ_clauses);
            drop_marked_entries (var->pos_occ_clauses);
            drop_marked_entries (var->neg_occ_cubes);
            drop_marked_entries (var->pos_occ_cubes);
          }
      }
}

} // namespace

// Undoes the whole trail, level 0 included, and resets the dependency manager; the watchers
// are placed afresh by the next solve.
void
vexl_release_search_state (Vexl *vexl)
{
  VexlDepMan *dm = vexl->dm;
  if (dm->is_init (dm))
    dm->reset (dm);
  vexl->var_pqueue.cnt = 0;
  VexlStack<VarID> &trail = vexl->trail;
  while (trail.top > trail.start)
    {
      backtrack_undo_assignment (vexl, trail.top[-1], false);
      trail.top--;
    }
  vexl_stack_reset (vexl->dec_vars);
  vexl->cur_decision_level = 0;
  vexl->bcp_ptr = 0;
  vexl->dm_notified_ptr = 0;
  vexl->result_constraint = nullptr;
  clear_pending (vexl);
}

// Deletes the learnt constraints whose del_mark is set (no search state may refer to them:
// call after vexl_release_search_state).
void
vexl_delete_marked_learnt (Vexl *vexl)
{
  VexlFormula *f = &vexl->formula;
  // The literal watchers of every constraint are dropped; the next solve places them again.
  for (uint32_t i = 1; i < f->size_vars; i++)
    if (f->vars[i].id)
      {
        vexl_stack_reset (f->vars[i].litw_notify_on_true);
        vexl_stack_reset (f->vars[i].litw_notify_on_false);
      }
  VexlConstraintList *lists[] = { &f->clauses, &f->lclauses, &f->lcubes };
  for (VexlConstraintList *list : lists)
    for (VexlConstraint *c = list->first; c; c = c->next)
      c->lwatcher_pos = c->rwatcher_pos = -1;
  if (learnt_in_occurrences (vexl))
    {
      drop_marked_occurrences (vexl, &f->lclauses);
      drop_marked_occurrences (vexl, &f->lcubes);
    }
  free_marked (vexl, &f->lclauses);
  free_marked (vexl, &f->lcubes);
}

void
vexl_incremental_begin_solve (Vexl *vexl)
{
  VexlIncremental *inc = &vexl->inc;
  VexlFormula *f = &vexl->formula;
  bool added = inc->solved && f->clauses.last && f->clauses.last->id > inc->last_solve_id;
  if (!added)
    return;
  vexl_release_search_state (vexl);
  bool keep_clauses = vexl->dm->type == VEXL_DEPMAN_TYPE_SIMPLE;
  bool any = false;
  for (VexlConstraint *c = f->lcubes.first; c; c = c->next)
    {
      c->del_mark = 1;
      any = true;
    }
  if (!keep_clauses)
    for (VexlConstraint *c = f->lclauses.first; c; c = c->next)
      {
        c->del_mark = 1;
        any = true;
      }
  if (any)
    vexl_delete_marked_learnt (vexl);
}

void
vexl_incremental_end_solve (Vexl *vexl)
{
  vexl->inc.solved = true;
  vexl->inc.last_solve_id = vexl->constraint_id_counter;
}
