// The layer of the formula as given (the rule is at the top of vexl_external.h): the public calls
// that solve or change the formula, and the restore that puts the formula as given back where a
// preprocessed one stands in. Each call first keeps what the last solve left for the client (the
// witness, the search's values) where the change would lose it, restores where needed, and then
// calls down into the working formula (vexl.cpp), the search (vexl_solve.cpp), the abstraction
// engine or the dependency manager.
#include <cstddef>
#include <cstdio>

#include "vexl_cert.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_error.h"
#include "vexl_external.h"
#include "vexl_incremental.h"
#include "vexl_preprocess.h"
#include "vexl_progress.h"
#include "vexl_search.h"
#include "vexl_types.h"

/* ------------------------------------------------------------------------------------------
 * The formula as given behind a preprocessed one.
 * ---------------------------------------------------------------------------------------- */

void
vexl_external_restore (Vexl *vexl)
{
  VexlPreprocess *pre = vexl->pre;
  if (!pre)
    return;
  // A witness still to compute reads the preprocessed formula's search state: it comes first,
  // and the search's values are kept.
  vexl_witness_keep_values (vexl);
  VexlMemMan *mm = vexl->mem;
  VexlFormula *f = &vexl->formula;
  VexlDepMan *dm = vexl->dm;
  if (dm->is_init (dm))
    dm->reset (dm);

  // The whole search state of the preprocessed formula goes, level 0 included.
  VexlStack<VarID> &trail = vexl->trail;
  while (trail.top > trail.start)
    {
      VarID id = *--trail.top;
      backtrack_undo_assignment (vexl, id, false);
    }
  vexl_reconstruct_unshow (vexl);
  vexl->var_pqueue.cnt = 0;
  vexl->cur_decision_level = 0;
  vexl->bcp_ptr = 0;
  vexl->dm_notified_ptr = 0;
  vexl->result_constraint = nullptr;
  vexl->result = VEXL_RESULT_UNKNOWN;
  clear_pending (vexl);

  // Learnt constraints and the simplified clauses were derived from what preprocessing did.
  VexlConstraintList *lists[] = { &f->clauses, &f->lclauses, &f->lcubes };
  for (VexlConstraintList *list : lists)
    {
      VexlConstraint *c = list->first;
      while (c)
        {
          VexlConstraint *next = c->next;
          vexl_free (mm, c, vexl_constraint_bytes (c->size_lits));
          c = next;
        }
      list->first = list->last = nullptr;
      list->cnt = 0;
    }
  f->clauses = pre->orig;

  for (VarID v = 1; v < f->size_vars; v++)
    {
      VexlVar *var = f->vars + v;
      if (!var->id)
        continue;
      vexl_stack_reset (var->neg_occ_clauses);
      vexl_stack_reset (var->pos_occ_clauses);
      vexl_stack_reset (var->neg_occ_cubes);
      vexl_stack_reset (var->pos_occ_cubes);
      vexl_stack_reset (var->litw_notify_on_true);
      vexl_stack_reset (var->litw_notify_on_false);
      vexl_stack_reset (var->clausew_notify_on_true);
      vexl_stack_reset (var->clausew_notify_on_false);
      vexl_stack_reset (var->pos_clausew_links);
      vexl_stack_reset (var->neg_clausew_links);
      var->priority_pos = -1;
    }
  for (VexlConstraint *c = f->clauses.first; c; c = c->next)
    for (uint32_t j = 0; j < c->num_lits; j++)
      {
        LitID lit = c->lits[j];
        VexlVar *var = f->vars + vexl_lit2varid (lit);
        VexlNotifyEntry occ = { lit, vexl_ref_make (c, false) };
        vexl_stack_push (mm, lit < 0 ? var->neg_occ_clauses : var->pos_occ_clauses, occ);
      }

  // Variables made by expansion go, last made first (they are at the end of their scope).
  for (VarID v = f->max_declared_var_id; v > pre->orig_max_declared_var_id; v--)
    if (f->vars[v].id)
      vexl_release_declared_var (vexl, v);
  f->max_declared_var_id = pre->orig_max_declared_var_id;

  vexl_reconstruct_clear (mm, &pre->reconstruct);
  vexl_stack_delete (mm, pre->herbrand);
  vexl_free (mm, pre, sizeof (VexlPreprocess));
  vexl->pre = nullptr;
}

const VexlConstraintList *
vexl_external_given_clauses (Vexl *vexl)
{
  return vexl->pre ? &vexl->pre->orig : &vexl->formula.clauses;
}

VarID
vexl_external_given_max_var (Vexl *vexl)
{
  return vexl->pre ? vexl->pre->orig_max_declared_var_id : vexl->formula.max_declared_var_id;
}


/* ------------------------------------------------------------------------------------------
 * Solving.
 * ---------------------------------------------------------------------------------------- */

VexlResult
vexl_sat (Vexl *vexl)
{
  const VexlOptions *opt = &vexl->options;
  // A client that did not ask vexl_check_configuration learns it here.
  if (const char *refused = vexl_check_configuration (vexl))
    {
      char message[256];
      std::snprintf (message, sizeof message, "%s!", refused);
      VEXL_ABORT_LIB ("vexl_sat", message);
    }
  if (opt->progress)
    vexl_progress_start (vexl);
  if (opt->verbosity >= 1)
    vexl_print_config (vexl);
  vexl->result = VEXL_RESULT_UNKNOWN;
  // Values added after the last 0 belong to no clause; learning uses this stack as its work
  // area and must start with it empty.
  vexl_stack_reset (vexl->add_stack);
  // The last solve's witness ends; a preprocessed formula left by it gives way to the original
  // one.
  vexl_witness_clear (vexl);
  vexl_external_restore (vexl);
  clean_up_formula (vexl);
  vexl_external_begin_solve (vexl);
  if (vexl->cert)
    vexl_cert_begin_solve (vexl);
  // A manager initialised by vexl_init_deps before the formula changed starts afresh.
  vexl_deps_current (vexl);
  if (opt->long_dist_res && !opt->dep_man_simple)
    VEXL_ABORT_LIB ("solve", "(temporary restriction) Must combine '--long-dist-res' with '--dep-man=simple'!");
  // The second engine takes over after the prefix clean-up (the dependency manager is not used).
  VexlResult result;
  if (opt->engine == VEXL_ENGINE_ABSTRACTION)
    result = vexl_abstraction_sat (vexl);
  else
    {
      // The last solve was the other engine's (its record stays until then): it left its
      // values on the trail, which the dependency manager never saw, so the search starts from
      // an empty one.
      if (vexl->abstraction)
        {
          vexl_release_search_state (vexl);
          vexl_abstraction_release (vexl);
        }
      result = vexl_search_sat (vexl);
    }
  vexl->result = result;
  vexl_incremental_end_solve (vexl);
  // The witness, and with it the reconstruction of the variables that preprocessing removed,
  // waits until it is read (one definition for both engines).
  vexl_witness_prepare (vexl);
  return result;
}

/* ------------------------------------------------------------------------------------------
 * Formula building.
 * ---------------------------------------------------------------------------------------- */

Nesting
vexl_new_scope (Vexl *vexl, VexlQuantifierType qtype)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_new_scope", "'vexl' is null!");
  VEXL_ABORT_LIB_IF (qtype != VEXL_QTYPE_EXISTS && qtype != VEXL_QTYPE_FORALL, "vexl_new_scope",
                     "invalid 'qtype'!");
  VEXL_ABORT_LIB_IF (vexl->scope_opened, "vexl_new_scope",
                     "there is already a new, open scope!");
  vexl_witness_keep (vexl);
  vexl_external_restore (vexl);
  Nesting nesting = vexl_open_scope (vexl, qtype);
  vexl_decl_new_scope (vexl, qtype);
  return nesting;
}

namespace
{

// The values on add_stack are the variables of the open scope: the working formula declares
// them in it, and the declared prefix records them in the newest declared scope.
void
close_scope (Vexl *vexl)
{
  vexl_close_scope (vexl);
  uint32_t scope = vexl_decl_last_scope (vexl);
  for (const LitID *p = vexl->add_stack.start; p < vexl->add_stack.top; p++)
    vexl_decl_var (vexl, (VarID) *p, scope);
  vexl_stack_reset (vexl->add_stack);
}

// The values on add_stack are the literals of a new original clause. Declared variables that
// the clean-up dropped go back to their declared blocks first; variables never declared become
// free ones of the default scope, declared scope 0.
void
add_clause (Vexl *vexl)
{
  uint32_t frame = (uint32_t) vexl_stack_count (vexl->inc.frames);
  const LitID *lits = vexl->add_stack.start;
  size_t num = vexl_stack_count (vexl->add_stack);
  const VexlFormula *f = &vexl->formula;
  bool outside = false;
  for (size_t i = 0; i < num && !outside; i++)
    {
      VarID id = vexl_lit2varid (lits[i]);
      outside = id >= f->size_vars || !f->vars[id].id;
    }
  if (!outside)
    {
      vexl_add_clause (vexl, frame);
      return;
    }
  // A variable outside the working prefix: declared (the clean-up dropped it) or never
  // declared. The record is made first, with room in the table for every id of the clause.
  VexlConstraint *c = vexl_begin_clause (vexl, frame);
  if (vexl_decl_any_released (vexl, lits, num))
    vexl_restore_declared_prefix (vexl);
  for (size_t i = 0; i < num; i++)
    {
      VarID id = vexl_lit2varid (lits[i]);
      if (!f->vars[id].id && !vexl_decl_scope_of (vexl, id))
        vexl_decl_var (vexl, id, 0);
    }
  vexl_finish_clause (vexl, c);
}

} // namespace

void
vexl_add (Vexl *vexl, LitID id)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_add", "'vexl' is null!");
  vexl_witness_keep (vexl);
  // After a preprocessed solve the clause joins the formula as given.
  if (vexl->pre)
    vexl_external_restore (vexl);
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
    vexl_external_restore (vexl);
  VarID new_id = vexl_declare_next_var (vexl, id);
  vexl_decl_var (vexl, new_id, declared - 1);
  return new_id;
}

void
vexl_restore_declared_prefix (Vexl *vexl)
{
  vexl_external_restore (vexl);
  vexl_witness_keep_values (vexl);
  vexl_release_search_state (vexl);
  vexl_drop_all_learnt (vexl);
  const VexlDeclared *d = &vexl->decl;
  vexl_rebuild_prefix (vexl, d->scopes.start, (uint32_t) vexl_stack_count (d->scopes), d->scope_of,
                       d->size);
}

/* ------------------------------------------------------------------------------------------
 * Reset, printing, dependencies, options, release.
 * ---------------------------------------------------------------------------------------- */

void
vexl_reset (Vexl *vexl)
{
  vexl_witness_clear (vexl);
  vexl_external_restore (vexl);
  vexl_working_reset (vexl);
}

void
vexl_print (Vexl *vexl, FILE *out)
{
  clean_up_formula (vexl);
  VexlFormula *formula = &vexl->formula;
  const VexlConstraintList *given = vexl_external_given_clauses (vexl);
  // An empty clause is written as two unit clauses of variable 1: the header counts both
  // lines, and admits at least one variable even when none was ever declared.
  VarID num_vars = vexl_external_given_max_var (vexl); // the formula as given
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
        if (*p <= vexl_external_given_max_var (vexl))
          std::fprintf (out, " %u", *p);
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
vexl_init_deps (Vexl *vexl)
{
  vexl_external_restore (vexl);
  clean_up_formula (vexl);
  // A manager initialised for other clauses goes with the search state that rests on it.
  if (vexl_deps_stale (vexl))
    vexl_witness_keep_values (vexl);
  VexlDepMan *dm = vexl->dm;
  if (vexl_deps_current (vexl))
    return;
  if (vexl->options.verbosity > 1)
    fprintf (stderr, "Initializing dependencies.\n");
  vexl->stats.deps_init++;
  dm->init (dm);
  vexl_deps_note_init (vexl);
  vexl->dep_epoch++;
}

// Before the dependency manager is replaced on a handle that used it: the formula as given
// comes back, the search state goes, and so do the learnt constraints, which rest on the
// dependencies of the old manager. The next solve initialises the new manager.
void
vexl_release_for_new_dep_man (Vexl *vexl)
{
  if (!vexl->inc.solved && !vexl->dm->is_init (vexl->dm))
    return;
  vexl_external_restore (vexl);
  vexl_witness_keep_values (vexl);
  vexl_release_search_state (vexl);
  vexl_drop_all_learnt (vexl);
}

VexlMemMan *
vexl_release_handle (Vexl *vexl)
{
  vexl_witness_clear (vexl);
  vexl_external_restore (vexl);
  vexl_decl_release (vexl);
  vexl_abstraction_release (vexl);
  vexl_cert_release (vexl);
  return vexl_release_working (vexl);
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
