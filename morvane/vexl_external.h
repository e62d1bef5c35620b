// The layer of the formula as the client gave it. It holds the declared prefix and its queries,
// the frames and assumptions as the client set them, the witness, and the one reconstruction
// stack (vexl_reconstruct.h) that turns what holds for the working formula into what holds for
// the formula as given. The public calls that solve, change or read the formula after a solve
// enter here (vexl_external*.cpp); the layer keeps what the last solve left for the client,
// puts the formula as given back where a preprocessed one stands in, then calls down.
//
// The layering rule: calls go downwards only, through these tiers from the top.
//   this layer               vexl_external*.cpp; the answer lines (vexl_report.cpp) read it
//   the engines              vexl_solve.cpp (vexl_search_sat and its loop), vexl_abstraction*.cpp,
//                            vexl_gates.cpp
//   preprocessing            vexl_preprocess*.cpp, its steps pushed through vexl_reconstruct.h
//   the working formula      vexl.cpp: the handle, scopes, variables, clauses, prefix clean-up
//   the state between solves vexl_incremental.cpp
//   the search               vexl_watch, vexl_pure, vexl_learn, vexl_qpup, vexl_lists
//   the assignments          vexl_assign.cpp: undo, activities, the decision heap
//   beneath all              the dependency managers, memory, options and their defaults
// vexl_configure is a public call beside this layer: it asks the layer to release what rests on
// an old dependency manager.
// Nothing beneath this layer calls into it: it reads no declared prefix and no witness, and it
// restores nothing. The layer hands down what the lower parts need as data (the declared
// scopes for a rebuilt prefix, the frame of a new clause, the type of the assumed block). The
// one call back into the layer's files is the witness check, which solves separate handles
// through vexl.h as any client would.
#ifndef VEXL_EXTERNAL_H_INCLUDED
#define VEXL_EXTERNAL_H_INCLUDED

#include <cstdio>

#include "vexl_types.h"

/* ------------------------------------------------------------------------------------------
 * The formula as given behind a preprocessed one, and the changes (vexl_external.cpp).
 * ---------------------------------------------------------------------------------------- */

// Puts the formula as given back where a preprocessed one stands in: a pending witness is
// computed first and the search's values are kept; the search state and the learnt
// constraints of the preprocessed formula go, the original clauses come back, the variables
// made by expansion go, and the reconstruction stack is emptied. Nothing happens when no
// preprocessed formula is in place.
void vexl_external_restore (Vexl *vexl);

// The clauses as given (those kept aside while a preprocessed formula is in place) and the
// largest declared id of the formula as given.
const VexlConstraintList *vexl_external_given_clauses (Vexl *vexl);
VarID vexl_external_given_max_var (Vexl *vexl);

// Builds the working prefix again from the declared one: every declared variable is back in a
// scope of its declared block, the search state and the learnt constraints are gone (the
// search's values kept for vexl_get_value), and the literals of the clauses are sorted for the
// new nesting.
void vexl_restore_declared_prefix (Vexl *vexl);

// Before vexl_configure replaces the dependency manager: releases what rests on the old one.
void vexl_release_for_new_dep_man (Vexl *vexl);

/* ------------------------------------------------------------------------------------------
 * Frames and assumptions as the client sets them (vexl_external_frames.cpp).
 * ---------------------------------------------------------------------------------------- */

// At the start of vexl_sat, after the prefix clean-up: the assumptions given since the last
// solve are checked against the declared prefix, then the working formula's side
// (vexl_incremental_begin_solve) makes them those of this solve.
void vexl_external_begin_solve (Vexl *vexl);

// Refuses QDIMACS answer lines while frames are open or the last solve had assumptions.
void vexl_external_check_qdo (Vexl *vexl);

/* ------------------------------------------------------------------------------------------
 * The declared prefix (vexl_external_prefix.cpp).
 * ---------------------------------------------------------------------------------------- */

// Declared scope 0 is the default scope; each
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
// Releases the declared prefix (the witness is cleared before).
void vexl_decl_release (Vexl *vexl);
// Numbers the blocks again after a declaration changed them (block_of is current after it).
void vexl_decl_update_blocks (Vexl *vexl);
// The type of the declared outermost block, VEXL_QTYPE_UNDEF when no variable is declared.
VexlQuantifierType vexl_decl_outermost_type (const Vexl *vexl);

/* ------------------------------------------------------------------------------------------
 * The witness of the last solve (vexl_external_witness.cpp).
 * ---------------------------------------------------------------------------------------- */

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

/* ------------------------------------------------------------------------------------------
 * The reconstruction stack read back (vexl_external_reconstruct.cpp).
 * ---------------------------------------------------------------------------------------- */

// After the search, while a preprocessed formula stands in: the removed variables of the
// witness block get their values back (replaying the witness entries from the newest).
void vexl_reconstruct_witness (Vexl *vexl);

// Takes back the values that the replay gave to variables off the trail (before the formula
// as given is put back).
void vexl_reconstruct_unshow (Vexl *vexl);

#endif
