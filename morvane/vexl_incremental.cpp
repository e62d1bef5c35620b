// Incremental use of one handle: frames of clauses (vexl_push, vexl_pop), assumptions on the
// outermost block (vexl_assume, vexl_failed), and what a solve must undo when the formula
// changed since the last one.
//
// Frames. Every original clause records the number of frames open when it was added (0 =
// permanent); the clauses of one frame are a suffix of the clause list, so a pop takes them
// from its end. Every learnt clause and cube records the innermost frame of the original
// clauses its derivation rests on (the maximum over its starting constraint, the antecedents
// it was resolved with, and for a cube built from a cover set the clauses that gave it a
// literal); QPUP learning records the innermost open frame. A pop deletes the learnt
// constraints of that frame or deeper, so what stays was derived from clauses that are still
// there. Learnt clauses stay valid when clauses are added only while reduction follows the
// prefix order; under the dependency scheme, new clauses may add dependencies that an earlier
// reduction ignored, so then the learnt clauses go as well. A learnt cube holds for the clauses
// of its time: it goes when clauses are added after it; a pop only weakens the matrix, and
// the cube stays unless it rests on the popped frame (its literals would name variables of
// those clauses).
//
// Assumptions. They are the first decisions of a solve, one level each, made before the
// watchers are placed, and they stay for the whole solve: a learnt constraint that would undo
// one asserts just above their levels instead, or, when all its literals lie in their levels,
// decides the formula with the assumptions (a clause: false, a cube: true). As decisions they
// are never resolved on, so learnt constraints stay valid for the formula without them, and
// since they are assigned before anything is propagated, no reduction ever removes an assumed
// literal that is unassigned. Universal reduction when a clause was added may have removed a
// literal that an assumption makes true: such a clause is satisfied in the formula with the
// assumed values and is set aside for that solve (the cubes learnt meanwhile go after it).
// vexl_failed names the assumptions found by walking the reasons of the deciding constraint
// back along the trail; a value without a reason (a pure literal, a value found while the
// watchers were placed, a flipped decision) counts every assumption at or below its level,
// and an assumption that set a clause aside counts whenever the answer is true. An assumed
// variable is never assigned as a pure literal.
//
// Between solves. Level-0 values, watchers and the dependency manager's state hold for the
// formula of the last solve. Once frames or assumptions are used, and whenever clauses were
// added after a solve, the next solve starts from an empty trail and a reset manager and finds
// its level-0 part again (learnt units come back through their learnt clauses). Once frames or
// assumptions are used, the prefix clean-up also keeps declared variables that occur in no
// clause, so that a variable of a popped clause stays in its block for later clauses.
#include "vexl_dep_man_qdag.h"
#include "vexl_error.h"
#include "vexl_external.h"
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

// Shrinks a stack to the smallest power of two that holds its entries (nothing when empty),
// the size that pushes alone would have given it.
template <typename T>
void
shrink_stack (VexlMemMan *mm, VexlStack<T> &s)
{
  size_t count = vexl_stack_count (s), size = vexl_stack_size (s);
  if (count == 0)
    {
      vexl_stack_delete (mm, s);
      return;
    }
  size_t want = 1;
  while (want < count)
    want *= 2;
  if (want == size)
    return;
  T *start = (T *) vexl_realloc (mm, s.start, size * sizeof (T), want * sizeof (T));
  s.start = start;
  s.top = start + count;
  s.end = start + want;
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
            VexlStack<VexlNotifyEntry> *occs[] = { &var->neg_occ_clauses, &var->pos_occ_clauses,
                                                   &var->neg_occ_cubes, &var->pos_occ_cubes };
            for (VexlStack<VexlNotifyEntry> *o : occs)
              {
                drop_marked_entries (*o);
                shrink_stack (vexl->mem, *o);
              }
          }
      }
}

} // namespace

// Undoes the whole trail, level 0 included, and resets the dependency manager; the watchers
// are placed afresh by the next solve.
void
vexl_release_search_state (Vexl *vexl)
{
  // A witness still to compute is computed from the state first: it and the values outlive the
  // change.
  vexl_witness_keep_values (vexl);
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
  // Cubes learnt while clauses were set aside hold only for that solve.
  VexlIncremental *inc = &vexl->inc;
  if (inc->drop_cubes_after)
    {
      bool any = false;
      for (VexlConstraint *c = vexl->formula.lcubes.first; c; c = c->next)
        if (c->id > inc->drop_cubes_after)
          {
            c->del_mark = 1;
            any = true;
          }
      inc->drop_cubes_after = 0;
      if (any)
        vexl_delete_marked_learnt (vexl);
    }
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

namespace
{

void
mark_all (VexlConstraintList *list)
{
  for (VexlConstraint *c = list->first; c; c = c->next)
    c->del_mark = 1;
}

} // namespace

// Before the dependency manager is replaced on a handle that used it: the formula as given
// comes back, the search state goes, and so do the learnt constraints, which rest on the
// dependencies of the old manager. The next solve initialises the new manager.
void
vexl_release_for_new_dep_man (Vexl *vexl)
{
  if (!vexl->inc.solved && !vexl->dm->is_init (vexl->dm))
    return;
  vexl_preprocess_restore (vexl);
  vexl_release_search_state (vexl);
  mark_all (&vexl->formula.lclauses);
  mark_all (&vexl->formula.lcubes);
  if (vexl->formula.lclauses.cnt || vexl->formula.lcubes.cnt)
    vexl_delete_marked_learnt (vexl);
}

namespace
{

// Gives back the search's working memory (trail, heap, watcher lists, learning scratch) after
// vexl_release_search_state, and shrinks the occurrence stacks, so that the count of the
// memory manager depends only on the formula and the learnt lists.
void
free_search_memory (Vexl *vexl)
{
  VexlMemMan *mm = vexl->mem;
  VexlFormula *f = &vexl->formula;
  for (uint32_t i = 1; i < f->size_vars; i++)
    {
      VexlVar *var = f->vars + i;
      if (!var->id)
        continue;
      vexl_stack_delete (mm, var->litw_notify_on_true);
      vexl_stack_delete (mm, var->litw_notify_on_false);
      vexl_stack_delete (mm, var->clausew_notify_on_true);
      vexl_stack_delete (mm, var->clausew_notify_on_false);
      vexl_stack_delete (mm, var->pos_clausew_links);
      vexl_stack_delete (mm, var->neg_clausew_links);
      vexl_stack_delete (mm, var->class_lits);
      var->neg_watcher_in_cubes = var->pos_watcher_in_cubes = 0;
      shrink_stack (mm, var->neg_occ_clauses);
      shrink_stack (mm, var->pos_occ_clauses);
      shrink_stack (mm, var->neg_occ_cubes);
      shrink_stack (mm, var->pos_occ_cubes);
    }
  VexlConstraintList *lists[] = { &f->clauses, &f->lclauses, &f->lcubes };
  for (VexlConstraintList *list : lists)
    for (VexlConstraint *c = list->first; c; c = c->next)
      {
        c->lwatcher_pos = c->rwatcher_pos = -1;
        c->clausew_count = 0;
      }
  for (VexlScope *s = f->scopes.first; s; s = s->next)
    {
      vexl_stack_delete (mm, s->cover_lits);
      vexl_stack_delete (mm, s->deps.stack);
    }
  vexl_free (mm, vexl->var_pqueue.elems, vexl->var_pqueue.size * sizeof (VarID));
  vexl->var_pqueue.elems = nullptr;
  vexl->var_pqueue.size = vexl->var_pqueue.cnt = 0;
  vexl_stack_delete (mm, vexl->trail);
  vexl_stack_delete (mm, vexl->dec_vars);
  vexl_stack_delete (mm, vexl->spare_stack);
  vexl_stack_delete (mm, vexl->other_type_lits);
  vexl_stack_delete (mm, vexl->univ_reps);
  vexl_stack_delete (mm, vexl->exist_reps);
  vexl_stack_delete (mm, vexl->cover_scratch);
  vexl_stack_delete (mm, vexl->cover_trace_lits);
  vexl_stack_delete (mm, vexl->qpup_nodes);
  vexl_stack_delete (mm, vexl->qpup_others);
  vexl_stack_delete (mm, vexl->qpup_expanded);
  vexl_stack_delete (mm, vexl->qpup_kept_lits);
  vexl_stack_delete (mm, vexl->qpup_prediction);
  vexl_stack_delete (mm, vexl->qpup_res_lits);
  vexl_stack_delete (mm, vexl->qpup_res_spare);
  if (vexl_stack_empty (vexl->add_stack))
    vexl_stack_delete (mm, vexl->add_stack);

  // The last solve's assumptions end here (vexl_failed no longer answers for them).
  VexlIncremental *inc = &vexl->inc;
  for (LitID *p = inc->assumptions.start; p < inc->assumptions.top; p++)
    {
      VexlVar *var = f->vars + vexl_lit2varid (*p);
      var->assumed = 0;
      var->failed_assumption = 0;
    }
  vexl_stack_delete (mm, inc->assumptions), inc->num_set_aside = 0;
  shrink_stack (mm, inc->new_assumptions);
  shrink_stack (mm, inc->frames);
}

// Checks shared by vexl_push, vexl_pop and vexl_assume.
void
check_incremental_call (Vexl *vexl, const char *name)
{
  VEXL_ABORT_LIB_IF (!vexl, name, "'vexl' is null!");
  VEXL_ABORT_LIB_IF (vexl->options.trace, name,
                     "frames and assumptions cannot be combined with a proof trace!");
  // The changes act on the formula as given.
  vexl_preprocess_restore (vexl);
}

void
check_no_open_clause (Vexl *vexl, const char *name)
{
  VEXL_ABORT_LIB_IF (vexl->scope_opened || !vexl_stack_empty (vexl->add_stack), name,
                     "a scope or clause is still open!");
}

// Whether a variable of the working prefix occurs in a clause (an assumption on a variable
// that does not has no effect on the answer of that solve and is never found failed).
bool
occurs_in_clauses (const VexlVar *var)
{
  return var->id
         && (!vexl_stack_empty (var->neg_occ_clauses)
             || !vexl_stack_empty (var->pos_occ_clauses));
}

// Marks the assumptions that the values of the marked variables rest on (failed_assumption),
// walking the trail from its top through the reasons; mark_pos is the walk's mark.
void
walk_reasons (Vexl *vexl)
{
  VexlVar *vars = vexl->formula.vars;
  VexlStack<LitID> &assumptions = vexl->inc.assumptions;
  for (uint32_t pos = (uint32_t) vexl_stack_count (vexl->trail); pos-- > 0;)
    {
      VexlVar *v = vars + vexl->trail.start[pos];
      if (!v->mark_pos)
        continue;
      v->mark_pos = 0;
      if (v->assumed && v->mode == VEXL_VARMODE_LBRANCH)
        {
          v->failed_assumption = 1;
          continue;
        }
      if (v->antecedent)
        {
          VexlConstraint *c = v->antecedent;
          for (uint32_t i = 0; i < c->num_lits; i++)
            {
              VexlVar *w = vars + vexl_lit2varid (c->lits[i]);
              if (w != v && w->trail_pos >= 0 && (uint32_t) w->trail_pos < pos)
                w->mark_pos = 1;
            }
        }
      else if (v->decision_level >= 1)
        // A pure literal or a value set up with the watchers: every assumption up to its
        // level may have caused it.
        for (LitID *p = assumptions.start; p < assumptions.top; p++)
          {
            VexlVar *a = vars + vexl_lit2varid (*p);
            if (a->mode == VEXL_VARMODE_LBRANCH && a->decision_level <= v->decision_level)
              a->failed_assumption = 1;
          }
    }
}

} // namespace

VexlResult
vexl_place_assumptions (Vexl *vexl)
{
  VexlIncremental *inc = &vexl->inc;
  inc->assumption_levels = 0;
  VexlVar *vars = vexl->formula.vars;
  for (LitID *p = inc->assumptions.start; p < inc->assumptions.top; p++)
    {
      VexlVar *var = vars + vexl_lit2varid (*p);
      if (!var->assignment)
        {
          vexl->stats.decisions++;
          push_assigned_variable (vexl, var->id, vexl_lit_sign (*p), VEXL_VARMODE_LBRANCH);
          continue;
        }
      if (vexl_lit_is_true (var, *p))
        continue;
      // The same variable assumed with both values.
      var->failed_assumption = 1;
      return inc->assumed_type == VEXL_QTYPE_EXISTS ? VEXL_RESULT_UNSAT : VEXL_RESULT_SAT;
    }
  inc->assumption_levels = vexl->cur_decision_level;
  return VEXL_RESULT_UNKNOWN;
}

void
vexl_failed_from_constraint (Vexl *vexl, VexlConstraint *c)
{
  if (!vexl->inc.assumption_levels)
    return;
  VexlVar *vars = vexl->formula.vars;
  for (uint32_t i = 0; i < c->num_lits; i++)
    {
      VexlVar *w = vars + vexl_lit2varid (c->lits[i]);
      if (w->trail_pos >= 0)
        w->mark_pos = 1;
    }
  walk_reasons (vexl);
}

void
vexl_failed_all (Vexl *vexl)
{
  VexlStack<LitID> &assumptions = vexl->inc.assumptions;
  for (LitID *p = assumptions.start; p < assumptions.top; p++)
    vexl->formula.vars[vexl_lit2varid (*p)].failed_assumption = 1;
}

void
vexl_incremental_begin_solve (Vexl *vexl)
{
  VexlIncremental *inc = &vexl->inc;
  VexlFormula *f = &vexl->formula;
  VEXL_ABORT_LIB_IF (inc->active && vexl->options.trace, "vexl_sat",
                     "frames and assumptions cannot be combined with a proof trace!");
  bool added = inc->solved && f->clauses.last && f->clauses.last->id > inc->last_solve_id;
  if (inc->solved && (inc->active || added))
    vexl_release_search_state (vexl);
  if (added)
    {
      mark_all (&f->lcubes);
      if (vexl->dm->type != VEXL_DEPMAN_TYPE_SIMPLE)
        mark_all (&f->lclauses);
      if (f->lcubes.cnt || f->lclauses.cnt)
        vexl_delete_marked_learnt (vexl);
    }

  // The assumptions of the last solve end; those given since hold for this one.
  VexlVar *vars = f->vars;
  if (inc->disabled_clauses)
    {
      for (VexlConstraint *c = f->clauses.first; c; c = c->next)
        c->disabled = 0;
      inc->disabled_clauses = 0;
    }
  for (LitID *p = inc->assumptions.start; p < inc->assumptions.top; p++)
    {
      VexlVar *var = vars + vexl_lit2varid (*p);
      var->assumed = 0;
      var->failed_assumption = 0;
    }
  VexlStack<LitID> tmp = inc->assumptions;
  inc->assumptions = inc->new_assumptions;
  inc->new_assumptions = tmp;
  vexl_stack_reset (inc->new_assumptions), inc->num_set_aside = 0;
  inc->assumption_levels = 0;
  if (vexl_stack_empty (inc->assumptions))
    return;
  inc->assumed_type = vexl_get_outermost_qtype (vexl);
  for (LitID *p = inc->assumptions.start; p < inc->assumptions.top; p++)
    {
      VarID id = vexl_lit2varid (*p);
      VEXL_ABORT_LIB_IF (vexl_decl_block_of (vexl, id) != 0, "vexl_sat",
                         "assumption on a variable outside the outermost block!");
      vars[id].assumed = occurs_in_clauses (vars + id);
    }
  vexl_set_aside_unused_assumptions (vexl);
  if (inc->assumed_type == VEXL_QTYPE_EXISTS || vexl_stack_empty (inc->assumptions))
    return;
  // An original clause whose universal reduction removed a literal that an assumption makes
  // true is satisfied in the formula with the assumed values: it is set aside for this solve,
  // and the cubes learnt meanwhile (which need not cover it) are dropped before the next.
  for (VexlConstraint *c = f->clauses.first; c; c = c->next)
    for (uint32_t i = c->num_lits; i < c->size_lits && !c->disabled; i++)
      {
        VexlVar *var = vars + vexl_lit2varid (c->lits[i]);
        if (!var->assumed)
          continue;
        for (LitID *p = inc->assumptions.start; p < inc->assumptions.top; p++)
          if (*p == c->lits[i])
            {
              c->disabled = 1;
              inc->disabled_clauses++;
              // A true answer may rest on that: the assumption counts as needed.
              var->failed_assumption = 1;
            }
      }
  if (inc->disabled_clauses)
    inc->drop_cubes_after = vexl->constraint_id_counter;
}

void
vexl_incremental_end_solve (Vexl *vexl)
{
  vexl->inc.solved = true;
  vexl->inc.last_solve_id = vexl->constraint_id_counter;
}

bool
vexl_incremental_keeps_unused_vars (const Vexl *vexl)
{
  return vexl->inc.active;
}

void
vexl_incremental_check_qdo (Vexl *vexl)
{
  VEXL_ABORT_LIB_IF (!vexl_stack_empty (vexl->inc.frames)
                         || !vexl_stack_empty (vexl->inc.assumptions),
                     "vexl_print_qdimacs_output",
                     "QDIMACS output cannot be combined with open frames or assumptions!");
}

void
vexl_incremental_release (Vexl *vexl)
{
  vexl_stack_delete (vexl->mem, vexl->inc.frames);
  vexl_stack_delete (vexl->mem, vexl->inc.assumptions);
  vexl_stack_delete (vexl->mem, vexl->inc.new_assumptions);
}

/* ------------------------------------------------------------------------------------------
 * Public interface.
 * ---------------------------------------------------------------------------------------- */

uint32_t
vexl_push (Vexl *vexl)
{
  // The witness ends here, before the restoring of a preprocessed formula would compute it.
  VEXL_ABORT_LIB_IF (!vexl, "vexl_push", "'vexl' is null!");
  vexl_witness_clear (vexl);
  check_incremental_call (vexl, "vexl_push");
  check_no_open_clause (vexl, "vexl_push");
  VexlIncremental *inc = &vexl->inc;
  inc->active = true;
  vexl_release_search_state (vexl);
  free_search_memory (vexl);
  vexl_stack_push (vexl->mem, inc->frames, vexl->formula.clauses.cnt);
  return (uint32_t) vexl_stack_count (inc->frames);
}

uint32_t
vexl_pop (Vexl *vexl)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_pop", "'vexl' is null!");
  vexl_witness_clear (vexl);
  check_incremental_call (vexl, "vexl_pop");
  check_no_open_clause (vexl, "vexl_pop");
  VexlIncremental *inc = &vexl->inc;
  VEXL_ABORT_LIB_IF (vexl_stack_empty (inc->frames), "vexl_pop", "no frame to pop!");
  uint32_t depth = (uint32_t) vexl_stack_count (inc->frames);
  uint32_t keep = vexl_stack_pop (inc->frames);
  vexl_release_search_state (vexl);

  VexlFormula *f = &vexl->formula;
  // The frame's clauses, and the learnt constraints that rest on them.
  uint32_t n = f->clauses.cnt;
  for (VexlConstraint *c = f->clauses.last; c && n > keep; c = c->prev, n--)
    c->del_mark = 1;
  VexlConstraintList *learnt[] = { &f->lclauses, &f->lcubes };
  for (VexlConstraintList *list : learnt)
    for (VexlConstraint *c = list->first; c; c = c->next)
      if (c->frame >= depth)
        c->del_mark = 1;
  vexl_delete_marked_learnt (vexl);
  drop_marked_occurrences (vexl, &f->clauses);
  while (f->clauses.cnt > keep)
    {
      VexlConstraint *c = f->clauses.last;
      vexl_list_unlink (&f->clauses, c);
      f->clauses.cnt--;
      vexl_free (vexl->mem, c, vexl_constraint_bytes (c->size_lits));
    }
  free_search_memory (vexl);
  // The next solve sees no clause newer than its last one, but must still start afresh.
  return (uint32_t) vexl_stack_count (inc->frames);
}

void
vexl_assume (Vexl *vexl, LitID lit)
{
  check_incremental_call (vexl, "vexl_assume");
  VexlFormula *f = &vexl->formula;
  VarID id = vexl_lit2varid (lit);
  VEXL_ABORT_LIB_IF (lit == 0, "vexl_assume", "'lit' must not be zero!");
  VEXL_ABORT_LIB_IF (!vexl_decl_scope_of (vexl, id) || id >= f->size_vars, "vexl_assume",
                     "assumption on an undeclared variable!");
  vexl_witness_keep (vexl);
  vexl->inc.active = true; // a variable the clean-up dropped may still occur reduced: it comes back
  vexl_restore_if_released (vexl, lit);
  vexl_stack_push (vexl->mem, vexl->inc.new_assumptions, lit);
}

int
vexl_failed (Vexl *vexl, LitID lit)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_failed", "'vexl' is null!");
  VexlIncremental *inc = &vexl->inc;
  bool found = false;
  for (LitID *p = inc->assumptions.start; p < inc->assumptions.top + inc->num_set_aside && !found; p++)
    found = *p == lit;
  VEXL_ABORT_LIB_IF (!found, "vexl_failed", "'lit' is no assumption of the last solve!");
  VexlResult refuted = inc->assumed_type == VEXL_QTYPE_EXISTS ? VEXL_RESULT_UNSAT : VEXL_RESULT_SAT;
  if (vexl->result != refuted)
    return 0;
  return vexl->formula.vars[vexl_lit2varid (lit)].assumed && vexl->formula.vars[vexl_lit2varid (lit)].failed_assumption;
}

// Assumptions on variables of no clause (assumed unset by vexl_incremental_begin_solve) move
// behind the others, out of the stack's counted part: the solve does not see them, and
// vexl_failed still knows them as assumptions of that solve.
void
vexl_set_aside_unused_assumptions (Vexl *vexl)
{
  VexlIncremental *inc = &vexl->inc;
  VexlVar *vars = vexl->formula.vars;
  LitID *start = inc->assumptions.start, *top = inc->assumptions.top;
  // A universal variable may occur only among the literals that universal reduction removed.
  bool any_unused = false;
  for (LitID *p = start; p < top; p++)
    any_unused |= !vars[vexl_lit2varid (*p)].assumed;
  if (!any_unused)
    {
      inc->num_set_aside = 0;
      return;
    }
  if (inc->assumed_type == VEXL_QTYPE_FORALL)
    {
      for (LitID *p = start; p < top; p++)
        vars[vexl_lit2varid (*p)].mark_pos = 1;
      for (VexlConstraint *c = vexl->formula.clauses.first; c; c = c->next)
        for (uint32_t i = c->num_lits; i < c->size_lits; i++)
          {
            VexlVar *var = vars + vexl_lit2varid (c->lits[i]);
            if (var->mark_pos && var->id)
              var->assumed = 1;
          }
      for (LitID *p = start; p < top; p++)
        vars[vexl_lit2varid (*p)].mark_pos = 0;
    }
  LitID *keep = start;
  // A stable partition: the used ones keep their order (the order of the decisions).
  size_t n = (size_t) (top - start);
  LitID *unused = (LitID *) vexl_malloc (vexl->mem, n * sizeof (LitID) + 1);
  size_t num_unused = 0;
  for (LitID *p = start; p < top; p++)
    if (vars[vexl_lit2varid (*p)].assumed)
      *keep++ = *p;
    else
      unused[num_unused++] = *p;
  for (size_t i = 0; i < num_unused; i++)
    keep[i] = unused[i];
  vexl_free (vexl->mem, unused, n * sizeof (LitID) + 1);
  inc->assumptions.top = keep;
  inc->num_set_aside = (uint32_t) num_unused;
}

namespace
{

ConstraintID
newest_clause (const Vexl *vexl)
{
  const VexlConstraint *last = vexl->formula.clauses.last;
  return last ? last->id : 0;
}

} // namespace

bool
vexl_deps_current (Vexl *vexl)
{
  VexlDepMan *dm = vexl->dm;
  if (!dm->is_init (dm))
    return false;
  if (newest_clause (vexl) == vexl->inc.deps_newest
      && vexl->formula.used_vars == vexl->inc.deps_vars)
    return true;
  vexl_release_search_state (vexl);
  return false;
}

void
vexl_deps_note_init (Vexl *vexl)
{
  vexl->inc.deps_newest = newest_clause (vexl);
  vexl->inc.deps_vars = vexl->formula.used_vars;
}

void
vexl_restore_if_released (Vexl *vexl, LitID lit)
{
  if (vexl_decl_any_released (vexl, &lit, 1))
    vexl_restore_declared_prefix (vexl);
}
