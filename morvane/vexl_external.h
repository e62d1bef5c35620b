// The layer of the formula as the client gave it. It holds the declared prefix and its queries,
// the frames and assumptions as the client set them, the witness, and the one reconstruction
// stack (vexl_reconstruct.h) that turns what holds for the working formula into what holds for
// the formula as given. The public calls that change or read the formula after a solve enter
// here; the layer puts the formula as given back where a preprocessed one stands in, then
// calls down.
//
// The layering rule: calls go downwards only. This layer calls the working formula's code
// (vexl.cpp), the search (vexl_solve.cpp and the files of vexl_search.h), the dependency
// managers, the abstraction engine, preprocessing and the incremental bookkeeping of the
// search state (vexl_incremental.h). None of those calls back up into this layer: they read
// no declared prefix and no witness, and they restore nothing; preprocessing records its steps
// through vexl_reconstruct.h alone.
#ifndef VEXL_EXTERNAL_H_INCLUDED
#define VEXL_EXTERNAL_H_INCLUDED

#include <cstdio>

#include "vexl_types.h"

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

// Builds the working prefix again from the declared one (vexl.cpp): every declared variable is
// back in a scope of its declared block, the search state and the learnt constraints are gone,
// and the literals of the clauses are sorted for the new nesting.
void vexl_restore_declared_prefix (Vexl *vexl);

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
