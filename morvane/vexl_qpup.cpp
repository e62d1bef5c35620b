// QPUP learning: walks the implication graph back from the starting constraint to a unique
// implication point of the highest level, resolves away the implied nodes that would block
// type reduction, and builds the learnt constraint by forward resolutions in trail order (or
// predicts it without resolving). Also imports the result as a learnt constraint.
#include <cstdio>

#include "vexl_cert.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_error.h"
#include "vexl_search.h"
#include "vexl_types.h"

/* ------------------------------------------------------------------------------------------
 * Small helpers.
 * ---------------------------------------------------------------------------------------- */

static inline VexlVar *
var_of (Vexl *vexl, VarID id)
{
  return vexl->formula.vars + id;
}

// The int type runs through all functions here in two roles: its sign tells a clause (negative)
// from a cube (positive), and its value is compared with a scope's quantifier type. Own-type
// variables are therefore the existential ones for a clause and the universal ones for a cube.
static inline bool
is_own_type (const VexlVar *var, int type)
{
  return var->scope->type == type;
}

static inline bool
is_decision (const VexlVar *var)
{
  return var->mode == VEXL_VARMODE_LBRANCH || var->mode == VEXL_VARMODE_RBRANCH;
}

// An implied node can be expanded: it has an antecedent. (Nodes assigned without one, which
// the search never puts into a conflict or solution, are kept like decisions.)
static inline bool
is_implied (const VexlVar *var)
{
  return !is_decision (var) && var->antecedent;
}

// The seen marks belong to the graph traversal, with one bit per polarity. They keep a variable
// from being pushed twice and record whether an other-type variable was met in both polarities.
static inline bool
has_seen_mark (const VexlVar *var)
{
  return var->qpup_seen_pos || var->qpup_seen_neg;
}

static inline bool
has_both_seen_marks (const VexlVar *var)
{
  return var->qpup_seen_pos && var->qpup_seen_neg;
}

static inline void
set_seen_mark (VexlVar *var, LitID lit)
{
  if (lit < 0)
    var->qpup_seen_neg = 1;
  else
    var->qpup_seen_pos = 1;
}

static inline void
clear_seen_marks (VexlVar *var)
{
  var->qpup_seen_pos = 0;
  var->qpup_seen_neg = 0;
}

// The in marks describe the resolvent under construction: a set bit means that the literal of that
// polarity is currently in the buffer.
static inline void
clear_in_marks (VexlVar *var)
{
  var->qpup_in_pos = 0;
  var->qpup_in_neg = 0;
}

// The argument order matters: callers pass the other-type variable as x and the node or UIP as y,
// and read a nonzero result as y depending on x, which blocks the reduction of x.
static inline int
depends (Vexl *vexl, VarID x, VarID y)
{
  return vexl->dm->depends (vexl->dm, x, y);
}

static inline bool
verbose (Vexl *vexl)
{
  return vexl->options.verbosity >= 2;
}

// The node's literal in the learnt constraint: false under the assignment in a clause, true in
// a cube.
static LitID
node_lit (const VexlVar *var, int type)
{
  // For example, variable 5 assigned true gives -5 in a clause and 5 in a cube. An assignment
  // other than true is treated as false, so callers must pass an assigned variable.
  LitID pos = (LitID) var->id;
  bool true_pos = var->assignment == VEXL_ASSIGNMENT_TRUE;
  if (type < 0)
    return true_pos ? -pos : pos;
  return true_pos ? pos : -pos;
}

static void
print_stack (Vexl *vexl, VexlStack<LitID> *s)
{
  print_lits (vexl, s->start, (uint32_t) vexl_stack_count (*s));
}

static void
bump (Vexl *vexl, VarID id)
{
  if (!vexl->options.bump_vars_once)
    increase_var_activity (vexl, id);
}

// The antecedent of an expanded node takes part in the derivation: counted and moved to the
// front of its list when learnt, unless variables are bumped once per learnt constraint.
static void
antecedent_used (Vexl *vexl, VexlConstraint *c)
{
  if (vexl->options.bump_vars_once)
    return;
  vexl_count_mtf_dep_epoch (vexl, c);
  if (c->learnt)
    learnt_constraint_mtf (vexl, c);
}

// A constraint record from a literal list, not watched and in no list.
static VexlConstraint *
make_record (Vexl *vexl, const LitID *lits, uint32_t n, ConstraintID id, int type)
{
  VexlConstraint *c = (VexlConstraint *) vexl_malloc (vexl->mem, vexl_constraint_bytes (n));
  c->id = id;
  // size_lits records the allocated length and is what qpup_release_constraint computes the block
  // size from, so it must keep this value even if num_lits is lowered later.
  c->size_lits = n;
  c->num_lits = n;
  c->is_cube = type > 0;
  c->dep_epoch = vexl->dep_epoch;
  c->rwatcher_pos = -1;
  c->lwatcher_pos = -1;
  for (uint32_t i = 0; i < n; i++)
    c->lits[i] = lits[i];
  return c;
}

// Returns just the memory. A constraint that has been linked into the learnt list or given
// watchers must not be passed here, as nothing is unlinked.
void
qpup_release_constraint (Vexl *vexl, VexlConstraint *c)
{
  vexl_free (vexl->mem, c, vexl_constraint_bytes (c->size_lits));
}

// The record of a computed resolvent: with tracing it takes the id of the last step written
// for it, otherwise a fresh id.
static VexlConstraint *
make_resolvent_record (Vexl *vexl, VexlStack<LitID> *lits, int type)
{
  // This relies on qpup_compute writing at least one step whenever steps are recorded, and on no
  // other id being taken in between. If the counter stands at 40 and two merges and a reduction
  // are written as 41, 42 and 43, the record gets id 43.
  ConstraintID id = vexl_steps_recorded (vexl) ? vexl->constraint_id_counter
                                               : ++vexl->constraint_id_counter;
  return make_record (vexl, lits->start, (uint32_t) vexl_stack_count (*lits), id, type);
}

/* ------------------------------------------------------------------------------------------
 * Option checks.
 * ---------------------------------------------------------------------------------------- */

static void
check_options (Vexl *vexl)
{
  // The checks run at the start of each computation, before any mark or list is touched.
  static const char *name = "qpup_compute_learnt_constraint";
  const VexlOptions *o = &vexl->options;
  VEXL_ABORT_LIB_IF (o->long_dist_res, name,
                     "Must not combine '--long-dist-res' with any variant of QPUP QCDCL!");
  VEXL_ABORT_LIB_IF (o->qpup_learning && o->qpup_stats_only, name,
                     "Must not combine '--qpup-learning' and '--qpup-stats-only'!");
  VEXL_ABORT_LIB_IF (o->qpup_cdcl && o->qpup_stats_only, name,
                     "Must not combine '--qpup-cdcl' and '--qpup-stats-only'!");
  VEXL_ABORT_LIB_IF (o->qpup_sdcl && o->qpup_stats_only, name,
                     "Must not combine '--qpup-sdcl' and '--qpup-stats-only'!");
  VEXL_ABORT_LIB_IF (o->trace && o->qpup_stats_only, name,
                     "Must not combine '--trace' and '--qpup-stats-only'!");
  VEXL_ABORT_LIB_IF (o->qpup_skip_res && o->trace, name,
                     "Must not combine '--qpup-skip-res' and tracing because resolutions are "
                     "skipped!");
  VEXL_ABORT_LIB_IF (o->qpup_skip_res && o->qpup_stats_only, name,
                     "Must not combine '--qpup-skip-res' and '--qpup-stats-only'!");
}

/* ------------------------------------------------------------------------------------------
 * Traversal of the implication graph.
 * ---------------------------------------------------------------------------------------- */

// Pushes the unseen own-type variables of the literals onto the node list and the unseen
// other-type ones onto the other list (decisions of those also onto the node list when not
// above the excluded node's level); marks the polarity met.
static void
qpup_traverse_implication_graph_push_nodes (Vexl *vexl, const LitID *lits, uint32_t n,
                                            VarID excluded, int type)
{
  if (verbose (vexl))
    {
      std::fputs ("QPUP graph traversal: pushing unmarked nodes from set:\n ", stderr);
      print_lits (vexl, (LitID *) lits, n);
    }
  // The excluded node is the one being expanded. Its own literal in its antecedent must not be
  // pushed again; for the starting constraint excluded is 0, x is null and no literal is passed
  // over.
  VexlVar *x = excluded ? var_of (vexl, excluded) : nullptr;
  for (uint32_t i = 0; i < n; i++)
    {
      LitID lit = lits[i];
      VexlVar *v = vexl_lit2var (vexl, lit);
      if (v == x)
        continue;
      if (is_own_type (v, type))
        {
          // One mark of either polarity is enough for own-type variables, since the double marks
          // are evaluated for other-type variables. As marks stay set during the whole traversal,
          // a node already selected cannot return to the list.
          if (!has_seen_mark (v))
            {
              set_seen_mark (v, lit);
              vexl_stack_push (vexl->mem, vexl->qpup_nodes, v->id);
            }
        }
      else if (!has_seen_mark (v))
        {
          set_seen_mark (v, lit);
          vexl_stack_push (vexl->mem, vexl->qpup_others, v->id);
          // The level is tested on the first meeting only. Later meetings just add the other
          // polarity below, so a decision passed over here is not pushed by a later antecedent.
          if (is_decision (v) && (!x || v->decision_level <= x->decision_level))
            vexl_stack_push (vexl->mem, vexl->qpup_nodes, v->id);
        }
      else
        set_seen_mark (v, lit);
    }
}

static void
expand_node (Vexl *vexl, VexlVar *n, int type)
{
  // Callers select nodes by falling trail position, and an antecedent's own-type literals were
  // assigned before the node it implied. qpup_expanded thus ends up ordered from latest to
  // earliest on the trail, which the forward resolutions depend on.
  VexlConstraint *a = n->antecedent;
  qpup_traverse_implication_graph_push_nodes (vexl, a->lits, a->num_lits, n->id, type);
  vexl_stack_push (vexl->mem, vexl->qpup_expanded, n->id);
}

// Removes and returns the node of greatest trail position (the last node takes its slot), or
// 0 when the list is empty.
static VarID
qpup_select_next_node (Vexl *vexl)
{
  // The list is unsorted, so each selection is a linear scan. With nodes 3, 8, 5 at trail
  // positions 10, 40, 20 it returns 8 and leaves 3, 5.
  VexlStack<VarID> &nodes = vexl->qpup_nodes;
  if (verbose (vexl))
    {
      std::fputs ("\nQPUP selecting next node from set (format (id,trailpos)): ", stderr);
      for (VarID *p = nodes.start; p < nodes.top; p++)
        std::fprintf (stderr, "(%d,%d) ", (int) *p, var_of (vexl, *p)->trail_pos);
      std::fputc ('\n', stderr);
    }
  if (vexl_stack_empty (nodes))
    return 0;
  VarID *best = nodes.start;
  for (VarID *p = nodes.start + 1; p < nodes.top; p++)
    if (var_of (vexl, *p)->trail_pos > var_of (vexl, *best)->trail_pos)
      best = p;
  // The id is saved before its slot is overwritten. If the best node is also the last one, the
  // assignment copies the slot onto itself and the list merely gets shorter.
  VarID id = *best;
  *best = *--nodes.top;
  return id;
}

// The first other-type variable whose reduction the node prevents, or 0.
static VarID
qpup_check_dependency (Vexl *vexl, VexlVar *n)
{
  for (VarID *p = vexl->qpup_others.start; p < vexl->qpup_others.top; p++)
    {
      VexlVar *u = var_of (vexl, *p);
      if (!depends (vexl, u->id, n->id))
        continue;
      // A variable met in both polarities has to be reduced before its two literals come together
      // in one resolvent, so a node that blocks its reduction cannot stay, whatever the levels
      // are.
      if (has_both_seen_marks (u))
        return u->id;
      // A qpup_uip of 0 means that the UIP search is still running. A candidate must then also not
      // block a variable that is unassigned or assigned at its own level or above. For a candidate
      // at level 5, a dependent variable at level 3 is acceptable, one at level 5 is not. Once the
      // UIP is set, only the double marks count.
      if (!vexl->qpup_uip
          && (u->assignment == VEXL_ASSIGNMENT_UNDEF || u->decision_level >= n->decision_level))
        return u->id;
    }
  return 0;
}

/* ------------------------------------------------------------------------------------------
 * UIP search and node checking.
 * ---------------------------------------------------------------------------------------- */

static void
search_uip (Vexl *vexl, int type)
{
  // Each round tests whether the single node of the greatest level can serve as UIP, and otherwise
  // takes the latest node off the list and expands it if it is implied. The loop ends with
  // qpup_uip set or with an empty node list; it terminates because the seen marks let a variable
  // enter the list at most once.
  bool v = verbose (vexl);
  if (v)
    std::fputs ("QPUP: UIP search started.\n", stderr);
  for (;;)
    {
      // The greatest level among the nodes, its first node and how many nodes have it.
      VexlVar *first = nullptr;
      uint32_t count = 0;
      for (VarID *p = vexl->qpup_nodes.start; p < vexl->qpup_nodes.top; p++)
        {
          VexlVar *n = var_of (vexl, *p);
          // A strictly greater level restarts the count. Nodes at levels 2, 5, 5, 3 give level 5
          // with count 2, which is no candidate yet; expansion has to continue until one node of
          // the greatest level remains.
          if (!first || n->decision_level > first->decision_level)
            {
              first = n;
              count = 1;
            }
          else if (n->decision_level == first->decision_level)
            count++;
        }
      // Level 0 is excluded because its assignments do not hang on a decision, and because the
      // lookup of the level's opening variable below needs an index of at least 0.
      if (first && first->decision_level > 0 && count == 1)
        {
          int32_t m = first->decision_level;
          if (v)
            std::fprintf (stderr, "QPUP UIP search: node %d is a UIP candidate.\n",
                          (int) first->id);
          // dec_vars holds the decision variable of level m at index m - 1. A level opened by a
          // variable of the other quantifier type is rejected even if the candidate itself is of
          // the own type.
          VexlVar *opener = var_of (vexl, vexl->dec_vars.start[m - 1]);
          if (!is_own_type (opener, type))
            {
              if (v)
                std::fprintf (stderr,
                              "QPUP UIP search: candidate %d failed level check, continuing.\n",
                              (int) first->id);
            }
          else
            {
              if (v)
                std::fprintf (stderr, "QPUP UIP search: candidate %d passed level check.\n",
                              (int) first->id);
              VarID u = qpup_check_dependency (vexl, first);
              if (u)
                {
                  if (v)
                    std::fprintf (stderr,
                                  "QPUP UIP search: candidate %d depends on variable %d, "
                                  "continuing.\n",
                                  (int) first->id, (int) u);
                }
              else
                {
                  if (v)
                    std::fprintf (stderr,
                                  "QPUP UIP search: candidate %d passed dependency check, UIP "
                                  "found.\n",
                                  (int) first->id);
                  // The UIP stays in the node list on purpose: check_nodes selects it later,
                  // recognises it by this id and keeps its literal without expanding it.
                  vexl->qpup_uip = first->id;
                  break;
                }
            }
        }
      else if (v)
        std::fputs ("QPUP UIP search: no suitable UIP candidate found, continuing.\n", stderr);

      // The node taken here is the latest on the trail, which need not be the candidate just
      // rejected. A decision is dropped from the list without expansion, as it has no antecedent
      // to follow.
      VarID id = qpup_select_next_node (vexl);
      if (!id)
        break;
      VexlVar *n = var_of (vexl, id);
      if (v)
        std::fprintf (stderr,
                      "\nQPUP UIP search: cur node = %d, decision level %d, trail position %d\n",
                      (int) id, n->decision_level, n->trail_pos);
      if (!is_implied (n))
        {
          if (v)
            std::fprintf (stderr, "QPUP UIP search: cur node %d is a decision.\n", (int) id);
        }
      else
        {
          if (v)
            std::fprintf (stderr, "QPUP UIP search: cur node %d is a unit, pushing predecessors.\n",
                          (int) id);
          expand_node (vexl, n, type);
        }
    }
  if (v)
    {
      if (!vexl->qpup_uip)
        std::fputs ("QPUP UIP search: no proper UIP found; expecting derivation of the empty "
                    "constraint or asserting initial cube.\n",
                    stderr);
      std::fputs ("QPUP: UIP search completed.\n", stderr);
      std::fprintf (stderr, "\nQPUP: node checking started on %u remaining nodes.\n",
                    (unsigned) vexl_stack_count (vexl->qpup_nodes));
    }
}

// Declared early because check_nodes collects literals for the prediction while it decides which
// nodes stay.
static void qpup_collect_weak_predict_lits (Vexl *vexl, VexlVar *var, LitID lit, int type);

// Works through the nodes left by the UIP search, latest first. A node that blocks a variable met
// in both polarities is replaced by its predecessors, which join the same list and are checked in
// turn; the others are kept. If the search found no UIP, the list is already empty and nothing
// happens, so the code that keeps a node can count on qpup_uip being set.
static void
check_nodes (Vexl *vexl, int type)
{
  bool v = verbose (vexl);
  VarID id;
  while ((id = qpup_select_next_node (vexl)))
    {
      VexlVar *n = var_of (vexl, id);
      if (v)
        std::fprintf (stderr,
                      "QPUP node checking: cur node = %d, decision level %d, trail position %d\n",
                      (int) id, n->decision_level, n->trail_pos);
      if (id == vexl->qpup_uip)
        {
          if (v)
            std::fputs ("QPUP node checking: cur node is found UIP, skip.\n", stderr);
        }
      else if (!is_implied (n))
        {
          if (v)
            std::fprintf (stderr, "QPUP node checking: cur node %d is a decision.\n", (int) id);
        }
      else
        {
          VarID u = qpup_check_dependency (vexl, n);
          if (u)
            {
              if (v)
                std::fprintf (stderr,
                              "QPUP node checking: cur node %d prevents reduction of %d, pushing "
                              "predecessors.\n",
                              (int) id, (int) u);
              expand_node (vexl, n, type);
              continue;
            }
          if (v)
            std::fprintf (stderr, "QPUP node checking: cur node %d does not prevent reduction.\n",
                          (int) id);
        }
      // The node is kept.
      LitID lit = node_lit (n, type);
      if (v)
        std::fprintf (stderr, "%s lit. %d: DEFINITELY IN\n",
                      type < 0 ? "QPUP predict exist." : "QPUP predict univ.", lit);
      vexl_stack_push (vexl->mem, vexl->qpup_kept_lits, lit);
      // Literal 0 asks the collector to derive the literal from the node's assignment. Kept nodes
      // are collected here because the later pass over the antecedents collects other-type
      // literals only.
      if (vexl->options.qpup_skip_res)
        qpup_collect_weak_predict_lits (vexl, n, 0, type);
    }
  if (v)
    std::fputs ("QPUP: node checking completed.\n", stderr);
}

// Diagnostics: how an other-type literal met in the traversal is expected to end up: left
// out when met in both polarities, kept when assigned below the UIP's level (written with
// that level), otherwise open.
static void
qpup_print_info_literals (Vexl *vexl, const LitID *lits, uint32_t n, int type)
{
  const char *kind = type < 0 ? "QPUP predict univ." : "QPUP predict exist.";
  VexlVar *uip = var_of (vexl, vexl->qpup_uip);
  for (uint32_t i = 0; i < n; i++)
    {
      VexlVar *var = vexl_lit2var (vexl, lits[i]);
      if (is_own_type (var, type))
        continue;
      if (has_both_seen_marks (var))
        std::fprintf (stderr, " %s lit. %d compl. occs: DEFINITELY OUT\n", kind, lits[i]);
      else if (var->assignment != VEXL_ASSIGNMENT_UNDEF
               && var->decision_level < uip->decision_level)
        std::fprintf (stderr, " %s lit. %d < %d: DEFINITELY IN\n", kind, lits[i],
                      uip->decision_level);
      else
        std::fprintf (stderr, " %s lit. %d: MAYBE IN\n", kind, lits[i]);
    }
}

/* ------------------------------------------------------------------------------------------
 * Forward resolutions.
 * ---------------------------------------------------------------------------------------- */

static inline bool
lit_before (Vexl *vexl, LitID a, LitID b)
{
  // Prefix order: outer scopes first, ids within a scope. The merge compares the heads of two
  // lists with it, so both inputs must already be sorted this way, and the type reduction then
  // finds the innermost literals at the end.
  VexlVar *va = vexl_lit2var (vexl, a), *vb = vexl_lit2var (vexl, b);
  if (va->scope->nesting != vb->scope->nesting)
    return va->scope->nesting < vb->scope->nesting;
  return va->id < vb->id;
}

// Takes one literal into the new resolvent: the pivot's literals go, a complementary pair of
// another variable is fatal, a side-2 literal already present is skipped.
static void
qpup_res_merge_lits_aux (Vexl *vexl, VexlStack<LitID> *out, LitID lit, VarID pivot, int side)
{
  VexlVar *var = vexl_lit2var (vexl, lit);
  if (var->id == pivot)
    {
      // Clearing the marks at once lets the final clean-up in qpup_compute go through the buffer
      // alone, where the pivot no longer appears.
      clear_in_marks (var);
      return;
    }
  // The mark of the opposite polarity means that the complement is already in the resolvent. Node
  // checking expands nodes to avoid this, so reaching it shows a broken derivation and not a bad
  // input.
  if (lit < 0 ? var->qpup_in_pos : var->qpup_in_neg)
    VEXL_ABORT_LIB ("qpup_res_merge_lits_aux", "fatal error: generated tautology!");
  // Side 1 literals were marked and bumped when they first entered the buffer. Only literals new
  // from side 2 need that here.
  if (side == 2)
    {
      if (var->qpup_in_pos || var->qpup_in_neg)
        return;
      if (lit < 0)
        var->qpup_in_neg = 1;
      else
        var->qpup_in_pos = 1;
      if (!vexl->options.qpup_stats_only)
        bump (vexl, var->id);
    }
  vexl_stack_push (vexl->mem, *out, lit);
}

// Merges the resolvent (side 1) with q (side 2) on the pivot, in prefix order, into the spare
// buffer, which then becomes the resolvent.
static void
qpup_res_merge_literals (Vexl *vexl, VexlConstraint *q, VarID pivot)
{
  // Example within one scope, pivot 4: {1, 4, 6} merged with {2, -4, 6} takes 1, then 2, drops
  // both literals of 4 and takes 6 once, giving {1, 2, 6}. q must not point into either buffer,
  // because the output overwrites the spare one.
  VexlStack<LitID> *in = &vexl->qpup_res_lits, *out = &vexl->qpup_res_spare;
  vexl_stack_reset (*out);
  LitID *p1 = in->start, *e1 = in->top, *p2 = q->lits, *e2 = q->lits + q->num_lits;
  while (p1 < e1 && p2 < e2)
    {
      VarID id1 = vexl_lit2varid (*p1), id2 = vexl_lit2varid (*p2);
      // Equal variables are consumed from both sides in one step and handed on as side 1, so a
      // shared literal appears once. Opposite signs are allowed for the pivot alone.
      if (id1 == id2)
        {
          if (*p1 != *p2 && id1 != pivot)
            VEXL_ABORT_LIB ("qpup_res_merge_literals", "fatal error: generated tautology!");
          qpup_res_merge_lits_aux (vexl, out, *p1, pivot, 1);
          p1++;
          p2++;
        }
      else if (lit_before (vexl, *p1, *p2))
        qpup_res_merge_lits_aux (vexl, out, *p1++, pivot, 1);
      else
        qpup_res_merge_lits_aux (vexl, out, *p2++, pivot, 2);
    }
  while (p1 < e1)
    qpup_res_merge_lits_aux (vexl, out, *p1++, pivot, 1);
  while (p2 < e2)
    qpup_res_merge_lits_aux (vexl, out, *p2++, pivot, 2);
  // Only the stack headers are exchanged, no literals are copied. Callers must go through
  // vexl->qpup_res_lits again afterwards instead of holding on to old start or top pointers.
  VexlStack<LitID> tmp = *in;
  *in = *out;
  *out = tmp;
  vexl_stack_reset (*out);
}

// Builds the QPUP resolvent of a constraint's literals with the resolvents already computed
// for the nodes among them. Returns the id of the last trace step (id0 without tracing).
static ConstraintID
qpup_compute (Vexl *vexl, const LitID *lits, uint32_t n, ConstraintID id0, int type)
{
  const VexlOptions *o = &vexl->options;
  bool v = verbose (vexl);
  VexlStack<LitID> *buf = &vexl->qpup_res_lits;
  // The buffer must be empty on entry; reduce_and_record leaves it so after each resolvent. All
  // literals are marked before the first merge, since the tautology test reads these marks.
  for (uint32_t i = 0; i < n; i++)
    {
      VexlVar *var = vexl_lit2var (vexl, lits[i]);
      if (lits[i] < 0)
        var->qpup_in_neg = 1;
      else
        var->qpup_in_pos = 1;
      vexl_stack_push (vexl->mem, *buf, lits[i]);
      if (!o->qpup_stats_only)
        bump (vexl, var->id);
    }

  ConstraintID prev = id0;
  bool written = false;
  for (uint32_t i = 0; i < n; i++)
    {
      VexlVar *var = vexl_lit2var (vexl, lits[i]);
      // The traversal set seen marks only on literals of the starting constraint and of expanded
      // antecedents. As this function is run on exactly those lists, the marks are all gone after
      // the last run.
      clear_seen_marks (var);
      // Null for kept nodes and for other-type variables, whose literals stay. It is also still
      // null for the node whose antecedent is being processed, because its record is stored after
      // this call; so its own literal survives and can serve as pivot later.
      VexlConstraint *q = var->qpup_constraint;
      if (!q)
        continue;
      if (!o->qpup_stats_only)
        {
          if (type < 0)
            vexl->stats.unsat_resolutions++;
          else
            vexl->stats.sat_resolutions++;
        }
      if (v)
        {
          std::fprintf (stderr, " QPUP compute: resolving on %d, using qpup(%d) with constr_id=%d: ",
                        (int) var->id, (int) var->id, (int) q->id);
          print_lits (vexl, q->lits, q->num_lits);
          std::fprintf (stderr, "  QPUP merge-literals: pivot %d\n", (int) var->id);
          std::fputs ("   side constraint 1: ", stderr);
          print_stack (vexl, buf);
          std::fputs ("   side constraint 2: ", stderr);
          print_lits (vexl, q->lits, q->num_lits);
        }
      qpup_res_merge_literals (vexl, q, var->id);
      if (v)
        {
          std::fprintf (stderr, "  QPUP merge-literals resolvent on %d: ", (int) var->id);
          print_stack (vexl, buf);
        }
      // The steps form a chain in which each merge has the previous result as first parent. With
      // id0 = 7 and the counter at 20, two merges write step 21 from 7 and the first q, then step
      // 22 from 21 and the second q, and 22 is returned.
      if (vexl_steps_recorded (vexl))
        {
          ConstraintID id = ++vexl->constraint_id_counter;
          vexl_write_step (vexl, id, buf->start, (uint32_t) vexl_stack_count (*buf), prev, q->id,
                           type > 0);
          prev = id;
          written = true;
        }
    }

  // Marks left behind would look like literals of the next resolvent and cause literals to be
  // skipped or a false tautology to be reported.
  for (LitID *p = buf->start; p < buf->top; p++)
    clear_in_marks (vexl_lit2var (vexl, *p));
  // Without a merge, a step with a single parent is still written. make_resolvent_record takes the
  // current counter as the record's id, and without this step that id would belong to an unrelated
  // constraint.
  if (vexl_steps_recorded (vexl) && !written)
    {
      prev = ++vexl->constraint_id_counter;
      vexl_write_step (vexl, prev, buf->start, (uint32_t) vexl_stack_count (*buf), id0, 0,
                       type > 0);
    }
  return prev;
}

// Type reduction of a QPUP literal list (trailing other-type literals, then by dependencies
// with a dependency manager other than the simple one). *list may change to the spare buffer.
static void
qpup_res_reduce (Vexl *vexl, VexlStack<LitID> **list, VexlStack<LitID> **spare, ConstraintID id,
                 int type)
{
  bool v = verbose (vexl);
  VexlStack<LitID> *l = *list;
  size_t before = vexl_stack_count (*l);
  if (v)
    {
      std::fputs (" QPUP res-reduce: sorted constraint: ", stderr);
      print_stack (vexl, l);
    }
  // In prefix order, an other-type literal behind the last own-type one has nothing further in
  // that could depend on it. With 4, 7, 8 of the other type, {1, 4, 5, 7, 8} loses 8 and 7 and
  // stops at 5; 4 stays for the dependency-based step. A list of other-type literals alone becomes
  // empty.
  while (!vexl_stack_empty (*l))
    {
      VexlVar *var = vexl_lit2var (vexl, l->top[-1]);
      if (is_own_type (var, type))
        break;
      clear_in_marks (var);
      l->top--;
    }
  if (vexl->dm->type != VEXL_DEPMAN_TYPE_SIMPLE)
    {
      VexlDepMan *dm = vexl->dm;
      // Prepares the input of the manager's reduce_lits: every literal gets its resolution mark
      // and is filed under its class representative. rep_collected keeps a representative shared
      // by several literals from being listed more than once.
      for (LitID *p = l->start; p < l->top; p++)
        {
          VexlVar *var = vexl_lit2var (vexl, *p);
          if (*p < 0)
            var->res_mark_neg = 1;
          else
            var->res_mark_pos = 1;
          bool univ = var->scope->type == VEXL_QTYPE_FORALL;
          // The last argument selects the class for existential variables, 1 in a cube and 0 in a
          // clause; universal variables use 0 in both cases.
          VarID rep = dm->get_class_rep (dm, var->id, univ ? 0 : (type > 0 ? 1 : 0));
          VexlVar *r = var_of (vexl, rep);
          if (!r->rep_collected)
            {
              r->rep_collected = 1;
              vexl_stack_push (vexl->mem, univ ? vexl->univ_reps : vexl->exist_reps, rep);
            }
          vexl_stack_push (vexl->mem, r->class_lits, *p);
        }
      vexl_stack_reset (**spare);
      // A statistics-only run leaves the count of reduced literals as it was.
      uint64_t reduced_before = vexl->stats.type_red_lits;
      dm->reduce_lits (dm, list, spare, (VexlQuantifierType) type, 1);
      if (vexl->options.qpup_stats_only)
        vexl->stats.type_red_lits = reduced_before;
      l = *list;
      for (LitID *p = l->start; p < l->top; p++)
        {
          VexlVar *var = vexl_lit2var (vexl, *p);
          var->res_mark_pos = 0;
          var->res_mark_neg = 0;
        }
    }
  // The difference covers both the trailing literals and those removed by the dependency manager,
  // so one trace step with one parent stands for the whole reduction.
  size_t removed = before - vexl_stack_count (*l);
  if (v)
    {
      std::fputs (" QPUP res-reduce: reduced constraint: ", stderr);
      print_stack (vexl, l);
    }
  // If nothing was removed, no step is written and the last merge step remains the one the record
  // is named after.
  if (vexl_steps_recorded (vexl) && removed)
    {
      ConstraintID rid = ++vexl->constraint_id_counter;
      vexl_write_step (vexl, rid, l->start, (uint32_t) vexl_stack_count (*l), id, 0, type > 0);
    }
  if (!vexl->options.qpup_stats_only)
    vexl->stats.type_red_lits += removed;
}

// Reduces the current resolvent and makes its record; the buffers are empty afterwards.
// node is the expanded node the resolvent belongs to, 0 for the final one.
static VexlConstraint *
reduce_and_record (Vexl *vexl, ConstraintID last_id, int type, VarID node)
{
  VexlStack<LitID> *list = &vexl->qpup_res_lits, *spare = &vexl->qpup_res_spare;
  qpup_res_reduce (vexl, &list, &spare, last_id, type);
  if (list != &vexl->qpup_res_lits)
    {
      // Reduction rebuilt the list in the spare buffer: the two exchange roles.
      VexlStack<LitID> tmp = vexl->qpup_res_lits;
      vexl->qpup_res_lits = vexl->qpup_res_spare;
      vexl->qpup_res_spare = tmp;
    }
  if (node && verbose (vexl))
    {
      std::fprintf (stderr, "QPUP compute: completed qpup(%d), constr_id=%d, reduced result: ",
                    (int) node, (int) vexl->constraint_id_counter);
      print_stack (vexl, &vexl->qpup_res_lits);
    }
  // Must come after the reduction, which may have written one more step and so moved the counter
  // the id is taken from. The record copies the literals, so the buffers can be emptied right
  // after.
  VexlConstraint *c = make_resolvent_record (vexl, &vexl->qpup_res_lits, type);
  vexl_stack_reset (vexl->qpup_res_lits);
  vexl_stack_reset (vexl->qpup_res_spare);
  return c;
}

// Computes a resolvent for each expanded node and finally one for the working list, whose record
// is returned and belongs to the caller. The nodes' records are temporary and live until the final
// resolvent is complete, since any later antecedent may refer to them.
static VexlConstraint *
forward_resolutions (Vexl *vexl, VexlStack<LitID> *working, int type)
{
  bool v = verbose (vexl);
  if (v)
    std::fputs ("\nQPUP: forward resolutions started.\n", stderr);
  VexlStack<VarID> &expanded = vexl->qpup_expanded;
  // Walking the list backwards gives rising trail order. When an antecedent is processed, the
  // expanded nodes it mentions were assigned earlier and already have their records; in the other
  // direction their literals would stay unresolved.
  for (VarID *p = expanded.top; p > expanded.start;)
    {
      VexlVar *n = var_of (vexl, *--p);
      VexlConstraint *a = n->antecedent;
      if (v)
        {
          std::fprintf (stderr,
                        "\nQPUP compute: generating qpup(%d), original antecedent (constr_id=%d): ",
                        (int) n->id, (int) a->id);
          print_lits (vexl, a->lits, a->num_lits);
        }
      antecedent_used (vexl, a);
      ConstraintID id = qpup_compute (vexl, a->lits, a->num_lits, a->id, type);
      n->qpup_constraint = reduce_and_record (vexl, id, type, n->id);
    }

  if (v)
    {
      std::fprintf (stderr, "\nQPUP compute: generating qpup(0) on empty constraint (constr_id=%d): ",
                    (int) vexl->qpup_start_id);
      print_stack (vexl, working);
    }
  // The starting constraint comes last, when every expanded node has its record. qpup_start_id is
  // the first parent in the trace and has to be set by the caller beforehand.
  ConstraintID id = qpup_compute (vexl, working->start, (uint32_t) vexl_stack_count (*working),
                                  vexl->qpup_start_id, type);
  VexlConstraint *result = reduce_and_record (vexl, id, type, 0);
  if (v)
    {
      std::fputs ("QPUP: forward resolutions completed.\n", stderr);
      std::fputs ("QPUP: computed final constraint qpup(0): ", stderr);
      if (result->num_lits)
        print_lits (vexl, result->lits, result->num_lits);
      else
        std::fputs ("empty.\n", stderr);
    }

  for (VarID *p = expanded.start; p < expanded.top; p++)
    {
      VexlVar *n = var_of (vexl, *p);
      if (n->qpup_constraint)
        {
          qpup_release_constraint (vexl, n->qpup_constraint);
          // The pointer doubles as the flag for resolving on this variable, so a stale value would
          // make the next computation merge a freed record.
          n->qpup_constraint = nullptr;
        }
    }
  return result;
}

/* ------------------------------------------------------------------------------------------
 * Prediction (without resolutions).
 * ---------------------------------------------------------------------------------------- */

// Collects a literal for the predicted constraint in its scope's cover literals. Other-type
// variables met in both polarities, or that the UIP depends on while not assigned below its
// level, are passed over, as is anything already predicted.
static void
qpup_collect_weak_predict_lits (Vexl *vexl, VexlVar *var, LitID lit, int type)
{
  if (!lit)
    lit = node_lit (var, type);
  if (!is_own_type (var, type))
    {
      if (has_both_seen_marks (var) || var->qpup_predicted)
        return;
      VexlVar *uip = var_of (vexl, vexl->qpup_uip);
      // Other-type literals that can block the UIP are kept only if they were assigned before its
      // level. With the UIP at level 5 and depending on the variable, level 2 is collected, while
      // level 5 or no assignment is passed over. Callers reach this only when a UIP exists.
      if (depends (vexl, var->id, uip->id)
          && (var->assignment == VEXL_ASSIGNMENT_UNDEF
              || var->decision_level >= uip->decision_level))
        return;
    }
  // The flag guards other-type variables, which can occur in several antecedents. Own-type ones
  // come from check_nodes, where each is selected once, and need no test.
  var->qpup_predicted = 1;
  vexl_stack_push (vexl->mem, var->scope->cover_lits, lit);
}

// Bumps, collects and unmarks the literals of one constraint of the derivation. Collecting
// comes before the seen marks are cleared, so that variables met in both polarities are left
// out.
static void
predict_from_lits (Vexl *vexl, const LitID *lits, uint32_t n, int type)
{
  for (uint32_t i = 0; i < n; i++)
    {
      VexlVar *var = vexl_lit2var (vexl, lits[i]);
      bump (vexl, var->id);
      if (!is_own_type (var, type))
        qpup_collect_weak_predict_lits (vexl, var, lits[i], type);
      clear_seen_marks (var);
    }
}

// Approximates the learnt constraint from the kept nodes and the other-type literals of the
// antecedents, without computing a resolvent. With no UIP the list stays empty, which gives the
// record of an empty constraint.
static VexlConstraint *
predict (Vexl *vexl, VexlStack<LitID> *working, int type)
{
  VexlStack<VarID> &expanded = vexl->qpup_expanded;
  if (vexl->qpup_uip)
    {
      for (VarID *p = expanded.top; p > expanded.start;)
        {
          VexlConstraint *a = var_of (vexl, *--p)->antecedent;
          antecedent_used (vexl, a);
          predict_from_lits (vexl, a->lits, a->num_lits, type);
        }
      predict_from_lits (vexl, working->start, (uint32_t) vexl_stack_count (*working), type);
      // Literals were collected in the order they were met. Joining the lists scope by scope
      // groups them along the prefix, as the reduction of trailing literals requires.
      for (VexlScope *s = vexl->formula.scopes.first; s; s = s->next)
        {
          for (LitID *p = s->cover_lits.start; p < s->cover_lits.top; p++)
            {
              VexlVar *var = vexl_lit2var (vexl, *p);
              // The flag and the scope's list are both reset here, because the next prediction
              // expects to find them clean.
              var->qpup_predicted = 0;
              vexl_stack_push (vexl->mem, vexl->qpup_prediction, *p);
              bump (vexl, var->id);
            }
          vexl_stack_reset (s->cover_lits);
        }
    }
  else
    {
      // Nothing is predicted; the seen marks still have to go.
      for (VarID *p = expanded.start; p < expanded.top; p++)
        {
          VexlConstraint *a = var_of (vexl, *p)->antecedent;
          for (uint32_t i = 0; i < a->num_lits; i++)
            clear_seen_marks (vexl_lit2var (vexl, a->lits[i]));
        }
      for (LitID *p = working->start; p < working->top; p++)
        clear_seen_marks (vexl_lit2var (vexl, *p));
    }

  // The prediction takes the place of the resolvent buffer, with the same spare buffer. If the
  // reduction moves the result into the spare one, the two are exchanged further down, after the
  // record has copied the literals.
  VexlStack<LitID> *list = &vexl->qpup_prediction, *spare = &vexl->qpup_res_spare;
  qpup_res_reduce (vexl, &list, &spare, 0, type);
  if (verbose (vexl))
    {
      std::fputs ("\nPredicted constraint: ", stderr);
      for (LitID *p = list->start; p < list->top; p++)
        std::fprintf (stderr, "%d ", *p);
      std::fputc ('\n', stderr);
    }
  VexlConstraint *c = make_record (vexl, list->start, (uint32_t) vexl_stack_count (*list),
                                   ++vexl->constraint_id_counter, type);
  if (list != &vexl->qpup_prediction)
    {
      VexlStack<LitID> tmp = vexl->qpup_prediction;
      vexl->qpup_prediction = vexl->qpup_res_spare;
      vexl->qpup_res_spare = tmp;
    }
  vexl_stack_reset (vexl->qpup_res_spare);
  return c;
}

/* ------------------------------------------------------------------------------------------
 * Entry points.
 * ---------------------------------------------------------------------------------------- */

VexlConstraint *
qpup_compute_learnt_constraint (Vexl *vexl, VexlStack<LitID> *working, int type)
{
  check_options (vexl);
  bool v = verbose (vexl);
  uint32_t n = (uint32_t) vexl_stack_count (*working);
  for (LitID *p = working->start; p < working->top; p++)
    {
      // The working literals may still carry resolution marks on entry. Type reduction uses the
      // same marks for its own input, so they are removed first.
      VexlVar *var = vexl_lit2var (vexl, *p);
      var->res_mark_pos = 0;
      var->res_mark_neg = 0;
    }
  if (v)
    std::fputs ("QPUP: started.\n", stderr);

  // This has to be 0 before the search begins, since qpup_check_dependency applies its stricter
  // test only while no UIP is set.
  vexl->qpup_uip = 0;
  qpup_traverse_implication_graph_push_nodes (vexl, working->start, n, 0, type);
  search_uip (vexl, type);
  check_nodes (vexl, type);

  // The forecast reads the seen marks, so it has to run before the resolutions or the prediction,
  // both of which clear them.
  if (v && vexl->qpup_uip)
    {
      const char *kind = type < 0 ? "universal" : "existential";
      std::fprintf (stderr, "\nQPUP predicting %s literals:\n", kind);
      VexlStack<VarID> &expanded = vexl->qpup_expanded;
      for (VarID *p = expanded.top; p > expanded.start;)
        {
          VexlConstraint *a = var_of (vexl, *--p)->antecedent;
          qpup_print_info_literals (vexl, a->lits, a->num_lits, type);
        }
      qpup_print_info_literals (vexl, working->start, n, type);
      std::fprintf (stderr, "QPUP predicting %s literals completed.\n", kind);
    }

  VexlConstraint *result = vexl->options.qpup_skip_res ? predict (vexl, working, type)
                                                       : forward_resolutions (vexl, working, type);

  // The work lists are emptied for the next conflict or solution. qpup_uip is left set on purpose:
  // qpup_import_learnt_constraint reads it to tell an asserting result from a final one.
  vexl_stack_reset (vexl->qpup_expanded);
  vexl_stack_reset (vexl->qpup_others);
  vexl_stack_reset (vexl->qpup_nodes);
  vexl_stack_reset (vexl->qpup_kept_lits);
  vexl_stack_reset (vexl->qpup_prediction);
  vexl->qpup_start_id = 0;
  if (v)
    std::fputs ("QPUP: completed.\n", stderr);
  return result;
}

// The asserting level of an imported constraint: the second greatest level among the own-type
// literals and those the UIP depends on.
static uint32_t
qpup_compute_asserting_level (Vexl *vexl, VexlConstraint *c, int type)
{
  int32_t highest = 0, second = 0;
  for (uint32_t i = 0; i < c->num_lits; i++)
    {
      VexlVar *var = vexl_lit2var (vexl, c->lits[i]);
      // Other-type literals that the UIP does not depend on cannot keep the constraint from
      // becoming unit, so their levels are ignored.
      if (!is_own_type (var, type) && !depends (vexl, var->id, vexl->qpup_uip))
        continue;
      int32_t level = var->decision_level;
      // Levels 3, 7, 5 give highest 7 and second 5. A further literal at level 7 would raise
      // second to 7, as equal levels count separately. A single literal leaves second at 0.
      if (level > highest)
        {
          second = highest;
          highest = level;
        }
      else if (level == highest)
        second = highest;
      else if (level > second)
        second = level;
    }
  // With no counted literal above level 0 there is no decision left to take back, so the
  // constraint could not assert anything.
  if (highest <= 0)
    VEXL_ABORT_LIB ("qpup_compute_asserting_level", "unexpected asserting level!");
  return (uint32_t) second;
}

// Takes over c: it is either freed, with -1 returned, or linked into the learnt list. Has to be
// called after qpup_compute_learnt_constraint and before backtracking, because it reads qpup_uip
// and the current levels and assignments.
int
qpup_import_learnt_constraint (Vexl *vexl, VexlConstraint *c, int type)
{
  const VexlOptions *o = &vexl->options;
  if (!vexl->qpup_uip)
    {
      // The empty constraint it claims to be: the proof of the answer ends in it.
      if (vexl->cert)
        vexl_cert_note_empty (vexl, c->id, type > 0);
      // Freed only after its id was passed on; the caller must not use c once -1 is returned.
      qpup_release_constraint (vexl, c);
      return -1;
    }
  bool cube = type > 0;
  if (cube)
    {
      vexl->stats.learnt_cubes++;
      vexl->stats.learnt_cubes_size += c->num_lits;
    }
  else
    {
      vexl->stats.learnt_clauses++;
      vexl->stats.learnt_clauses_size += c->num_lits;
    }
  uint32_t alevel = qpup_compute_asserting_level (vexl, c, type);
  if (verbose (vexl))
    {
      std::fprintf (stderr, "\nImporting QPUP constraint (id=%d): ", (int) c->id);
      print_lits (vexl, c->lits, c->num_lits);
    }

  c->learnt = 1;
  // With this option the bumps during the derivation were skipped, so each variable of the final
  // constraint is bumped here, once.
  if (o->bump_vars_once)
    for (uint32_t i = 0; i < c->num_lits; i++)
      increase_var_activity (vexl, vexl_lit2varid (c->lits[i]));
  // The occurrence lists receive learnt constraints only if pure literal detection is on and its
  // spure variant is off.
  if (!o->no_pure_literals && o->no_spure_literals)
    {
      VexlConstraintRef ref = vexl_ref_make (c, cube);
      for (uint32_t i = 0; i < c->num_lits; i++)
        {
          LitID lit = c->lits[i];
          VexlVar *var = vexl_lit2var (vexl, lit);
          VexlNotifyEntry entry = { lit, ref };
          // The list is chosen by the kind of the constraint and the sign of the literal: -9 in a
          // cube goes to neg_occ_cubes of variable 9, 9 in a clause to pos_occ_clauses.
          VexlStack<VexlNotifyEntry> &occs
              = cube ? (lit < 0 ? var->neg_occ_cubes : var->pos_occ_cubes)
                     : (lit < 0 ? var->neg_occ_clauses : var->pos_occ_clauses);
          vexl_stack_push (vexl->mem, occs, entry);
        }
    }
  learnt_list_push_front (vexl, c);

  VexlVar *uip = var_of (vexl, vexl->qpup_uip);
  set_learnt_constraint_lit_watchers (vexl, c, alevel, uip->id, (uint32_t) uip->decision_level,
                                      (VexlQuantifierType) type);
  // The flipped assignment of the UIP is left for the search to carry out, with c as its
  // antecedent.
  vexl->pending_var = uip->id;
  // Negation swaps true and false. The UIP's literal is false in a clause and true in a cube under
  // the current assignment, so the flip satisfies the clause or falsifies the cube.
  vexl->pending_value = (VexlAssignment) - uip->assignment;
  vexl->pending_mode = VEXL_VARMODE_UNIT;
  vexl->pending_antecedent = c;
  // Cleared last, as the level computation, the watchers and the pending assignment all need it.
  vexl->qpup_uip = 0;
  vexl->var_act_inc *= vexl->var_act_inc_factor;
  // Asserting level 0 gives 1 and level 3 gives 4, so a successful import returns at least 1 and
  // cannot be confused with the -1 above.
  return (int) alevel + 1;
}
