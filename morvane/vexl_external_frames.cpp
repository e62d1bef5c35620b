// The layer of the formula as given: frames and assumptions as the client sets them
// (vexl_push, vexl_pop, vexl_assume, vexl_failed), the assumptions of a solve checked against
// the declared prefix, and the refusal of answer lines under frames or assumptions. The
// mechanism (what a pop deletes, how assumptions enter the search, which learnt constraints
// stay) is described with the working formula's side in vexl_incremental.cpp, which this file
// calls down into.
#include "vexl_error.h"
#include "vexl_external.h"
#include "vexl_incremental.h"
#include "vexl_types.h"

namespace
{

// Checks shared by vexl_push, vexl_pop and vexl_assume.
void
check_incremental_call (Vexl *vexl, const char *name)
{
  VEXL_ABORT_LIB_IF (!vexl, name, "'vexl' is null!");
  VEXL_ABORT_LIB_IF (vexl->options.trace, name,
                     "frames and assumptions cannot be combined with a proof trace!");
  // The changes act on the formula as given.
  vexl_external_restore (vexl);
}

void
check_no_open_clause (Vexl *vexl, const char *name)
{
  VEXL_ABORT_LIB_IF (vexl->scope_opened || !vexl_stack_empty (vexl->add_stack), name,
                     "a scope or clause is still open!");
}

// Builds the working prefix again when lit names a declared variable the clean-up dropped.
void
restore_if_released (Vexl *vexl, LitID lit)
{
  if (vexl_decl_any_released (vexl, &lit, 1))
    vexl_restore_declared_prefix (vexl);
}

} // namespace

void
vexl_external_begin_solve (Vexl *vexl)
{
  VexlIncremental *inc = &vexl->inc;
  VEXL_ABORT_LIB_IF (inc->active && vexl->options.trace, "vexl_sat",
                     "frames and assumptions cannot be combined with a proof trace!");
  // The assumptions given since the last solve, those of this one, lie in the outermost block
  // of the declared prefix.
  if (!vexl_stack_empty (inc->new_assumptions))
    {
      inc->assumed_type = vexl_decl_outermost_type (vexl);
      for (const LitID *p = inc->new_assumptions.start; p < inc->new_assumptions.top; p++)
        VEXL_ABORT_LIB_IF (vexl_decl_block_of (vexl, vexl_lit2varid (*p)) != 0, "vexl_sat",
                           "assumption on a variable outside the outermost block!");
    }
  vexl_incremental_begin_solve (vexl);
}

void
vexl_external_check_qdo (Vexl *vexl)
{
  VEXL_ABORT_LIB_IF (!vexl_stack_empty (vexl->inc.frames)
                         || !vexl_stack_empty (vexl->inc.assumptions),
                     "vexl_print_qdimacs_output",
                     "QDIMACS output cannot be combined with open frames or assumptions!");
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
  vexl_free_search_memory (vexl);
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

  vexl_drop_frame (vexl, depth, keep);
  vexl_free_search_memory (vexl);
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
  restore_if_released (vexl, lit);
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

