// vexl library core: the handle, scopes and variables, formula building through vexl_add
// (tautologies, duplicates, sorting, universal reduction), clean-up of the prefix, printing
// in QDIMACS, reset, and the release of every block the handle owns.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexl_cert.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_error.h"
#include "vexl_incremental.h"
#include "vexl_preprocess.h"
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

static void restore_released_vars (Vexl *vexl);
static void grow_vars (Vexl *vexl, uint64_t new_size)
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
unlink_constraint (VexlConstraintList *list, VexlConstraint *c)
{
  vexl_list_unlink (list, c);
  list->cnt--;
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

void
cleanup_constraint (Vexl *vexl, VexlConstraint *c)
{
  VexlFormula *formula = &vexl->formula;
  unlink_constraint (c->is_cube ? &formula->lcubes : &formula->lclauses, c);
  if (c->lwatcher_pos != -1)
    {
      remove_clause_from_notify_list (vexl, c, true, c->lits[c->lwatcher_pos]);
      remove_clause_from_notify_list (vexl, c, false, c->lits[c->rwatcher_pos]);
    }
  delete_constraint (vexl, c);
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
vexl_release_handle (Vexl *vexl)
{
  vexl_witness_clear (vexl);
  vexl_preprocess_restore (vexl);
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
  vexl_decl_release (vexl);
  vexl_qdag_dep_man_delete (vexl->dm);
  vexl->dm = nullptr;
  vexl_abstraction_release (vexl);
  vexl_cert_release (vexl);
  vexl_free (mm, vexl, sizeof (Vexl));
  return mm;
}

void
vexl_delete (Vexl *vexl)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_delete", "'vexl' is null!");
  // The manager goes right after the handle: freeing the many small blocks one by one onto
  // free lists would touch each of them once more for nothing.
  vexl_mem_man_begin_teardown (vexl->mem);
  vexl_delete_mem_man (vexl_release_handle (vexl));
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
vexl_new_scope (Vexl *vexl, VexlQuantifierType qtype)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_new_scope", "'vexl' is null!");
  VEXL_ABORT_LIB_IF (qtype != VEXL_QTYPE_EXISTS && qtype != VEXL_QTYPE_FORALL, "vexl_new_scope",
                     "invalid 'qtype'!");
  VEXL_ABORT_LIB_IF (vexl->scope_opened, "vexl_new_scope",
                     "there is already a new, open scope!");
  vexl_witness_keep (vexl);
  vexl_preprocess_restore (vexl);
  Nesting nesting = vexl->formula.scopes.last->nesting + 1;
  append_scope (&vexl->formula, create_scope (vexl, qtype, nesting));
  vexl_decl_new_scope (vexl, qtype);
  vexl->scope_opened = true;
  return nesting;
}

// The values on add_stack are the variables of the open scope (the last one).
static void
close_scope (Vexl *vexl)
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
      vexl_decl_var (vexl, id, vexl_decl_last_scope (vexl));
    }
  if (vexl->options.trace && vexl->print_scope)
    vexl->print_scope (scope);
  vexl->scope_opened = false;
  vexl_stack_reset (vexl->add_stack);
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

// The values on add_stack are the literals of a new original clause.
static void
add_clause (Vexl *vexl)
{
  VexlFormula *formula = &vexl->formula;
  uint32_t num = (uint32_t) vexl_stack_count (vexl->add_stack);

  VexlConstraint *c
      = (VexlConstraint *) vexl_malloc (vexl->mem, vexl_constraint_bytes (num));
  c->id = ++vexl->constraint_id_counter;
  c->size_lits = num;
  c->dep_epoch = vexl->dep_epoch;
  c->rwatcher_pos = -1;
  c->lwatcher_pos = -1;
  c->frame = (uint32_t) vexl_stack_count (vexl->inc.frames);

  // Copy the literals; undeclared variables become free ones of the default scope, declared
  grow_vars_for (vexl, vexl->add_stack, true);
  // Declared variables that the clean-up dropped come back.
  restore_released_vars (vexl);
  for (uint32_t i = 0; i < num; i++)
    {
      LitID lit = vexl->add_stack.start[i];
      c->lits[i] = lit;
      VarID id = vexl_lit2varid (lit);
      grow_vars (vexl, (uint64_t) id + 1);
      if (formula->vars[id].id == 0)
        {
          declare_var (vexl, id, formula->scopes.first);
          vexl_decl_var (vexl, id, 0);
        }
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

void
vexl_add (Vexl *vexl, LitID id)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_add", "'vexl' is null!");
  vexl_witness_keep (vexl);
  // After a preprocessed solve the clause joins the formula as given.
  if (vexl->pre)
    vexl_preprocess_restore (vexl);
  if (id)
    {
      vexl_stack_push (vexl->mem, vexl->add_stack, id);
      // The record of a literal's variable is needed when its clause ends; asking for it now
      // lets the reading of the clause's other literals hide the cache miss.
      VarID vid = vexl_lit2varid (id);
      if (!vexl->scope_opened && vid < vexl->formula.size_vars)
        {
          const char *rec = (const char *) (vexl->formula.vars + vid);
          __builtin_prefetch (rec, 1);
          __builtin_prefetch (rec + offsetof (VexlVar, pos_occ_clauses), 1);
          __builtin_prefetch (rec + offsetof (VexlVar, priority), 1);
        }
    }
  else if (vexl->scope_opened)
    close_scope (vexl);
  else
    add_clause (vexl);
}

VarID
vexl_get_max_declared_var_id (Vexl *vexl)
{
  return vexl->formula.max_declared_var_id;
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

VarID
vexl_new_var (Vexl *vexl, VarID id)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_new_var", "'vexl' is null!");
  // The declared prefix decides: also a variable that the clean-up dropped is declared.
  uint32_t declared = vexl_decl_scope_of (vexl, id);
  VEXL_ABORT_LIB_IF (id == 0 || !declared, "vexl_new_var", "'id' is not a declared variable!");
  vexl_witness_keep (vexl);
  // The new variable joins the formula as given, not a preprocessed one.
  if (vexl->pre)
    vexl_preprocess_restore (vexl);
  VexlFormula *formula = &vexl->formula;
  VarID new_id = formula->max_declared_var_id + 1;
  vexl_adjust_vars (vexl, new_id);
  if (id < formula->size_vars && formula->vars[id].id)
    declare_var (vexl, new_id, formula->vars[id].scope);
  else
    {
      // Like 'id', left out of the working prefix until a clause names it (the clause brings
      // the declared prefix back, see restore_released_vars).
      formula->max_declared_var_id = new_id;
    }
  vexl_decl_var (vexl, new_id, declared - 1);
  return new_id;
}

VexlAssignment
vexl_get_value (Vexl *vexl, VarID id)
{
  // Id 0 is no variable; ids outside the table read as unassigned.
  if (id == 0)
    return VEXL_ASSIGNMENT_UNDEF;
  return vexl_witness_search_value (vexl, id);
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
vexl_print (Vexl *vexl, FILE *out)
{
  clean_up_formula (vexl);
  VexlFormula *formula = &vexl->formula;
  const VexlConstraintList *given = vexl_preprocess_original_clauses (vexl);
  // An empty clause is written as two unit clauses of variable 1: the header counts both
  // lines, and admits at least one variable even when none was ever declared.
  VarID num_vars = vexl_preprocess_original_max_var (vexl); // the formula as given
  uint64_t num_lines = given->cnt;
  for (VexlConstraint *c = given->first; c; c = c->next)
    if (c->num_lits == 0)
      num_lines++;
  if (num_vars == 0 && num_lines > given->cnt)
    num_vars = 1;
  std::fprintf (out, "p cnf %d %llu\n", (int) num_vars, (unsigned long long) num_lines);
  for (VexlScope *s = formula->scopes.first; s; s = s->next)
    {
      if (vexl_stack_empty (s->vars))
        continue;
      std::fputs (s->type == VEXL_QTYPE_EXISTS ? "e" : "a", out);
      for (VarID *p = s->vars.start; p < s->vars.top; p++)
        if (*p <= vexl_preprocess_original_max_var (vexl)) std::fprintf (out, " %u", *p);
      std::fputs (" 0\n", out);
    }
  for (VexlConstraint *c = given->first; c; c = c->next)
    {
      if (c->num_lits == 0)
        {
          // The empty clause is written as two complementary unit clauses.
          std::fprintf (out, "%d 0\n", 1);
          std::fprintf (out, "%d 0\n", -1);
          continue;
        }
      std::fprintf (out, "%d", c->lits[0]);
      for (uint32_t i = 1; i < c->num_lits; i++)
        std::fprintf (out, " %d", c->lits[i]);
      std::fputs (" 0\n", out);
    }
}

void
vexl_reset (Vexl *vexl)
{
  vexl_witness_clear (vexl);
  vexl_preprocess_restore (vexl);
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

void
print_lits (Vexl *vexl, LitID *lits, uint32_t num_lits)
{
  static const char mode_letters[] = { 'X', 'U', 'P', 'L', 'R', 'X', 'X', 'X' };
  for (uint32_t i = 0; i < num_lits; i++)
    {
      LitID lit = lits[i];
      VexlVar *var = vexl_lit2var (vexl, lit);
      std::fprintf (stderr, "%c(%d)%d", vexl_var_is_existential (var) ? 'E' : 'A',
                    (int) var->scope->nesting, lit);
      if (var->assignment)
        std::fprintf (stderr, "(%c%c@%d)", var->assignment > 0 ? 'T' : 'F',
                      mode_letters[var->mode], var->decision_level);
      std::fputc (' ', stderr);
    }
  std::fputc ('\n', stderr);
}

/* ------------------------------------------------------------------------------------------
 * Runs of values.
 * ---------------------------------------------------------------------------------------- */

// The record of a variable with the id of value, if the table holds it; else null.
static const char *
record_of_value (Vexl *vexl, LitID value)
{
  VarID vid = vexl_lit2varid (value);
  return vid < vexl->formula.size_vars ? (const char *) (vexl->formula.vars + vid) : nullptr;
}

// Adding a clause reads the records of its variables and writes at the tops of their
// occurrence stacks: two dependent cache misses per literal. Here they are asked for in two
// stages ahead of the literal being added, the record record_ahead values before and the
// stack's top (by then read from the record in the cache) top_ahead values before, so that the
// misses of many literals overlap. Only hints: what is added and in which order is unchanged.
void
vexl_add_values (Vexl *vexl, const LitID *values, size_t num)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_add_values", "'vexl' is null!");
  VEXL_ABORT_LIB_IF (num && !values, "vexl_add_values", "'values' is null!");
  vexl_witness_keep (vexl);
  const size_t record_ahead = 48, top_ahead = 16;
  for (size_t i = 0; i < num && i < record_ahead; i++)
    if (const char *rec = record_of_value (vexl, values[i]))
      {
        __builtin_prefetch (rec, 1);
        __builtin_prefetch (rec + offsetof (VexlVar, antecedent) - 1, 1);
      }
  for (size_t i = 0; i < num; i++)
    {
      if (i + record_ahead < num)
        if (const char *rec = record_of_value (vexl, values[i + record_ahead]))
          {
            __builtin_prefetch (rec, 1);
            __builtin_prefetch (rec + offsetof (VexlVar, antecedent) - 1, 1);
          }
      if (i + top_ahead < num && values[i + top_ahead])
        if (const char *rec = record_of_value (vexl, values[i + top_ahead]))
          {
            const VexlVar *var = (const VexlVar *) rec;
            __builtin_prefetch (values[i + top_ahead] < 0 ? var->neg_occ_clauses.top
                                                          : var->pos_occ_clauses.top,
                                1);
          }
      vexl_add (vexl, values[i]);
    }
}

/* ------------------------------------------------------------------------------------------
 * The working prefix built again from the declared one.
 * ---------------------------------------------------------------------------------------- */

// A clause over a declared variable that the clean-up dropped: the variable goes back to its
// declared block before the clause is added.
static void
restore_released_vars (Vexl *vexl)
{
  if (vexl_decl_any_released (vexl, vexl->add_stack.start, vexl_stack_count (vexl->add_stack)))
    vexl_restore_declared_prefix (vexl);
}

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
vexl_restore_declared_prefix (Vexl *vexl)
{
  vexl_preprocess_restore (vexl);
  VexlFormula *f = &vexl->formula;
  vexl_release_search_state (vexl);
  VexlConstraintList *learnt[] = { &f->lclauses, &f->lcubes };
  bool any = false;
  for (VexlConstraintList *list : learnt)
    for (VexlConstraint *c = list->first; c; c = c->next)
      c->del_mark = 1, any = true;
  if (any)
    vexl_delete_marked_learnt (vexl);

  uint32_t num = (uint32_t) vexl_stack_count (vexl->decl.scopes);
  if (num == 0)
    return;
  VexlScope **made = (VexlScope **) vexl_malloc (vexl->mem, num * sizeof (VexlScope *));
  for (uint32_t k = 0; k < num; k++)
    made[k] = create_scope (vexl, vexl_decl_scope_type (vexl, k), k);
  // The variables present move to their declared scopes, in their present order.
  for (VexlScope *s = f->scopes.first; s; s = s->next)
    for (VarID *p = s->vars.start; p < s->vars.top; p++)
      {
        uint32_t k = vexl_decl_scope_of (vexl, *p);
        VexlScope *to = made[k ? k - 1 : 0];
        f->vars[*p].scope = to;
        vexl_stack_push (vexl->mem, to->vars, *p);
      }
  // Those the clean-up dropped come back.
  for (VarID id = 1; id < vexl->decl.size; id++)
    {
      uint32_t k = vexl_decl_scope_of (vexl, id);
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
