// vexl library core, the working formula beneath the layer of the formula as given
// (vexl_external.cpp): the handle, scopes and variables, the clauses that vexl_add ends
// (tautologies, duplicates, sorting, universal reduction), clean-up of the prefix, the working
// prefix built again from the declared one, reset of the search, and the release of every
// block the handle owns.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexl_cert.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_error.h"
#include "vexl_incremental.h"
#include "vexl_search.h"
#include "vexl_types.h"

/* ------------------------------------------------------------------------------------------
 * Scopes.
 * ---------------------------------------------------------------------------------------- */

static VexlScope *
create_scope (Vexl *vexl, VexlQuantifierType type, Nesting nesting)
{
  VexlScope *scope = (VexlScope *) vexl_malloc (vexl->mem, sizeof (VexlScope));
  scope->type = type;
  scope->nesting = nesting;
  return scope;
}

static void
append_scope (VexlFormula *formula, VexlScope *scope)
{
  VexlScopeList *list = &formula->scopes;
  scope->prev = list->last;
  scope->next = nullptr;
  if (list->last)
    list->last->next = scope;
  else
    list->first = scope;
  list->last = scope;
  list->cnt++;
}

static void
unlink_scope (VexlFormula *formula, VexlScope *scope)
{
  VexlScopeList *list = &formula->scopes;
  if (scope->prev)
    scope->prev->next = scope->next;
  else
    list->first = scope->next;
  if (scope->next)
    scope->next->prev = scope->prev;
  else
    list->last = scope->prev;
  scope->prev = scope->next = nullptr;
  list->cnt--;
}

static void
delete_scope (Vexl *vexl, VexlScope *scope)
{
  vexl_stack_delete (vexl->mem, scope->vars);
  vexl_stack_delete (vexl->mem, scope->deps.stack);
  vexl_stack_delete (vexl->mem, scope->cover_lits);
  vexl_free (vexl->mem, scope, sizeof (VexlScope));
}

// Gives the scopes the nesting values 0, 1, 2, ... in list order.
static void
renumber_scopes (VexlFormula *formula)
{
  Nesting nesting = 0;
  for (VexlScope *s = formula->scopes.first; s; s = s->next)
    s->nesting = nesting++;
}

/* ------------------------------------------------------------------------------------------
 * Variables.
 * ---------------------------------------------------------------------------------------- */

static void
grow_vars (Vexl *vexl, uint64_t new_size)
{
  VexlFormula *formula = &vexl->formula;
  if (new_size <= formula->size_vars)
    return;
  if (new_size > UINT32_MAX)
    VEXL_ABORT_MEM ("vexl_realloc", "could not allocate memory!");
  formula->vars = (VexlVar *) vexl_realloc (vexl->mem, formula->vars,
                                            formula->size_vars * sizeof (VexlVar),
                                            new_size * sizeof (VexlVar));
  formula->size_vars = (uint32_t) new_size;
}

// Grows the table once to the largest id among the values (still exact: largest id plus one),
// instead of once per new id, which costs a copy of the whole table each time. Negative values
// count only as literals; in a scope they are an error that must not allocate first.
static void
grow_vars_for (Vexl *vexl, const VexlStack<LitID> &values, bool negative_are_literals)
{
  VarID max_id = 0;
  for (const LitID *p = values.start; p < values.top; p++)
    if ((*p > 0 || negative_are_literals) && vexl_lit2varid (*p) > max_id)
      max_id = vexl_lit2varid (*p);
  grow_vars (vexl, (uint64_t) max_id + 1);
}

static void
declare_var (Vexl *vexl, VarID id, VexlScope *scope)
{
  VexlFormula *formula = &vexl->formula;
  formula->used_vars++;
  VexlVar *var = formula->vars + id;
  std::memset ((void *) var, 0, sizeof (VexlVar));
  var->id = id;
  var->scope = scope;
  var->priority_pos = -1;
  var->priority = 1.0;
  var->decision_level = -1;
  var->trail_pos = -1;
  vexl_stack_push (vexl->mem, scope->vars, id);
  vexl->dm->notify_init_variable (vexl->dm, id);
  if (id > formula->max_declared_var_id)
    formula->max_declared_var_id = id;
}

// Frees the variable's stacks and tells the dependency manager; the slot itself is kept.
static void
release_var (Vexl *vexl, VexlVar *var)
{
  VexlMemMan *mm = vexl->mem;
  vexl_stack_delete (mm, var->neg_occ_clauses);
  vexl_stack_delete (mm, var->pos_occ_clauses);
  vexl_stack_delete (mm, var->neg_occ_cubes);
  vexl_stack_delete (mm, var->pos_occ_cubes);
  vexl_stack_delete (mm, var->clausew_notify_on_true);
  vexl_stack_delete (mm, var->clausew_notify_on_false);
  vexl_stack_delete (mm, var->pos_clausew_links);
  vexl_stack_delete (mm, var->neg_clausew_links);
  vexl_stack_delete (mm, var->litw_notify_on_true);
  vexl_stack_delete (mm, var->litw_notify_on_false);
  vexl_stack_delete (mm, var->class_lits);
  vexl->dm->notify_reset_variable (vexl->dm, var->id);
}

/* ------------------------------------------------------------------------------------------
 * Constraints.
 * ---------------------------------------------------------------------------------------- */

static void
append_constraint (VexlConstraintList *list, VexlConstraint *c)
{
  c->prev = list->last;
  c->next = nullptr;
  if (list->last)
    list->last->next = c;
  else
    list->first = c;
  list->last = c;
  list->cnt++;
}

static void
delete_constraint (Vexl *vexl, VexlConstraint *c)
{
  vexl_free (vexl->mem, c, vexl_constraint_bytes (c->size_lits));
}

static void
delete_constraint_list (Vexl *vexl, VexlConstraintList *list)
{
  VexlConstraint *c = list->first;
  while (c)
    {
      VexlConstraint *next = c->next;
      delete_constraint (vexl, c);
      c = next;
    }
  list->first = list->last = nullptr;
  list->cnt = 0;
}


/* ------------------------------------------------------------------------------------------
 * Handle.
 * ---------------------------------------------------------------------------------------- */

Vexl *
vexl_create (void)
{
  VexlMemMan *mm = vexl_create_mem_man ();
  Vexl *vexl = (Vexl *) vexl_malloc (mm, sizeof (Vexl));
  vexl->mem = mm;

  // The default scope collects variables that no scope quantifies.
  append_scope (&vexl->formula, create_scope (vexl, VEXL_QTYPE_EXISTS, 0));
  vexl->formula.size_vars = 1;
  vexl->formula.vars = (VexlVar *) vexl_malloc (mm, sizeof (VexlVar));

  vexl_set_default_options (vexl);
  vexl->dm = vexl_qdag_dep_man_create (mm, &vexl->formula, VEXL_DEPMAN_TYPE_SIMPLE, 0, vexl);
  vexl->print_scope = print_qrp_scope;
  vexl->print_constraint = print_qrp_constraint;
  vexl->print_full_cover_set = print_qrp_full_cover_set;
  vexl->dep_epoch = 1;
  srandom (0);
  vexl_random_seed (0);
  return vexl;
}

VexlMemMan *
vexl_release_working (Vexl *vexl)
{
  VexlMemMan *mm = vexl->mem;
  VexlFormula *formula = &vexl->formula;

  VexlScope *s = formula->scopes.first;
  while (s)
    {
      VexlScope *next = s->next;
      delete_scope (vexl, s);
      s = next;
    }
  formula->scopes.first = formula->scopes.last = nullptr;
  formula->scopes.cnt = 0;

  for (VarID id = 1; id < formula->size_vars; id++)
    if (formula->vars[id].id)
      release_var (vexl, formula->vars + id);
  vexl_free (mm, formula->vars, formula->size_vars * sizeof (VexlVar));
  formula->vars = nullptr;
  formula->size_vars = 0;

  delete_constraint_list (vexl, &formula->clauses);
  delete_constraint_list (vexl, &formula->lclauses);
  delete_constraint_list (vexl, &formula->lcubes);

  vexl_free (mm, vexl->var_pqueue.elems, vexl->var_pqueue.size * sizeof (VarID));

  vexl_stack_delete (mm, vexl->add_stack);
  vexl_stack_delete (mm, vexl->spare_stack);
  vexl_stack_delete (mm, vexl->trail);
  vexl_stack_delete (mm, vexl->dec_vars);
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

  vexl_incremental_release (vexl);
  vexl_qdag_dep_man_delete (vexl->dm);
  vexl->dm = nullptr;
  vexl_free (mm, vexl, sizeof (Vexl));
  return mm;
}

/* ------------------------------------------------------------------------------------------
 * Formula building.
 * ---------------------------------------------------------------------------------------- */

void
vexl_adjust_vars (Vexl *vexl, VarID num)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_adjust_vars", "'vexl' is null!");
  VEXL_ABORT_LIB_IF (num == 0, "vexl_adjust_vars", "'num' must not be zero!");
  grow_vars (vexl, (uint64_t) num + 1);
  if (num > vexl->formula.adjusted_vars)
    vexl->formula.adjusted_vars = num;
}

Nesting
vexl_open_scope (Vexl *vexl, VexlQuantifierType qtype)
{
  Nesting nesting = vexl->formula.scopes.last->nesting + 1;
  append_scope (&vexl->formula, create_scope (vexl, qtype, nesting));
  vexl->scope_opened = true;
  return nesting;
}

void
vexl_close_scope (Vexl *vexl)
{
  VexlScope *scope = vexl->formula.scopes.last;
  grow_vars_for (vexl, vexl->add_stack, false);
  for (LitID *p = vexl->add_stack.start; p < vexl->add_stack.top; p++)
    {
      LitID value = *p;
      VEXL_ABORT_LIB_IF (value < 0, "vexl_add", "negative variable ID in scope!");
      VarID id = (VarID) value;
      grow_vars (vexl, (uint64_t) id + 1);
      VEXL_ABORT_LIB_IF (vexl->formula.vars[id].id != 0, "vexl_add",
                         "variable already quantified!");
      declare_var (vexl, id, scope);
    }
  if (vexl->options.trace && vexl->print_scope)
    vexl->print_scope (scope);
  vexl->scope_opened = false;
}

static void
clear_marks (VexlVar *vars, const LitID *lits, uint32_t num_lits)
{
  for (uint32_t i = 0; i < num_lits; i++)
    {
      VexlVar *var = vars + vexl_lit2varid (lits[i]);
      var->mark_pos = 0;
      var->mark_neg = 0;
    }
}

// The two halves of adding a clause; whole in vexl_add_clause, the path of nearly every clause.
[[gnu::always_inline]] static inline VexlConstraint *
begin_clause (Vexl *vexl, uint32_t frame)
{
  uint32_t num = (uint32_t) vexl_stack_count (vexl->add_stack);
  VexlConstraint *c
      = (VexlConstraint *) vexl_malloc (vexl->mem, vexl_constraint_bytes (num));
  c->id = ++vexl->constraint_id_counter;
  c->size_lits = num;
  c->dep_epoch = vexl->dep_epoch;
  c->rwatcher_pos = -1;
  c->lwatcher_pos = -1;
  c->frame = frame;
  grow_vars_for (vexl, vexl->add_stack, true);
  return c;
}

[[gnu::always_inline]] static inline void
finish_clause (Vexl *vexl, VexlConstraint *c)
{
  VexlFormula *formula = &vexl->formula;
  uint32_t num = c->size_lits;
  // Copy the literals; undeclared variables become free ones of the default scope.
  for (uint32_t i = 0; i < num; i++)
    {
      LitID lit = vexl->add_stack.start[i];
      c->lits[i] = lit;
      VarID id = vexl_lit2varid (lit);
      grow_vars (vexl, (uint64_t) id + 1);
      if (formula->vars[id].id == 0)
        declare_var (vexl, id, formula->scopes.first);
    }

  // Duplicates and tautologies in one pass; a duplicate is replaced by the last literal.
  VexlVar *vars = formula->vars;
  uint32_t i = 0;
  while (i < num)
    {
      LitID lit = c->lits[i];
      VexlVar *var = vars + vexl_lit2varid (lit);
      if (!var->mark_pos && !var->mark_neg)
        {
          if (lit > 0)
            var->mark_pos = 1;
          else
            var->mark_neg = 1;
          i++;
        }
      else if (lit > 0 ? var->mark_neg : var->mark_pos)
        {
          clear_marks (vars, c->lits, num);
          delete_constraint (vexl, c);
          vexl_stack_reset (vexl->add_stack);
          return;
        }
      else
        c->lits[i] = c->lits[--num];
    }
  clear_marks (vars, c->lits, num);
  // The occurrence stacks receive an entry each below; their tops are known by now.
  for (uint32_t j = 0; j < num; j++)
    {
      VexlVar *var = vars + vexl_lit2varid (c->lits[j]);
      __builtin_prefetch (c->lits[j] < 0 ? var->neg_occ_clauses.top : var->pos_occ_clauses.top, 1);
    }

  // Outermost first; within one scope by variable id.
  std::sort (c->lits, c->lits + num, [vars] (LitID a, LitID b) {
    VarID ida = vexl_lit2varid (a), idb = vexl_lit2varid (b);
    Nesting na = vars[ida].scope->nesting, nb = vars[idb].scope->nesting;
    return na != nb ? na < nb : ida < idb;
  });

  // Universal reduction: trailing universal literals go.
  uint32_t unreduced = num;
  while (num > 0 && vars[vexl_lit2varid (c->lits[num - 1])].scope->type != VEXL_QTYPE_EXISTS)
    num--;
  c->num_lits = num;

  if (vexl_steps_recorded (vexl))
    {
      if (num < unreduced)
        {
          ConstraintID unreduced_id = c->id;
          vexl_write_step (vexl, unreduced_id, c->lits, unreduced, 0, 0, false);
          c->id = ++vexl->constraint_id_counter;
          vexl_write_step (vexl, c->id, c->lits, num, unreduced_id, 0, false);
        }
      else
        vexl_write_step (vexl, c->id, c->lits, num, 0, 0, false);
    }

  append_constraint (&formula->clauses, c);

  for (uint32_t j = 0; j < num; j++)
    {
      LitID lit = c->lits[j];
      VexlVar *var = vars + vexl_lit2varid (lit);
      increase_var_activity (vexl, var->id);
      VexlNotifyEntry occ = { lit, vexl_ref_make (c, false) };
      vexl_stack_push (vexl->mem, lit < 0 ? var->neg_occ_clauses : var->pos_occ_clauses, occ);
    }

  vexl_stack_reset (vexl->add_stack);
}

VexlConstraint *
vexl_begin_clause (Vexl *vexl, uint32_t frame)
{
  return begin_clause (vexl, frame);
}

void
vexl_finish_clause (Vexl *vexl, VexlConstraint *c)
{
  finish_clause (vexl, c);
}

void
vexl_add_clause (Vexl *vexl, uint32_t frame)
{
  finish_clause (vexl, begin_clause (vexl, frame));
}

VarID
vexl_declare_next_var (Vexl *vexl, VarID id)
{
  VexlFormula *formula = &vexl->formula;
  VarID new_id = formula->max_declared_var_id + 1;
  vexl_adjust_vars (vexl, new_id);
  if (id < formula->size_vars && formula->vars[id].id)
    declare_var (vexl, new_id, formula->vars[id].scope);
  else
    {
      // Like 'id', left out of the working prefix until a clause names it (the clause brings
      // the declared prefix back).
      formula->max_declared_var_id = new_id;
    }
  return new_id;
}

VarID
vexl_new_working_var (Vexl *vexl, VarID id)
{
  VexlFormula *formula = &vexl->formula;
  VEXL_ABORT_LIB_IF (id == 0 || id >= formula->size_vars || formula->vars[id].id == 0,
                     "vexl_new_var", "'id' is not a declared variable!");
  VarID new_id = formula->max_declared_var_id + 1;
  vexl_adjust_vars (vexl, new_id);
  declare_var (vexl, new_id, formula->vars[id].scope);
  return new_id;
}

/* ------------------------------------------------------------------------------------------
 * Clean-up of the prefix.
 * ---------------------------------------------------------------------------------------- */

static bool
has_occurrences (const VexlVar *var)
{
  return !vexl_stack_empty (var->neg_occ_clauses) || !vexl_stack_empty (var->pos_occ_clauses)
         || !vexl_stack_empty (var->neg_occ_cubes) || !vexl_stack_empty (var->pos_occ_cubes);
}

// Removes variables without occurrences from their scopes and frees their slots.
static void
remove_unused_vars (Vexl *vexl)
{
  VexlFormula *formula = &vexl->formula;
  for (VexlScope *s = formula->scopes.first; s; s = s->next)
    {
      VarID *p = s->vars.start;
      while (p < s->vars.top)
        {
          VexlVar *var = formula->vars + *p;
          if (has_occurrences (var))
            {
              p++;
              continue;
            }
          release_var (vexl, var);
          formula->used_vars--;
          std::memset ((void *) var, 0, sizeof (VexlVar));
          *p = *--s->vars.top;
        }
    }
}

void
vexl_release_declared_var (Vexl *vexl, VarID id)
{
  VexlFormula *formula = &vexl->formula;
  VexlVar *var = formula->vars + id;
  VexlScope *s = var->scope;
  for (VarID *p = s->vars.top; p > s->vars.start;)
    if (*--p == id)
      {
        *p = *--s->vars.top;
        break;
      }
  release_var (vexl, var);
  formula->used_vars--;
  std::memset ((void *) var, 0, sizeof (VexlVar));
}

// Releases empty scopes, except the default scope of nesting 0.
static void
remove_empty_scopes (Vexl *vexl)
{
  VexlFormula *formula = &vexl->formula;
  VexlScope *s = formula->scopes.first;
  while (s)
    {
      VexlScope *next = s->next;
      if (s->nesting != 0 && vexl_stack_empty (s->vars))
        {
          unlink_scope (formula, s);
          delete_scope (vexl, s);
        }
      s = next;
    }
  renumber_scopes (formula);
}

// Merges each scope with following scopes of the same quantifier type.
static void
merge_adjacent_scopes (Vexl *vexl)
{
  VexlFormula *formula = &vexl->formula;
  VexlScope *s = formula->scopes.first;
  while (s && s->next)
    {
      VexlScope *next = s->next;
      if (next->type != s->type)
        {
          s = next;
          continue;
        }
      for (VarID *p = next->vars.start; p < next->vars.top; p++)
        {
          formula->vars[*p].scope = s;
          vexl_stack_push (vexl->mem, s->vars, *p);
        }
      unlink_scope (formula, next);
      delete_scope (vexl, next);
    }
  renumber_scopes (formula);
}

void
clean_up_formula (Vexl *vexl)
{
  // A preprocessed formula stays as it is until the original one is put back.
  if (vexl->pre)
    return;
  if (!vexl_incremental_keeps_unused_vars (vexl))
    remove_unused_vars (vexl);
  remove_empty_scopes (vexl);
  merge_adjacent_scopes (vexl);
}

/* ------------------------------------------------------------------------------------------
 * Printing and reset.
 * ---------------------------------------------------------------------------------------- */

void
vexl_working_reset (Vexl *vexl)
{
  vexl->dm->reset (vexl->dm);
  // The manager's reset took every variable out of the decision heap (positions -1), so the
  // heap is emptied to match; the next solve fills it again from the candidates.
  vexl->var_pqueue.cnt = 0;
  vexl->num_backtracks++;
  vexl->result = VEXL_RESULT_UNKNOWN;
  // Unwind the trail down to its level-0 part; the manager was reset, so it is not told.
  VexlStack<VarID> &trail = vexl->trail;
  while (trail.top > trail.start)
    {
      VarID id = trail.top[-1];
      if (vexl->formula.vars[id].decision_level == 0)
        break;
      backtrack_undo_assignment (vexl, id, false);
      trail.top--;
    }
  vexl->result_constraint = nullptr;
  vexl->cur_decision_level = 0;
  vexl->bcp_ptr = (uint32_t) vexl_stack_count (vexl->trail);
  // The manager was reset, and the prefix-order manager's next initialisation keeps the
  // level-0 variables in its classes as if unassigned; reporting the level-0 part again at the
  // next decision frees the variables behind them (otherwise a second solve finds no decision
  // variable). The dependency-scheme manager passes those variables over, so the reports
  // change nothing there.
  vexl->dm_notified_ptr = 0;
}


/* ------------------------------------------------------------------------------------------
 * The working prefix built again from the declared one.
 * ---------------------------------------------------------------------------------------- */

// Sorts literals outermost first, within one scope by variable id (the order of add_clause).
static void
sort_by_nesting (VexlVar *vars, LitID *begin, LitID *end)
{
  std::sort (begin, end, [vars] (LitID a, LitID b) {
    VarID ida = vexl_lit2varid (a), idb = vexl_lit2varid (b);
    Nesting na = vars[ida].scope->nesting, nb = vars[idb].scope->nesting;
    return na != nb ? na < nb : ida < idb;
  });
}

// The working prefix arises from the declared one by dropping variables and merging
// neighbours of one type, which never moves a universal variable past an existential one: the
// clauses' universal reduction stays right, only their order within merged scopes changes.
void
vexl_rebuild_prefix (Vexl *vexl, const VexlDeclScope *scopes, uint32_t num,
                     const uint32_t *scope_of, uint32_t num_ids)
{
  VexlFormula *f = &vexl->formula;
  if (num == 0)
    return;
  VexlScope **made = (VexlScope **) vexl_malloc (vexl->mem, num * sizeof (VexlScope *));
  for (uint32_t k = 0; k < num; k++)
    made[k] = create_scope (vexl, scopes[k].type, k);
  // The variables present move to their declared scopes, in their present order.
  for (VexlScope *s = f->scopes.first; s; s = s->next)
    for (VarID *p = s->vars.start; p < s->vars.top; p++)
      {
        uint32_t k = *p < num_ids ? scope_of[*p] : 0;
        VexlScope *to = made[k ? k - 1 : 0];
        f->vars[*p].scope = to;
        vexl_stack_push (vexl->mem, to->vars, *p);
      }
  // Those the clean-up dropped come back.
  for (VarID id = 1; id < num_ids; id++)
    {
      uint32_t k = scope_of[id];
      if (!k || (id < f->size_vars && f->vars[id].id))
        continue;
      grow_vars (vexl, (uint64_t) id + 1);
      declare_var (vexl, id, made[k - 1]);
    }
  VexlScope *s = f->scopes.first;
  while (s)
    {
      VexlScope *next = s->next;
      delete_scope (vexl, s);
      s = next;
    }
  f->scopes.first = f->scopes.last = nullptr;
  f->scopes.cnt = 0;
  for (uint32_t k = 0; k < num; k++)
    append_scope (f, made[k]);
  vexl_free (vexl->mem, made, num * sizeof (VexlScope *));
  remove_empty_scopes (vexl);
  merge_adjacent_scopes (vexl);

  VexlVar *vars = f->vars;
  for (VexlConstraint *c = f->clauses.first; c; c = c->next)
    {
      sort_by_nesting (vars, c->lits, c->lits + c->num_lits);
      sort_by_nesting (vars, c->lits + c->num_lits, c->lits + c->size_lits);
    }
}
