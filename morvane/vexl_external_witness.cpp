// The layer of the formula as given: the witness of the last solve and the queries of it.
//
// The witness: after a true answer with an existential outermost block, or a false one with a
// universal outermost block, the values of that block that the QDIMACS answer lines print. The
// block is the outermost one of the prefix as declared: QDIMACS checkers hold the answer lines
// against the prefix of the input, so a variable of an inner block that the clean-up merged
// into the outermost one has no line, and a declared outermost block of variables of no clause
// alone has none either (they may take either value). A false answer that rests on a clause of
// universal literals only is refuted by falsifying that clause, whatever the search assigned;
// such a clause that an assumption satisfies was set aside for that solve and counts for
// nothing. A variable of the block that the search left unassigned is left out of the witness
// only where the answer holds for either of its values. That holds when the search decided at
// decision level 0 without it (a conflict whose reasons name no such variable, or every clause
// satisfied by an existential value of level 0); elsewhere solves of their own, on separate
// handles of the formula with the block's values substituted, check it and find values where
// it does not hold (complete_witness). Their number and time are in the statistics.
//
// The witness costs nothing until it is read: a solve leaves it pending, and it is computed
// from the search state of that solve when first read (vexl_get_witness_value, the answer
// lines), or right at the end of the solve under "--pre-witness" (the application's "--qdo"),
// or just before a change that would lose that state (vexl_witness_keep: a new clause, scope,
// variable or assumption, the restoring of the formula that preprocessing replaced). Then its
// values are fixed per declared variable, before the reconstruction of the variables that
// preprocessing removed reads them, and they stay until the next solve, vexl_push, vexl_pop or
// vexl_reset.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "vexl_error.h"
#include "vexl_external.h"
#include "vexl_incremental.h"
#include "vexl_preprocess.h"
#include "vexl_search.h"
#include "vexl_types.h"

namespace
{

bool
occurs (const VexlVar *var)
{
  return !vexl_stack_empty (var->pos_occ_clauses) || !vexl_stack_empty (var->neg_occ_clauses);
}

// The outermost scope of the working formula that holds a variable, skipping an empty default
// scope (the block the answer lines show). Once frames or assumptions are used the clean-up
// keeps variables of no clause; scopes of such variables alone are passed over then.
const VexlScope *
find_witness_scope (const Vexl *vexl)
{
  const VexlScope *scope = vexl->formula.scopes.first;
  if (scope && vexl_stack_empty (scope->vars) && scope->next)
    scope = scope->next;
  if (vexl->pre || !vexl->inc.active)
    return scope;
  for (const VexlScope *s = scope; s; s = s->next)
    for (const VarID *p = s->vars.start; p < s->vars.top; p++)
      if (occurs (vexl->formula.vars + *p))
        return s;
  return scope;
}

// Whether id is declared in the outermost declared block (the block table is current).
bool
in_outermost_block (const Vexl *vexl, VarID id)
{
  const VexlDeclared *d = &vexl->decl;
  return id && id < d->size && d->scope_of[id] && d->block_of.start[d->scope_of[id] - 1] == 0;
}

bool
answer_has_witness (const Vexl *vexl)
{
  VexlQuantifierType type = vexl_decl_outermost_type (vexl);
  return (vexl->result == VEXL_RESULT_SAT && type == VEXL_QTYPE_EXISTS)
         || (vexl->result == VEXL_RESULT_UNSAT && type == VEXL_QTYPE_FORALL);
}

// While the witness is computed: the value of id of the outermost block, from the literals
// found so far and the search's values.
VexlAssignment
computed_value (const Vexl *vexl, VarID id)
{
  if (!in_outermost_block (vexl, id) || !answer_has_witness (vexl))
    return VEXL_ASSIGNMENT_UNDEF;
  const VexlStack<LitID> &lits = vexl->decl.witness_lits;
  for (const LitID *p = lits.start; p < lits.top; p++)
    if (vexl_lit2varid (*p) == id)
      return *p > 0 ? VEXL_ASSIGNMENT_TRUE : VEXL_ASSIGNMENT_FALSE;
  // An assumption on a variable of no clause had no effect, nor has the variable's value.
  const VexlIncremental *inc = &vexl->inc;
  for (const LitID *p = inc->assumptions.top; p < inc->assumptions.top + inc->num_set_aside; p++)
    if (vexl_lit2varid (*p) == id)
      return VEXL_ASSIGNMENT_UNDEF;
  const VexlFormula *f = &vexl->formula;
  return id < f->size_vars && f->vars[id].id ? (VexlAssignment) f->vars[id].assignment
                                             : VEXL_ASSIGNMENT_UNDEF;
}

} // namespace

VexlAssignment
vexl_get_witness_value (Vexl *vexl, VarID id)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_get_witness_value", "'vexl' is null!");
  VexlDeclared *d = &vexl->decl;
  vexl_witness_keep (vexl);
  if (d->witness_state == VEXL_WITNESS_COMPUTING)
    return computed_value (vexl, id);
  if (d->witness_state != VEXL_WITNESS_FIXED || id >= d->witness_values_size)
    return VEXL_ASSIGNMENT_UNDEF;
  return (VexlAssignment) d->witness_values[id];
}

/* ------------------------------------------------------------------------------------------
 * The witness of the last solve.
 * ---------------------------------------------------------------------------------------- */

// The variables of the witness block that the search left unassigned although they occur:
// the witness may leave one out only where the answer holds for either of its values. Unless
// the search decided without them at decision level 0, that is checked by solves of their own,
// on separate handles, of the formula with the block's values substituted. Per variable of the
// working scope that holds the block, state says how it enters such a solve: FIXED_*
// substituted, KEEP quantified as in the block, FLIP quantified the other way in a block of
// its own in front (for a false answer the formula must stay false with those existential,
// for a true one true with them universal). Variables of that scope outside the declared
// block (of an inner block the clean-up merged into it) get no value and stay KEEP.
enum WitnessState : int8_t
{
  KEEP = 0,
  FIXED_TRUE = 1,
  FIXED_FALSE = -1,
  FLIP = 2
};

static uint64_t
now_usec (void)
{
  struct timespec ts;
  clock_gettime (CLOCK_MONOTONIC, &ts);
  return (uint64_t) ts.tv_sec * 1000000u + (uint64_t) ts.tv_nsec / 1000u;
}

// The answer of the formula with the block's variables as state says.
static VexlResult
solve_with_block (Vexl *vexl, const VexlScope *scope, const int8_t *state)
{
  uint64_t start = now_usec ();
  vexl->stats.witness_check_solves++;
  const VexlFormula *f = &vexl->formula;
  const VexlVar *vars = f->vars;
  Vexl *sub = vexl_create ();
  vexl_configure (sub, "--dep-man=qdag");
  // Each check's effort is bounded by that of the search it checks; a check cut short proves
  // nothing.
  char limit[48];
  uint64_t budget = 100000 + 2 * vexl->stats.decisions;
  std::snprintf (limit, sizeof limit, "--max-dec=%d",
                 (int) (budget > (uint64_t) INT32_MAX ? INT32_MAX : budget));
  vexl_configure (sub, limit);
  // The check's own solves leave their witness as the search found it.
  sub->decl.witness_unchecked = true;
  bool forall = scope->type == VEXL_QTYPE_FORALL;
  vexl_new_scope (sub, forall ? VEXL_QTYPE_EXISTS : VEXL_QTYPE_FORALL);
  for (const VarID *p = scope->vars.start; p < scope->vars.top; p++)
    if (state[*p] == FLIP)
      vexl_add (sub, (LitID) *p);
  vexl_add (sub, 0);
  for (const VexlScope *s = f->scopes.first; s; s = s->next)
    {
      vexl_new_scope (sub, s->type);
      for (const VarID *p = s->vars.start; p < s->vars.top; p++)
        if (s != scope || state[*p] == KEEP)
          vexl_add (sub, (LitID) *p);
      vexl_add (sub, 0);
    }
  for (const VexlConstraint *c = f->clauses.first; c; c = c->next)
    {
      if (c->disabled)
        continue;
      // The literals that universal reduction kept: those it removed may belong to variables
      // the clean-up dropped, and a variable of the block is among them only in a clause of
      // universals alone (which decides the witness before any check).
      bool satisfied = false;
      for (uint32_t i = 0; i < c->num_lits && !satisfied; i++)
        {
          VarID id = vexl_lit2varid (c->lits[i]);
          int8_t st = vars[id].scope == scope ? state[id] : (int8_t) KEEP;
          satisfied = (st == FIXED_TRUE && c->lits[i] > 0) || (st == FIXED_FALSE && c->lits[i] < 0);
        }
      if (satisfied)
        continue;
      for (uint32_t i = 0; i < c->num_lits; i++)
        {
          VarID id = vexl_lit2varid (c->lits[i]);
          int8_t st = vars[id].scope == scope ? state[id] : (int8_t) KEEP;
          if (st != FIXED_TRUE && st != FIXED_FALSE)
            vexl_add (sub, c->lits[i]);
        }
      vexl_add (sub, 0);
    }
  VexlResult r = vexl_sat (sub);
  vexl_delete (sub);
  vexl->stats.witness_check_usec += now_usec () - start;
  return r;
}

// Whether id is a variable of the witness block that the search left unassigned although it
// occurs.
static bool
is_open (const Vexl *vexl, VarID id)
{
  const VexlVar *var = vexl->formula.vars + id;
  return !var->assignment && occurs (var) && in_outermost_block (vexl, id);
}

// A false answer found at decision level 0 from the level-0 values alone: the deciding clause
// and, through the reasons, every clause that gave a value it rests on are false or reduced
// there without any open variable of the block. The universal values among them are the
// refuting player's (block values, and constants for inner universals); each existential value
// is forced by its reason. An existential value of level 0 without a reason, or a value of a
// higher level, makes the walk give up. mark_pos is the walk's mark.
static bool
refuted_at_level_zero (Vexl *vexl)
{
  const VexlConstraint *c = vexl->result_constraint;
  if (!c || c->is_cube || !vexl_stack_empty (vexl->inc.assumptions))
    return false;
  VexlVar *vars = vexl->formula.vars;
  VexlStack<VarID> todo = {};
  VexlStack<VarID> seen = {};
  bool ok = true;
  for (;;)
    {
      for (uint32_t i = 0; ok && i < c->num_lits; i++)
        {
          VarID id = vexl_lit2varid (c->lits[i]);
          VexlVar *w = vars + id;
          if (!w->assignment)
            ok = !is_open (vexl, id);
          else if (w->decision_level != 0)
            ok = false;
          else if (!w->mark_pos)
            {
              w->mark_pos = 1;
              vexl_stack_push (vexl->mem, seen, id);
              vexl_stack_push (vexl->mem, todo, id);
            }
        }
      if (!ok || vexl_stack_empty (todo))
        break;
      VexlVar *v = vars + vexl_stack_pop (todo);
      while (!v->antecedent && v->scope->type == VEXL_QTYPE_FORALL && !vexl_stack_empty (todo))
        v = vars + vexl_stack_pop (todo);
      if (!v->antecedent)
        {
          ok = v->scope->type == VEXL_QTYPE_FORALL;
          break;
        }
      c = v->antecedent;
      ok = !c->is_cube;
    }
  for (const VarID *p = seen.start; p < seen.top; p++)
    vars[*p].mark_pos = 0;
  vexl_stack_delete (vexl->mem, todo);
  vexl_stack_delete (vexl->mem, seen);
  return ok;
}

// A true answer found at decision level 0: every clause is satisfied by an existential value
// of level 0, whatever the universal and the open variables are.
static bool
satisfied_at_level_zero (const Vexl *vexl)
{
  if (!vexl_stack_empty (vexl->inc.assumptions))
    return false;
  const VexlVar *vars = vexl->formula.vars;
  for (const VexlConstraint *c = vexl->formula.clauses.first; c; c = c->next)
    {
      bool satisfied = false;
      for (uint32_t i = 0; i < c->num_lits && !satisfied; i++)
        {
          const VexlVar *w = vars + vexl_lit2varid (c->lits[i]);
          satisfied = w->decision_level == 0 && w->trail_pos >= 0 && vexl_lit_is_true (w, c->lits[i])
                      && w->scope->type == VEXL_QTYPE_EXISTS;
        }
      if (!satisfied)
        return false;
    }
  return true;
}

// The literals of the deciding clause (to falsify) or cube (to satisfy) on open variables of
// the block: the search's own hint at the values a left-out variable needs.
static void
push_deciding_literals (Vexl *vexl, VexlStack<LitID> &out)
{
  const VexlConstraint *c = vexl->result_constraint;
  if (!c || (vexl->result == VEXL_RESULT_SAT) != (bool) c->is_cube)
    return;
  VexlVar *vars = vexl->formula.vars;
  for (uint32_t i = 0; i < c->num_lits; i++)
    {
      VarID id = vexl_lit2varid (c->lits[i]);
      VexlVar *var = vars + id;
      if (is_open (vexl, id) && !var->mark_neg)
        {
          var->mark_neg = 1;
          vexl_stack_push (vexl->mem, out, c->is_cube ? c->lits[i] : -c->lits[i]);
        }
    }
  for (const LitID *p = out.start; p < out.top; p++)
    vars[vexl_lit2varid (*p)].mark_neg = 0;
}

// Variables left out beyond this many get no value one by one (each takes a solve).
const uint32_t MAX_VALUES_ONE_BY_ONE = 64;

// Completes the witness: first whether all open variables of the block may be left out (at
// level 0 without a solve, else by one); if not, the deciding constraint's values and whether
// the rest may be left out; if not, a value for each of them in turn, kept when the answer
// still holds with the others yet open (up to MAX_VALUES_ONE_BY_ONE of them). At most
// 2 + MAX_VALUES_ONE_BY_ONE solves, each bounded in decisions.
static void
complete_witness (Vexl *vexl, const VexlScope *scope)
{
  VexlFormula *f = &vexl->formula;
  VexlVar *vars = f->vars;
  VexlMemMan *mm = vexl->mem;
  uint32_t open = 0;
  for (const VarID *p = scope->vars.start; p < scope->vars.top; p++)
    open += is_open (vexl, *p);
  if (!open)
    return;
  if (vexl->result == VEXL_RESULT_UNSAT ? refuted_at_level_zero (vexl) : satisfied_at_level_zero (vexl))
    return;
  VexlResult want = vexl->result;
  int8_t *state = (int8_t *) vexl_malloc (mm, f->size_vars);
  for (const VarID *p = scope->vars.start; p < scope->vars.top; p++)
    {
      const VexlVar *var = vars + *p;
      state[*p] = var->assignment ? (int8_t) var->assignment : (int8_t) (is_open (vexl, *p) ? FLIP : KEEP);
    }
  VexlStack<LitID> &lits = vexl->decl.witness_lits;
  bool done = solve_with_block (vexl, scope, state) == want;
  if (!done)
    {
      push_deciding_literals (vexl, lits);
      for (const LitID *p = lits.start; p < lits.top; p++)
        state[vexl_lit2varid (*p)] = *p > 0 ? FIXED_TRUE : FIXED_FALSE;
      done = vexl_stack_empty (lits) ? false : solve_with_block (vexl, scope, state) == want;
    }
  if (!done)
    {
      // One by one from the search's values alone: with them the answer holds for some values
      // of the rest, so where false does not keep it, true does.
      for (const LitID *p = lits.start; p < lits.top; p++)
        state[vexl_lit2varid (*p)] = FLIP;
      vexl_stack_reset (lits);
      uint32_t rest = 0;
      for (const VarID *p = scope->vars.start; p < scope->vars.top; p++)
        if (state[*p] == FLIP)
          {
            state[*p] = KEEP;
            rest++;
          }
      if (rest <= MAX_VALUES_ONE_BY_ONE)
        for (const VarID *p = scope->vars.start; p < scope->vars.top; p++)
          {
            if (state[*p] != KEEP || !is_open (vexl, *p))
              continue;
            state[*p] = FIXED_FALSE;
            VexlResult r = solve_with_block (vexl, scope, state);
            if (r != want && r != VEXL_RESULT_UNKNOWN)
              state[*p] = FIXED_TRUE;
            vexl_stack_push (mm, lits, state[*p] == FIXED_TRUE ? (LitID) *p : -(LitID) *p);
          }
    }
  vexl_free (mm, state, f->size_vars);
}

// After a false answer: a clause of universal literals only (empty after universal reduction
// when it was added) that no assumption set aside, among the clauses as given (with a
// preprocessed formula in place too), or null.
static const VexlConstraint *
universal_clause (Vexl *vexl)
{
  const VexlConstraintList *clauses = vexl_preprocess_original_clauses (vexl);
  for (const VexlConstraint *c = clauses->first; c; c = c->next)
    if (c->num_lits == 0 && c->size_lits > 0 && !c->disabled)
      return c;
  return nullptr;
}

void
vexl_witness_clear (Vexl *vexl)
{
  VexlDeclared *d = &vexl->decl;
  vexl_stack_delete (vexl->mem, d->witness_lits);
  vexl_free (vexl->mem, d->witness_values, d->witness_values_size);
  d->witness_values = nullptr;
  d->witness_values_size = 0;
  vexl_free (vexl->mem, d->kept_values, d->kept_values_size);
  d->kept_values = nullptr;
  d->kept_values_size = 0;
  d->witness_scope = nullptr;
  d->witness_state = VEXL_WITNESS_NONE;
}

void
vexl_witness_prepare (Vexl *vexl)
{
  vexl_witness_clear (vexl);
  vexl->decl.witness_scope = find_witness_scope (vexl);
  vexl->decl.witness_state = VEXL_WITNESS_PENDING;
  // The application's answer lines read it: computed now, so the statistics show its cost.
  if (vexl->options.pre_witness)
    vexl_witness_fix (vexl);
}

void
vexl_witness_fix (Vexl *vexl)
{
  VexlDeclared *d = &vexl->decl;
  if (d->witness_state != VEXL_WITNESS_PENDING)
    return;
  d->witness_state = VEXL_WITNESS_COMPUTING;
  vexl->stats.witnesses_computed++;
  vexl_decl_update_blocks (vexl);
  bool has = answer_has_witness (vexl);
  const VexlConstraint *clause = has && vexl->result == VEXL_RESULT_UNSAT ? universal_clause (vexl) : nullptr;
  if (clause)
    {
      for (uint32_t i = 0; i < clause->size_lits; i++)
        if (in_outermost_block (vexl, vexl_lit2varid (clause->lits[i])))
          vexl_stack_push (vexl->mem, d->witness_lits, -clause->lits[i]);
    }
  else if (has && d->witness_scope && !d->witness_unchecked)
    complete_witness (vexl, d->witness_scope);
  // The variables that preprocessing removed take their values (reading the block's).
  vexl_reconstruct_witness (vexl);
  uint32_t size = d->size;
  int8_t *values = (int8_t *) vexl_malloc (vexl->mem, size);
  if (has)
    {
      // The search's values, then those without effect, then the literals found above.
      const VexlFormula *f = &vexl->formula;
      for (VarID id = 1; id < size && id < f->size_vars; id++)
        if (f->vars[id].id && in_outermost_block (vexl, id))
          values[id] = (int8_t) f->vars[id].assignment;
      const VexlIncremental *inc = &vexl->inc;
      for (const LitID *p = inc->assumptions.top; p < inc->assumptions.top + inc->num_set_aside; p++)
        if (vexl_lit2varid (*p) < size)
          values[vexl_lit2varid (*p)] = 0;
      for (const LitID *p = d->witness_lits.start; p < d->witness_lits.top; p++)
        values[vexl_lit2varid (*p)] = *p > 0 ? 1 : -1;
    }
  vexl_stack_delete (vexl->mem, d->witness_lits);
  d->witness_values = values;
  d->witness_values_size = size;
  d->witness_state = VEXL_WITNESS_FIXED;
}

void
vexl_witness_print (Vexl *vexl, FILE *out)
{
  vexl_witness_keep (vexl);
  const VexlDeclared *d = &vexl->decl;
  if (d->witness_state != VEXL_WITNESS_FIXED)
    return;
  const VexlFormula *f = &vexl->formula;
  const int8_t *values = d->witness_values;
  uint32_t size = d->witness_values_size;
  // The variables of the working prefix in its order, then those outside it by id.
  for (const VexlScope *s = f->scopes.first; s; s = s->next)
    for (const VarID *p = s->vars.start; p < s->vars.top; p++)
      if (*p < size && values[*p])
        std::fprintf (out, "V %d 0\n", values[*p] > 0 ? (int) *p : -(int) *p);
  for (VarID id = 1; id < size; id++)
    if ((id >= f->size_vars || !f->vars[id].id) && values[id])
      std::fprintf (out, "V %d 0\n", values[id] > 0 ? (int) id : -(int) id);
}

void
vexl_witness_keep_values (Vexl *vexl)
{
  vexl_witness_keep (vexl);
  VexlDeclared *d = &vexl->decl;
  if (d->witness_state != VEXL_WITNESS_FIXED || d->kept_values)
    return;
  const VexlFormula *f = &vexl->formula;
  d->kept_values_size = f->size_vars;
  d->kept_values = (int8_t *) vexl_malloc (vexl->mem, f->size_vars);
  for (VarID id = 1; id < f->size_vars; id++)
    d->kept_values[id] = f->vars[id].id ? (int8_t) f->vars[id].assignment : 0;
}

VexlAssignment
vexl_witness_search_value (Vexl *vexl, VarID id)
{
  // The values of the variables that preprocessing removed come with the witness.
  if (vexl->pre)
    vexl_witness_keep (vexl);
  const VexlDeclared *d = &vexl->decl;
  if (d->kept_values)
    return id < d->kept_values_size ? (VexlAssignment) d->kept_values[id] : VEXL_ASSIGNMENT_UNDEF;
  const VexlFormula *f = &vexl->formula;
  return id < f->size_vars ? (VexlAssignment) f->vars[id].assignment : VEXL_ASSIGNMENT_UNDEF;
}
