// Trail, literal watchers with blocking literals and notify lists, and propagation of one
// assigned variable (pure literals first, then the literal watchers); the pending assignment
// made, and literals written with their values for the search's traces (print_lits).
#include <cstdio>

#include "vexl_dep_man_qdag.h"
#include "vexl_error.h"
#include "vexl_search.h"

namespace
{

// Results of a watcher scan besides a position.
const int32_t WATCH_NONE = -1;
// Both results are negative while positions start at 0, so p >= 0 is enough to test for a position
// found.
const int32_t WATCH_SETTLED = -2;

inline VexlVar *
var_of (Vexl *vexl, LitID lit)
{
  return vexl_lit2var (vexl, lit);
}

} // namespace

/* ------------------------------------------------------------------------------------------
 * Assigning.
 * ---------------------------------------------------------------------------------------- */

void
push_assigned_variable (Vexl *vexl, VarID id, int value, VexlVarMode mode)
{
  VexlVar *var = vexl->formula.vars + id;
  VexlStats *st = &vexl->stats;
  bool exists = vexl_var_is_existential (var);

  st->pushed_assignments++;
  if (mode == VEXL_VARMODE_UNIT)
    {
      st->pushed_unit_literals++;
      if (vexl->cur_decision_level == 0)
        st->pushed_unit_literals_top++;
      if (!exists)
        st->pushed_univ_unit_literals++;
    }
  else if (mode == VEXL_VARMODE_PURE)
    {
      st->pushed_pure_literals++;
      if (vexl->cur_decision_level == 0)
        st->pushed_pure_literals_top++;
    }
  // The cached value is compared before it is overwritten below. With value 1 or -1, a cached 0
  // counts as no flip.
  if (var->cached_assignment == -value)
    st->assignment_flips++;

  // Phase saving.
  if (exists ? !vexl->options.no_exists_cache : !vexl->options.no_univ_cache)
    var->cached_assignment = value;

  var->assignment = value;
  var->mode = mode;

  // A branch opens its level before the level is recorded: at level 3 the branching variable gets
  // level 4, and units or pure literals pushed after it at that level also get 4.
  if (mode == VEXL_VARMODE_LBRANCH || mode == VEXL_VARMODE_RBRANCH)
    {
      vexl->cur_decision_level++;
      var->decision_level = (int32_t) vexl->cur_decision_level;
      vexl_stack_push (vexl->mem, vexl->dec_vars, id);
    }
  else
    var->decision_level = (int32_t) vexl->cur_decision_level;

  // The count is read before the push, so trail_pos is the variable's own index: with 5 entries on
  // the trail it becomes 5.
  var->trail_pos = (int32_t) vexl_stack_count (vexl->trail);
  vexl_stack_push (vexl->mem, vexl->trail, id);

  if (vexl->options.verbosity >= 2)
    std::fprintf (stderr, "push assigned var.: id=%d, type=%c(%d), dlevel=%d, val=%d, mode=%d\n",
                  (int) id, exists ? 'E' : 'A', (int) var->scope->nesting, var->decision_level,
                  value, (int) mode);
}

// Carries out the assignment held in the pending_ fields. The antecedent is stored even when null,
// which overwrites one left from an earlier assignment; it is set here because
// push_assigned_variable does not touch it.
void
assign_pending (Vexl *vexl)
{
  VexlVar *var = vexl->formula.vars + vexl->pending_var;
  var->antecedent = vexl->pending_antecedent;
  if (var->antecedent)
    var->antecedent->is_reason = 1;
  push_assigned_variable (vexl, vexl->pending_var, vexl->pending_value, vexl->pending_mode);
}

// Literal -5 of an existential variable at nesting 2 prints as E(2)-5. If the variable is false at
// level 3, a bracket with F, the mode's letter and @3 follows. T or F is the variable's value, not
// the literal's, so -5 itself is true here.
void
print_lits (Vexl *vexl, LitID *lits, uint32_t num_lits)
{
  // The mode is used directly as the index, so the letters must stay in the order of the
  // VexlVarMode values, and those must stay below 8.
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
 * Blocking literals and notify lists.
 * ---------------------------------------------------------------------------------------- */

// Inline in the propagation loop, which visits every entry of a notify list.
static inline VexlConstraint *
check_blit (Vexl *vexl, LitID blit, VexlConstraintRef ref, VexlBlitContext context)
{
  // The kind comes from the reference, where vexl_ref_make put it, so the verdict rests on the
  // blocking literal and ref alone. A null result tells the caller to skip the constraint.
  bool is_cube = vexl_ref_is_cube (ref);
  bool skip = vexl_lit_settles (var_of (vexl, blit), blit, is_cube);
  if (context == VEXL_BLIT_LITERAL_WATCHING)
    {
      vexl->stats.blits_tested++;
      if (skip)
        vexl->stats.blits_disabled++;
    }
  else
    {
      vexl->stats.blits_pure_tested++;
      if (skip)
        vexl->stats.blits_pure_disabled++;
    }
  return skip ? nullptr : vexl_ref_constraint (ref);
}

// Offers the inline check_blit as an ordinary function. The context chooses which pair of counters
// grows and has no effect on the result.
VexlConstraint *
check_disabling_blocking_lit (Vexl *vexl, LitID blit, VexlConstraintRef ref,
                              VexlBlitContext context)
{
  return check_blit (vexl, blit, ref, context);
}

// lit must be assigned and settle the constraint, because its decision level is compared. If the
// old literal settles at level 2 and lit at level 5, the old one stays: backtracking to level 3
// undoes lit but not the old literal.
void
update_blocking_literal (Vexl *vexl, VexlNotifyEntry *entry, LitID lit, bool is_cube)
{
  vexl->stats.blit_update_calls++;
  LitID old = entry->blocking_lit;
  VexlVar *old_var = var_of (vexl, old);
  // Keep a settling literal that survives backtracking at least as long as the new one.
  if (vexl_lit_settles (old_var, old, is_cube)
      && old_var->decision_level <= var_of (vexl, lit)->decision_level)
    return;
  entry->blocking_lit = lit;
  vexl->stats.blit_update_done++;
}

// Clauses and cubes share these lists. A clause watching -5 and a cube watching 5 both land in the
// on-true list of variable 5, because setting it to true falsifies the one literal and satisfies
// the other.
VexlStack<VexlNotifyEntry> *
vexl_litw_notify_list (Vexl *vexl, LitID lit, bool is_cube)
{
  VexlVar *var = var_of (vexl, lit);
  // A clause watcher is visited when its literal becomes false, a cube watcher when true.
  bool on_true = (lit > 0) == is_cube;
  return on_true ? &var->litw_notify_on_true : &var->litw_notify_on_false;
}

void
add_clause_to_notify_list (Vexl *vexl, VexlConstraint *c, bool left, LitID lit, LitID blocking_lit)
{
  VexlStack<VexlNotifyEntry> *list = vexl_litw_notify_list (vexl, lit, c->is_cube);
  // The count before the push is the index of the new entry. The constraint keeps it so that
  // removal needs no search; code that moves an entry must therefore update this position too.
  uint32_t pos = (uint32_t) vexl_stack_count (*list);
  VexlNotifyEntry entry = { blocking_lit, vexl_ref_make (c, c->is_cube) };
  vexl_stack_push (vexl->mem, *list, entry);
  if (left)
    c->lwatcher_notify_pos = pos;
  else
    c->rwatcher_notify_pos = pos;
}

// Removes without a search by moving the last entry into the gap. With 4 entries and j = 1, entry
// 3 goes to slot 1 and 3 entries remain. The order changes, so a caller walking the list must look
// at the same index again.
void
remove_clause_from_notify_list (Vexl *vexl, VexlConstraint *c, bool left, LitID lit)
{
  VexlStack<VexlNotifyEntry> *list = vexl_litw_notify_list (vexl, lit, c->is_cube);
  uint32_t j = left ? c->lwatcher_notify_pos : c->rwatcher_notify_pos;
  VexlNotifyEntry last = vexl_stack_pop (*list);
  // The popped entry was the one to remove, so nothing has to move.
  if (j == vexl_stack_count (*list))
    return;
  list->start[j] = last;
  VexlConstraint *m = vexl_ref_constraint (last.constraint);
  // The moved constraint's watcher in this list lies on lit or, for the other kind, on -lit.
  LitID mlit = ((bool) m->is_cube == (bool) c->is_cube) ? lit : -lit;
  // The literal tells which of m's two watchers the moved entry belongs to. This relies on
  // lwatcher_pos agreeing with the entries in the lists, so the two must be changed together.
  if (m->lits[m->lwatcher_pos] == mlit)
    m->lwatcher_notify_pos = j;
  else
    m->rwatcher_notify_pos = j;
}

// Looks for a literal that counts against the constraint because of a pure-literal assignment: a
// false existential one in a clause, or a true universal one in a cube. Unless no_spure_literals
// is set, a learnt constraint with such a literal is not used as unit, empty or satisfied.
bool
has_constraint_spurious_pure_lit (Vexl *vexl, const VexlConstraint *c)
{
  for (uint32_t i = 0; i < c->num_lits; i++)
    {
      LitID lit = c->lits[i];
      VexlVar *var = var_of (vexl, lit);
      if (var->mode != VEXL_VARMODE_PURE)
        continue;
      if (c->is_cube)
        {
          if (!vexl_var_is_existential (var) && vexl_lit_is_true (var, lit))
            return true;
        }
      else if (vexl_var_is_existential (var) && vexl_lit_is_false (var, lit))
        return true;
    }
  return false;
}

/* ------------------------------------------------------------------------------------------
 * Watcher scans.
 * ---------------------------------------------------------------------------------------- */

namespace
{

// Scans positions from down to to of c for a watcher position. filter is a quantifier type,
// or 0 for the dependency filter against the literal at from + 1. entry, when given, is the
// notify entry being processed (propagation), which is offered a settling literal found.
int32_t
scan_watcher_pos (Vexl *vexl, VexlConstraint *c, int32_t from, int32_t to, int filter,
                  VexlNotifyEntry *entry, bool propagating)
{
  // The scan stops at the first hit of either kind, so a returned position does not show that no
  // literal further left settles the constraint. When from is below to, as with a right watcher at
  // 0, the result is WATCH_NONE at once.
  VexlStats *st = &vexl->stats;
  st->litw_find_calls++;
  bool is_cube = c->is_cube;
  VexlVar *ref_var = nullptr;
  for (int32_t p = from; p >= to; p--)
    {
      st->litw_lit_visits++;
      LitID lit = c->lits[p];
      VexlVar *var = var_of (vexl, lit);
      if (var->assignment)
        {
          if (vexl_lit_settles (var, lit, is_cube))
            {
              if (propagating)
                update_blocking_literal (vexl, entry, lit, is_cube);
              return WATCH_SETTLED;
            }
          // An assigned literal that does not settle the constraint is treated as absent.
          continue;
        }
      if (filter != 0)
        {
          if (var->scope->type == filter)
            return p;
          continue;
        }
      st->dep_lwatched++;
      // Loaded when first needed. The literal at from + 1 must be the right watcher or its
      // candidate, which is why callers using the dependency filter start one position before it.
      if (!ref_var)
        ref_var = var_of (vexl, c->lits[from + 1]);
      if (var->scope->type == ref_var->scope->type)
        return p;
      VexlDepMan *dm = vexl->dm;
      // Until the dependency manager is initialised, propagation accepts the unassigned literal
      // without a dependency test. The setup scan has no such shortcut and goes on to depends.
      if (propagating && !dm->is_init (dm))
        return p;
      st->dep_tested++;
      // A literal of the other type holds back a unit implication only if the dependency manager
      // relates it to the reference literal. An unrelated one is passed over, as quantifier
      // reduction could drop it.
      if (dm->depends (dm, var->id, ref_var->id))
        return p;
      st->dep_skipped++;
    }
  return WATCH_NONE;
}

inline int32_t
find_watcher_pos (Vexl *vexl, VexlConstraint *c, int32_t from, int32_t to, int filter,
                  VexlNotifyEntry *entry)
{
  return scan_watcher_pos (vexl, c, from, to, filter, entry, true);
}

inline int32_t
find_init_watcher_pos (Vexl *vexl, VexlConstraint *c, int32_t from, int32_t to, int filter)
{
  return scan_watcher_pos (vexl, c, from, to, filter, nullptr, false);
}

// The caller hands in its own switch, so moving to the front after a unit and after an empty or
// satisfied constraint can be turned off separately.
void
learnt_moved_to_front (Vexl *vexl, VexlConstraint *c, int32_t no_mtf_option)
{
  if (no_mtf_option)
    return;
  vexl_count_mtf_dep_epoch (vexl, c);
  learnt_constraint_mtf (vexl, c);
}

} // namespace

// Records the unit implication of a constraint on literal lit of variable id.
static VexlConstraint *
handle_detected_unit_constraint (Vexl *vexl, VexlConstraint *c, LitID lit, VarID id)
{
  VexlStats *st = &vexl->stats;
  // The constraint is returned on this path too, so the result does not tell whether an assignment
  // was made. Antecedent and trail stay unchanged here.
  if (!vexl->options.no_spure_literals && c->learnt && has_constraint_spurious_pure_lit (vexl, c))
    {
      if (c->is_cube)
        st->ignored_unit_cubes++;
      else
        st->ignored_unit_clauses++;
      return c;
    }
  VexlVar *var = vexl->formula.vars + id;
  var->antecedent = c;
  c->is_reason = 1;
  if (c->learnt)
    {
      learnt_moved_to_front (vexl, c, vexl->options.no_unit_mtf);
      if (c->is_cube)
        {
          st->unit_lcubes++;
          if (c->is_taut)
            st->unit_taut_lcubes++;
        }
      else
        {
          st->unit_lclauses++;
          if (c->is_taut)
            st->unit_taut_lclauses++;
        }
    }
  // A clause needs its last literal true, a cube's last literal is made false. For literal -7 a
  // clause gives variable 7 the value -1, a cube gives it 1.
  int value = c->is_cube ? -vexl_lit_sign (lit) : vexl_lit_sign (lit);
  push_assigned_variable (vexl, id, value, VEXL_VARMODE_UNIT);
  return c;
}

/* ------------------------------------------------------------------------------------------
 * Setting up watchers.
 * ---------------------------------------------------------------------------------------- */

int
init_literal_watchers_for_constraint (Vexl *vexl, VexlConstraint *c)
{
  // For an empty constraint last is -1, so the scan finds nothing and the case below for no free
  // literal of the own type applies.
  int32_t last = (int32_t) c->num_lits - 1;
  int32_t rw = find_init_watcher_pos (vexl, c, last, 0, vexl_own_type (c->is_cube));
  if (rw == WATCH_NONE)
    {
      if (!vexl->options.no_spure_literals && c->learnt && has_constraint_spurious_pure_lit (vexl, c))
        return 0;
      // With no unassigned literal of the own type left, reduction removes the rest: the clause is
      // false, or dually the cube is true.
      return c->is_cube ? VEXL_RESULT_SAT : VEXL_RESULT_UNSAT;
    }
  if (rw == WATCH_SETTLED)
    return 0;
  int32_t lw = find_init_watcher_pos (vexl, c, rw - 1, 0, 0);
  if (lw == WATCH_NONE)
    {
      // No literal before rw qualifies as a partner, so the constraint is unit; it is assigned at
      // once and gets no watchers. A constraint of one literal ends here: rw is 0 and the second
      // scan starts at -1.
      LitID lit = c->lits[rw];
      handle_detected_unit_constraint (vexl, c, lit, vexl_lit2varid (lit));
      return 0;
    }
  if (lw == WATCH_SETTLED)
    return 0;
  c->rwatcher_pos = rw;
  c->lwatcher_pos = lw;
  // Each watched literal serves as its own first blocking literal. It is unassigned now, so it
  // cannot settle the constraint yet; propagation replaces it when it meets a literal that does.
  add_clause_to_notify_list (vexl, c, false, c->lits[rw], c->lits[rw]);
  add_clause_to_notify_list (vexl, c, true, c->lits[lw], c->lits[lw]);
  return 0;
}

void
set_learnt_constraint_lit_watchers (Vexl *vexl, VexlConstraint *c, uint32_t asserting_level,
                                    VarID asserting_var, uint32_t asserting_var_level,
                                    VexlQuantifierType own_type)
{
  VexlDepMan *dm = vexl->dm;
  // pa is the rightmost literal at the asserting level that is of the own type or related to
  // asserting_var; pm is an own-type literal at asserting_var's level. pa keeps its first hit,
  // while pm moves further left with later hits until pa is found. Two different levels keep the
  // positions apart.
  int32_t pa = -1, pm = -1;
  for (int32_t p = (int32_t) c->num_lits - 1; p >= 0 && (pa < 0 || pm < 0); p--)
    {
      VexlVar *var = var_of (vexl, c->lits[p]);
      bool own = var->scope->type == own_type;
      if (pa < 0 && var->decision_level == (int32_t) asserting_level
          && (own || dm->depends (dm, var->id, asserting_var)))
        pa = p;
      if (own && var->decision_level == (int32_t) asserting_var_level)
        pm = p;
    }
  // One literal cannot carry two watchers, so this must leave before the check below would abort.
  if (c->num_lits == 1)
    return;
  if (pa < 0 || pm < 0)
    VEXL_ABORT_LIB ("set_learnt_constraint_lit_watchers",
                    "Failed to set lit-watcher in learnt constraint!");
  // The larger position becomes the right watcher: pa = 2 and pm = 5 give right 5 and left 2.
  // Propagation depends on this order when it searches for a left watcher from rwatcher_pos - 1
  // downwards.
  c->rwatcher_pos = pa > pm ? pa : pm;
  c->lwatcher_pos = pa > pm ? pm : pa;
  LitID rlit = c->lits[c->rwatcher_pos], llit = c->lits[c->lwatcher_pos];
  add_clause_to_notify_list (vexl, c, false, rlit, rlit);
  add_clause_to_notify_list (vexl, c, true, llit, llit);
}

/* ------------------------------------------------------------------------------------------
 * Propagation.
 * ---------------------------------------------------------------------------------------- */

namespace
{

// Samples the notify-list statistics for the lists visited when var gets value.
void
sample_notify_lists (Vexl *vexl, VexlVar *var, bool value_true)
{
  VexlStats *st = &vexl->stats;
  const VexlStack<VexlNotifyEntry> &litw
      = value_true ? var->litw_notify_on_true : var->litw_notify_on_false;
  const VexlStack<VexlClauseWatcherLink> &clausew
      = value_true ? var->clausew_notify_on_true : var->clausew_notify_on_false;
  st->litw_notify_list_cnt += vexl_stack_count (litw);
  st->litw_notify_list_size += vexl_stack_size (litw);
  st->clausew_notify_list_cnt += vexl_stack_count (clausew);
  st->clausew_notify_list_size += vexl_stack_size (clausew);
  st->occ_cnt += vexl_stack_count (var->neg_occ_clauses) + vexl_stack_count (var->pos_occ_clauses);
}

// Handles an empty clause or satisfied cube; true when it ends propagation.
bool
handle_empty_or_satisfied (Vexl *vexl, VexlConstraint *c)
{
  VexlStats *st = &vexl->stats;
  if (c->learnt)
    {
      // A learnt constraint with a spurious pure literal does not end propagation: false is
      // returned before result_constraint is set.
      if (!vexl->options.no_spure_literals && has_constraint_spurious_pure_lit (vexl, c))
        {
          if (c->is_cube)
            st->ignored_sat_cubes++;
          else
            st->ignored_empty_clauses++;
          return false;
        }
      learnt_moved_to_front (vexl, c, vexl->options.no_res_mtf);
      if (c->is_cube)
        {
          st->sat_lcubes++;
          if (c->is_taut)
            st->sat_taut_lcubes++;
        }
      else
        {
          st->empty_lclauses++;
          if (c->is_taut)
            st->empty_taut_lclauses++;
        }
    }
  vexl->result_constraint = c;
  if (c->is_cube)
    st->sat_cubes++;
  return true;
}

} // namespace

// Visits the constraints watching this variable and moves their watchers, assigns units, or stops
// at the first empty clause or satisfied cube with UNSAT or SAT. The variable must already be
// assigned, since its value picks the list. Units found here go onto the trail and are not
// propagated by this walk.
int
propagate_variable_assigned (Vexl *vexl, VarID id)
{
  VexlVar *var = vexl->formula.vars + id;
  bool value_true = var->assignment == VEXL_ASSIGNMENT_TRUE;
  sample_notify_lists (vexl, var, value_true);
  var->propagated = 1;

  if (!vexl->options.no_pure_literals)
    propagate_pure_literals (vexl, id);

  VexlStats *st = &vexl->stats;
  // The walked list never receives entries during the walk: new watchers lie on unassigned
  // literals, and this variable is assigned. Entries are re-read by index after every change.
  VexlStack<VexlNotifyEntry> *list = value_true ? &var->litw_notify_on_true : &var->litw_notify_on_false;
  uint32_t i = 0;
  // The count is read again each round because moving a watcher away shortens the list.
  while (i < vexl_stack_count (*list))
    {
      // Entries whose blocking literal settles their constraint are passed over in a tight
      // loop, counted as tested and disabled in one step.
      {
        VexlVar *vars = vexl->formula.vars;
        VexlNotifyEntry *s = list->start + i, *p = s, *t = list->top;
        while (p < t
               && vexl_lit_settles (vars + vexl_lit2varid (p->blocking_lit), p->blocking_lit,
                                    vexl_ref_is_cube (p->constraint)))
          p++;
        uint64_t skipped = (uint64_t) (p - s);
        st->blits_tested += skipped;
        st->blits_disabled += skipped;
        i += (uint32_t) skipped;
        // This leaves the outer loop: no entry is left after the skipped ones.
        if (p == t)
          break;
      }
      VexlNotifyEntry *e = list->start + i;
      // The loop above counted just the entries it passed over; this call counts the one it
      // stopped at.
      VexlConstraint *c
          = check_blit (vexl, e->blocking_lit, e->constraint, VEXL_BLIT_LITERAL_WATCHING);
      if (!c)
        {
          i++;
          continue;
        }
      st->litw_update_calls++;
      bool is_cube = c->is_cube;
      int own_type = vexl_own_type (is_cube);
      // Copied now because removing the entry puts another one into its slot, after which e no
      // longer belongs to c.
      LitID blit = e->blocking_lit;
      LitID l = c->lits[c->lwatcher_pos], r = c->lits[c->rwatcher_pos];
      VexlVar *lvar = var_of (vexl, l), *rvar = var_of (vexl, r);
      if (vexl_lit_settles (lvar, l, is_cube))
        {
          update_blocking_literal (vexl, e, l, is_cube);
          st->litw_update_sat_by_lw++;
          i++;
          continue;
        }
      if (vexl_lit_settles (rvar, r, is_cube))
        {
          update_blocking_literal (vexl, e, r, is_cube);
          st->litw_update_sat_by_rw++;
          i++;
          continue;
        }
      int32_t last = (int32_t) c->num_lits - 1;
      if (!rvar->assignment)
        {
          // The left watcher was hit.
          int32_t p = find_watcher_pos (vexl, c, c->rwatcher_pos - 1, 0, 0, e);
          if (p == WATCH_SETTLED)
            {
              i++;
              continue;
            }
          if (p >= 0)
            {
              // Removal comes before adding, which overwrites the stored list position. The former
              // last entry now sits in slot i, so i is not advanced.
              remove_clause_from_notify_list (vexl, c, true, l);
              c->lwatcher_pos = p;
              add_clause_to_notify_list (vexl, c, true, c->lits[p], blit);
              continue;
            }
          int32_t q = find_watcher_pos (vexl, c, last, 0, own_type, e);
          if (q == WATCH_SETTLED)
            {
              i++;
              continue;
            }
          // No free own-type literal lies right of r and no partner left of it, so r is implied.
          if (q == c->rwatcher_pos)
            {
              handle_detected_unit_constraint (vexl, c, r, rvar->id);
              i++;
              continue;
            }
          // A free literal to the right, possibly unassigned by backtracking, becomes the right
          // watcher. With the old one at 4 and q = 7, positions 6 to 4 are tried; 4 fits at the
          // latest, being unassigned and of the same type.
          int32_t rr = find_watcher_pos (vexl, c, q - 1, c->rwatcher_pos, 0, e);
          if (rr == WATCH_SETTLED)
            {
              i++;
              continue;
            }
          if (rr == c->rwatcher_pos)
            {
              // The old right watcher becomes the left one; its entry stays in place.
              remove_clause_from_notify_list (vexl, c, true, l);
              // The position must be taken over before the new right watcher is added, since that
              // overwrites rwatcher_notify_pos.
              c->lwatcher_notify_pos = c->rwatcher_notify_pos;
              c->lwatcher_pos = c->rwatcher_pos;
              c->rwatcher_pos = q;
              add_clause_to_notify_list (vexl, c, false, c->lits[q], blit);
            }
          else
            {
              remove_clause_from_notify_list (vexl, c, false, r);
              c->rwatcher_pos = q;
              add_clause_to_notify_list (vexl, c, false, c->lits[q], blit);
              remove_clause_from_notify_list (vexl, c, true, l);
              c->lwatcher_pos = rr;
              add_clause_to_notify_list (vexl, c, true, c->lits[rr], blit);
            }
          continue;
        }

      // The right watcher is assigned and does not settle the constraint.
      int32_t q = find_watcher_pos (vexl, c, last, 0, own_type, e);
      if (q == WATCH_SETTLED)
        {
          i++;
          continue;
        }
      if (q == WATCH_NONE)
        {
          // A false result means a spurious pure literal was found, so the entry is passed over
          // and the walk goes on.
          if (handle_empty_or_satisfied (vexl, c))
            return is_cube ? VEXL_RESULT_SAT : VEXL_RESULT_UNSAT;
          i++;
          continue;
        }
      int32_t rr = find_watcher_pos (vexl, c, q - 1, 0, 0, e);
      if (rr == WATCH_SETTLED)
        {
          i++;
          continue;
        }
      if (rr == WATCH_NONE)
        {
          LitID lit = c->lits[q];
          handle_detected_unit_constraint (vexl, c, lit, vexl_lit2varid (lit));
          i++;
          continue;
        }
      // The left watcher is still unassigned, so the visited entry is the right one and only that
      // moves.
      if (rr == c->lwatcher_pos)
        {
          remove_clause_from_notify_list (vexl, c, false, r);
          c->rwatcher_pos = q;
          add_clause_to_notify_list (vexl, c, false, c->lits[q], blit);
        }
      else
        {
          // Both entries go before either is added. q may be the old left position; adding first
          // would put c into that list twice, and the removal could then correct the wrong stored
          // position.
          remove_clause_from_notify_list (vexl, c, true, l);
          remove_clause_from_notify_list (vexl, c, false, r);
          c->rwatcher_pos = q;
          add_clause_to_notify_list (vexl, c, false, c->lits[q], blit);
          c->lwatcher_pos = rr;
          add_clause_to_notify_list (vexl, c, true, c->lits[rr], blit);
        }
    }
  return 0;
}
