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

#endif
