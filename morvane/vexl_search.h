// Functions the search files of the vexl library call among each other: trail and literal
// watchers (vexl_watch.cpp), clause watchers and pure literals (vexl_pure.cpp), the solve loop
// and decisions (vexl_solve.cpp), activities, the heap and undo (vexl_assign.cpp), learning
// (vexl_learn.cpp) and the learnt lists with restarts (vexl_lists.cpp).
#ifndef VEXL_SEARCH_H_INCLUDED
#define VEXL_SEARCH_H_INCLUDED

#include <cstdint>

#include "vexl_types.h"

/* ------------------------------------------------------------------------------------------
 * Literal values.
 * ---------------------------------------------------------------------------------------- */

// The value that makes the literal true: 1 for a positive, -1 for a negative literal.
inline int
vexl_lit_sign (LitID lit)
{
  return lit < 0 ? -1 : 1;
}

inline bool
vexl_lit_is_true (const VexlVar *var, LitID lit)
{
  return var->assignment != 0 && var->assignment == vexl_lit_sign (lit);
}

inline bool
vexl_lit_is_false (const VexlVar *var, LitID lit)
{
  return var->assignment != 0 && var->assignment == -vexl_lit_sign (lit);
}

// A literal settles a clause when it is true and a cube when it is false.
inline bool
vexl_lit_settles (const VexlVar *var, LitID lit, bool is_cube)
{
  return var->assignment != 0 && var->assignment == (is_cube ? -vexl_lit_sign (lit) : vexl_lit_sign (lit));
}

// Own type of a constraint: existential for clauses, universal for cubes.
inline VexlQuantifierType
vexl_own_type (bool is_cube)
{
  return is_cube ? VEXL_QTYPE_FORALL : VEXL_QTYPE_EXISTS;
}

// Counts a move to front of a constraint learnt under an older dependency epoch.
inline void
vexl_count_mtf_dep_epoch (Vexl *vexl, const VexlConstraint *c)
{
  if (c->dep_epoch < vexl->dep_epoch)
    vexl->stats.mtf_ddeps_constr++;
}

/* ------------------------------------------------------------------------------------------
 * Trail and literal watchers (vexl_watch.cpp).
 * ---------------------------------------------------------------------------------------- */

// Result codes of the propagation functions: 0, VEXL_RESULT_SAT (a satisfied cube) or
// VEXL_RESULT_UNSAT (an empty clause); the constraint is left in result_constraint.

// Assigns a variable and appends it to the trail (no propagation). A decision mode opens a new
// decision level.
void push_assigned_variable (Vexl *vexl, VarID id, int value, VexlVarMode mode);

// Makes the pending assignment (antecedent recorded, variable pushed).
void assign_pending (Vexl *vexl);

// Propagates one assigned variable: pure literals first, then the literal watchers.
int propagate_variable_assigned (Vexl *vexl, VarID id);

// Places the first two literal watchers of a constraint at the start of a solve.
int init_literal_watchers_for_constraint (Vexl *vexl, VexlConstraint *c);

// Places the watchers of a new learnt constraint: one on an own-type literal of the asserting
// variable's level m, one on a literal of the asserting level a.
void set_learnt_constraint_lit_watchers (Vexl *vexl, VexlConstraint *c, uint32_t asserting_level,
                                         VarID asserting_var, uint32_t asserting_var_level,
                                         VexlQuantifierType own_type);

// Registers / removes the notify entry of a constraint's left or right watcher on literal lit.
void add_clause_to_notify_list (Vexl *vexl, VexlConstraint *c, bool left, LitID lit,
                                LitID blocking_lit);
void remove_clause_from_notify_list (Vexl *vexl, VexlConstraint *c, bool left, LitID lit);

// The notify list in which a watcher on literal lit of a clause or cube lies.
VexlStack<VexlNotifyEntry> *vexl_litw_notify_list (Vexl *vexl, LitID lit, bool is_cube);

// Blocking literals, shared with clause watching.
enum VexlBlitContext
{
  VEXL_BLIT_LITERAL_WATCHING = 0,
  VEXL_BLIT_CLAUSE_WATCHING = 1
};
VexlConstraint *check_disabling_blocking_lit (Vexl *vexl, LitID blit, VexlConstraintRef ref,
                                              VexlBlitContext context);
void update_blocking_literal (Vexl *vexl, VexlNotifyEntry *entry, LitID lit, bool is_cube);

// True when a learnt constraint is falsified (clause) or satisfied (cube) by a pure literal.
bool has_constraint_spurious_pure_lit (Vexl *vexl, const VexlConstraint *c);

/* ------------------------------------------------------------------------------------------
 * Clause watchers and pure literals (vexl_pure.cpp).
 * ---------------------------------------------------------------------------------------- */

// Gives every literal of every unassigned variable a watched constraint; pure variables are
// assigned (at level 0).
void init_clause_watchers (Vexl *vexl);

// The pure-literal phase of propagating the assigned variable.
void propagate_pure_literals (Vexl *vexl, VarID id);

// A true literal of the clause, or 0.
LitID is_clause_satisfied (Vexl *vexl, VexlConstraint *c);

/* ------------------------------------------------------------------------------------------
 * The solve loop and decisions (vexl_solve.cpp).
 * ---------------------------------------------------------------------------------------- */

// The search's part of vexl_sat, after the prefix clean-up and the incremental set-up of the
// solve: preprocessing, the dependency manager, the watchers, the assumptions, the solve loop.
// The answer; the caller records it and prepares the witness.
VexlResult vexl_search_sat (Vexl *vexl);

/* ------------------------------------------------------------------------------------------
 * Activities, the decision heap and undo (vexl_assign.cpp).
 * ---------------------------------------------------------------------------------------- */

// Bumps the activity of a variable (rescaling all activities above 1e100).
void increase_var_activity (Vexl *vexl, VarID id);

// Moves the heap element at pos up while it is above its parent.
void var_pqueue_up_heap (Vexl *vexl, uint32_t pos);
// Inserts a variable into the heap / takes the variable of highest priority out of it.
void var_pqueue_insert (Vexl *vexl, VarID id);
VarID var_pqueue_remove_top (Vexl *vexl);

// Undoes one assignment; notify says whether the dependency manager was told it is inactive.
// The caller lowers the trail top and adjusts the decision level.
void backtrack_undo_assignment (Vexl *vexl, VarID id, bool notify);

// Undoes every trail entry of decision level `level` or more; the current decision level
// becomes level - 1 and the trail top, bcp_ptr and dm_notified_ptr the new top.
void backtrack_to_level (Vexl *vexl, uint32_t level);

// Clears the pending assignment's fields.
void clear_pending (Vexl *vexl);

// The process-wide random generator of the "rand" decision heuristic.
void vexl_random_seed (uint32_t seed);
uint32_t vexl_random_next (void);

/* ------------------------------------------------------------------------------------------
 * Learning (vexl_learn.cpp).
 * ---------------------------------------------------------------------------------------- */

// Learns a clause (type -1) from result_constraint or a cube (type 1) from result_constraint
// or, when it is null, from a cover set of the total assignment. Returns -1 when the empty
// constraint was derived, otherwise the backtrack level (asserting level + 1) with the pending
// assignment filled in.
int generate_and_add_reason (Vexl *vexl, int type);

// Pieces of learning shared with QPUP learning. The recording data (max_level,
// max_level_count, max_level_var, other_type_lits) follows every literal that enters the
// working constraint, and feeds the class lists of type reduction.
void reset_stop_crit_data (Vexl *vexl);
void update_stop_crit_data (Vexl *vexl, LitID lit, int type);
// Adds an antecedent literal to the resolvent in target (res marks, recording, bump).
void check_marks_and_push (Vexl *vexl, VexlVar *var, LitID lit, VexlStack<LitID> *target,
                           int type);
// A variable whose two literals would meet in the resolvent on pivot, or 0.
VarID peek_tautology (Vexl *vexl, VexlStack<LitID> *work, VexlVar *pivot);
void cover_by_clauses_collect_lit (Vexl *vexl, VexlVar *var, LitID lit);

/* ------------------------------------------------------------------------------------------
 * Learnt lists and restarts (vexl_lists.cpp).
 * ---------------------------------------------------------------------------------------- */

// Derives the start limits of the two learnt lists (at the start of every solve).
void init_learnt_constraint_limits (Vexl *vexl);

// Reduces the learnt clauses (type -1) or cubes (type 1) when the list is full.
void check_resize_learnt_constraints (Vexl *vexl, int type);

// Moves a learnt constraint to the front of its list (the caller counts the dependency epoch).
void learnt_constraint_mtf (Vexl *vexl, VexlConstraint *c);

// Inserts a new learnt constraint at the front of its list.
void learnt_list_push_front (Vexl *vexl, VexlConstraint *c);

// Restarts instead of backtracking to level b; always returns 1.
int check_and_restart (Vexl *vexl, uint32_t b);

// Releases one learnt constraint: unlinks it, removes its literal watchers, frees it.
void cleanup_constraint (Vexl *vexl, VexlConstraint *c);

/* ------------------------------------------------------------------------------------------
 * Termination by the client (vexl_terminate.cpp).
 * ---------------------------------------------------------------------------------------- */

// True when the client's callback, asked every VEXL_TERMINATE_PERIOD decisions, wants the
// search to stop; only called when a callback is set.
bool vexl_terminate_requested (Vexl *vexl);

/* ------------------------------------------------------------------------------------------
 * QPUP learning (vexl_qpup.cpp), entered from generate_and_add_reason after the working
 * constraint has been built and reduced.
 * ---------------------------------------------------------------------------------------- */

// Computes the QPUP constraint for the working constraint (type -1 clause, 1 cube): a record
// in no list and not watched; qpup_uip is set when a UIP was found. The res marks of the
// working literals are cleared (set them again to go on with normal learning).
VexlConstraint *qpup_compute_learnt_constraint (Vexl *vexl, VexlStack<LitID> *working, int type);

// Uses the QPUP constraint instead of normal learning (the caller has reset the working
// constraint and the recording data): -1 without a UIP (the record is released; the search
// ends as after the empty constraint), otherwise the constraint is learnt and watched, the
// flipped UIP is pending, and the answer is the backtrack level (asserting level + 1).
int qpup_import_learnt_constraint (Vexl *vexl, VexlConstraint *c, int type);

// Releases a QPUP record that is not used (statistics-only mode).
void qpup_release_constraint (Vexl *vexl, VexlConstraint *c);

#endif
