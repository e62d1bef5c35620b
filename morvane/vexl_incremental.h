// The working formula's side of incremental use (vexl_incremental.cpp), called by the layer of
// the formula as given and by the search; nothing here calls up into that layer.
#ifndef VEXL_INCREMENTAL_H_INCLUDED
#define VEXL_INCREMENTAL_H_INCLUDED

#include "vexl_types.h"

// At the start of vexl_sat, after the prefix clean-up: undoes what the clauses added since the
// last solve may contradict (level-0 values, learnt cubes, dependency-based learnt clauses),
// and makes the assumptions given since the last solve those of this one (assumed_type is set
// by the caller when there are any).
void vexl_incremental_begin_solve (Vexl *vexl);

// Undoes the whole trail (level 0 included) and resets the dependency manager. A pending
// witness reads that state: the caller keeps it first.
void vexl_release_search_state (Vexl *vexl);

// Deletes the learnt constraints marked del_mark, with their occurrence entries; drops the
// literal watchers of every constraint (the next solve places them again).
void vexl_delete_marked_learnt (Vexl *vexl);

// Deletes every learnt clause and cube (after vexl_release_search_state).
void vexl_drop_all_learnt (Vexl *vexl);

// The pop of frame number depth: the clauses after the first keep go, with the learnt
// constraints that rest on them (after vexl_release_search_state).
void vexl_drop_frame (Vexl *vexl, uint32_t depth, uint32_t keep);

// Gives back the search's working memory (trail, heap, watcher lists, learning scratch) after
// vexl_release_search_state and shrinks the occurrence stacks, so that the count of the memory
// manager depends only on the formula and the learnt lists; the last solve's assumptions end.
void vexl_free_search_memory (Vexl *vexl);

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

// Whether the prefix clean-up keeps variables without occurrences (frames or assumptions in
// use).
bool vexl_incremental_keeps_unused_vars (const Vexl *vexl);

// Whether the dependency manager is initialised for the clauses and variables there are now;
// when either changed after its initialisation, the search state is released (which resets
// the manager).
bool vexl_deps_current (Vexl *vexl);
// Whether the manager is initialised but for other clauses or variables (vexl_deps_current
// would release the search state).
bool vexl_deps_stale (Vexl *vexl);
// Notes the clauses the manager was initialised for.
void vexl_deps_note_init (Vexl *vexl);

// Releases the incremental state of the handle (vexl_delete).
void vexl_incremental_release (Vexl *vexl);

#endif
