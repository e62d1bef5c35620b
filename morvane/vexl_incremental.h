// Hooks of incremental use (vexl_incremental.cpp) called from the solve and the formula code.
#ifndef VEXL_INCREMENTAL_H_INCLUDED
#define VEXL_INCREMENTAL_H_INCLUDED

#include "vexl_preprocess.h"
#include "vexl_types.h"

// At the start of vexl_sat, after the prefix clean-up: undoes what the clauses added since the
// last solve may contradict (level-0 values, learnt cubes, dependency-based learnt clauses).
void vexl_incremental_begin_solve (Vexl *vexl);

// Undoes the whole trail (level 0 included) and resets the dependency manager.
void vexl_release_search_state (Vexl *vexl);

// Deletes the learnt constraints marked del_mark, with their occurrence entries; drops the
// literal watchers of every constraint (the next solve places them again).
void vexl_delete_marked_learnt (Vexl *vexl);

// Before vexl_configure replaces the dependency manager: releases what rests on the old one.
void vexl_release_for_new_dep_man (Vexl *vexl);

// At the end of vexl_sat.
void vexl_incremental_end_solve (Vexl *vexl);

// After the search structures are cleared: makes the assumptions the first decisions (one
// level each). VEXL_RESULT_UNSAT / _SAT when a variable is assumed with both values (by the
// outermost block's type), else VEXL_RESULT_UNKNOWN.
VexlResult vexl_place_assumptions (Vexl *vexl);

// Marks as failed the assumptions that the values of c's literals rest on (nothing without
// assumptions). / Marks every assumption as failed.
void vexl_failed_from_constraint (Vexl *vexl, VexlConstraint *c);
void vexl_failed_all (Vexl *vexl);

// Moves the assumptions whose variable occurs in no clause behind the stack's top (counted in
// num_set_aside): they have no effect on that solve and are never failed.
void vexl_set_aside_unused_assumptions (Vexl *vexl);

// Builds the working prefix again when lit names a declared variable the clean-up dropped.
void vexl_restore_if_released (Vexl *vexl, LitID lit);

// Whether the prefix clean-up keeps variables without occurrences (frames or assumptions in
// use).
bool vexl_incremental_keeps_unused_vars (const Vexl *vexl);

// Refuses QDIMACS answer lines while frames are open or the last solve had assumptions.
void vexl_incremental_check_qdo (Vexl *vexl);

// Whether the dependency manager is initialised for the clauses and variables there are now;
// when either changed after its initialisation, the search state is released (which resets
// the manager).
bool vexl_deps_current (Vexl *vexl);
// Notes the clauses the manager was initialised for.
void vexl_deps_note_init (Vexl *vexl);

// Releases the incremental state of the handle (vexl_delete).
void vexl_incremental_release (Vexl *vexl);

// The prefix as declared (vexl_query.cpp). Declared scope 0 is the default scope; each
// vexl_new_scope opens the next one.
void vexl_decl_new_scope (Vexl *vexl, VexlQuantifierType type);
// The declared scope of the newest scope.
uint32_t vexl_decl_last_scope (const Vexl *vexl);
// Records that the client declared id in the given declared scope (a variable declared again
// after the clean-up dropped it moves to the new scope).
void vexl_decl_var (Vexl *vexl, VarID id, uint32_t scope);
// 1 + the declared scope of id, 0 for an id never declared.
uint32_t vexl_decl_scope_of (const Vexl *vexl, VarID id);
// The quantifier type of a declared scope.
VexlQuantifierType vexl_decl_scope_type (const Vexl *vexl, uint32_t scope);
// The block of id in the declared prefix (0 outermost; empty scopes are skipped, neighbours of
// one type are one block); id must be declared.
Nesting vexl_decl_block_of (Vexl *vexl, VarID id);
// Whether a literal of the values names a declared variable that the clean-up took out of the
// working prefix.
bool vexl_decl_any_released (const Vexl *vexl, const LitID *values, size_t num);
void vexl_decl_release (Vexl *vexl);
// At the end of vexl_sat: the witness is pending; it is computed when first read, or when
// the formula or the search state is about to change (vexl_witness_keep).
void vexl_witness_prepare (Vexl *vexl);
// Computes a pending witness from the search state of the last solve and fixes its values.
void vexl_witness_fix (Vexl *vexl);
// Before a change that would lose the search state of the last solve: a pending witness is
// computed first, so that it outlives the change.
inline void
vexl_witness_keep (Vexl *vexl)
{
  if (vexl->decl.witness_state == VEXL_WITNESS_PENDING)
    vexl_witness_fix (vexl);
}
// Before the search state of the last solve goes for a change that keeps its answer (a clause
// after a preprocessed solve, a variable of no clause back in the prefix): the witness is
// computed, and the search's values are kept for vexl_get_value.
void vexl_witness_keep_values (Vexl *vexl);
// The search's value of id after the last solve (vexl_get_value).
VexlAssignment vexl_witness_search_value (Vexl *vexl, VarID id);
// Ends the witness of the last solve (vexl_sat, vexl_push, vexl_pop, vexl_reset).
void vexl_witness_clear (Vexl *vexl);
// The QDIMACS answer lines' values ("V lit 0" each) of the witness.
void vexl_witness_print (Vexl *vexl, FILE *out);

// Builds the working prefix again from the declared one (vexl.cpp): every declared variable is
// back in a scope of its declared block, the search state and the learnt constraints are gone,
// and the literals of the clauses are sorted for the new nesting.
void vexl_restore_declared_prefix (Vexl *vexl);

#endif
