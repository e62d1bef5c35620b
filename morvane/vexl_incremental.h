// Hooks of incremental use (vexl_incremental.cpp) called from the solve and the formula code.
#ifndef VEXL_INCREMENTAL_H_INCLUDED
#define VEXL_INCREMENTAL_H_INCLUDED

#include "vexl_types.h"

// At the start of vexl_sat, after the prefix clean-up: undoes what the clauses added since the
// last solve may contradict (level-0 values, learnt cubes, dependency-based learnt clauses).
void vexl_incremental_begin_solve (Vexl *vexl);

// Undoes the whole trail (level 0 included) and resets the dependency manager.
void vexl_release_search_state (Vexl *vexl);

// Deletes the learnt constraints marked del_mark, with their occurrence entries; drops the
// literal watchers of every constraint (the next solve places them again).
void vexl_delete_marked_learnt (Vexl *vexl);

// At the end of vexl_sat.
void vexl_incremental_end_solve (Vexl *vexl);

#endif
