// The prefix as the client declared it, and the read-only queries of it and of the witness.
//
// The clean-up before a solve drops variables that occur in no clause, removes scopes left
// empty and merges neighbouring scopes of one type; preprocessing changes the working formula
// further. What the client declared is kept here apart from all that: per variable its
// declared scope, per declared scope its quantifier type and how many variables it holds now.
// A later clause over a dropped variable, an assumption on it and the queries below read this
// record, so a variable keeps the block it was declared in. Blocks are numbered over the
// declared scopes that hold a variable, neighbours of one type counted as one.
//
// The witness: after a true answer with an existential outermost block, or a false one with a
// universal outermost block, the values of that block that the QDIMACS answer lines print. The
// block is the outermost one of the formula of the last solve (the declared prefix without the
// variables of no clause, neighbours of one type merged). A false answer that rests on a
// clause of universal literals only is refuted by falsifying that clause, whatever the search
// assigned; such a clause that an assumption satisfies was set aside for that solve and counts
// for nothing.
#include <cstdio>
#include <cstring>

#include "vexl_error.h"
#include "vexl_incremental.h"
#include "vexl_preprocess.h"
#include "vexl_types.h"

namespace
{

void
grow_scope_of (Vexl *vexl, VarID id)
{
  VexlDeclared *d = &vexl->decl;
  if (id < d->size)
    return;
  uint64_t want = d->size ? d->size : 16;
  while (want <= id)
    want *= 2;
  if (want > UINT32_MAX)
    want = (uint64_t) id + 1;
  d->scope_of = (uint32_t *) vexl_realloc (vexl->mem, d->scope_of, d->size * sizeof (uint32_t),
                                           want * sizeof (uint32_t));
  std::memset (d->scope_of + d->size, 0, (want - d->size) * sizeof (uint32_t));
  d->size = (uint32_t) want;
}

// The default scope is declared scope 0, there before any other.
void
ensure_default_scope (Vexl *vexl)
{
  VexlDeclared *d = &vexl->decl;
  if (!vexl_stack_empty (d->scopes))
    return;
  VexlDeclScope s = { VEXL_QTYPE_EXISTS, 0 };
  vexl_stack_push (vexl->mem, d->scopes, s);
  vexl_stack_push (vexl->mem, d->block_of, 0u);
}

void
compute_blocks (Vexl *vexl)
{
  VexlDeclared *d = &vexl->decl;
  if (!d->blocks_stale)
    return;
  // block_of has an entry per declared scope from its declaration on: no allocation here.
  uint32_t block = 0, *out = d->block_of.start;
  VexlQuantifierType last = VEXL_QTYPE_UNDEF;
  for (VexlDeclScope *s = d->scopes.start; s < d->scopes.top; s++)
    {
      if (s->num_vars)
        {
          if (last != VEXL_QTYPE_UNDEF && s->type != last)
            block++;
          last = s->type;
        }
      *out++ = block;
    }
  d->blocks_stale = false;
}

// The type of the declared outermost block, VEXL_QTYPE_UNDEF when no variable is declared.
VexlQuantifierType
outermost_type (const Vexl *vexl)
{
  const VexlDeclared *d = &vexl->decl;
  for (const VexlDeclScope *s = d->scopes.start; s < d->scopes.top; s++)
    if (s->num_vars)
      return s->type;
  return VEXL_QTYPE_UNDEF;
}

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

// The scope found at the end of the last solve (null once its witness ended).
const VexlScope *
witness_scope (const Vexl *vexl)
{
  return vexl->decl.witness_scope;
}

bool
answer_has_witness (const Vexl *vexl, const VexlScope *scope)
{
  return scope
         && ((vexl->result == VEXL_RESULT_SAT && scope->type == VEXL_QTYPE_EXISTS)
             || (vexl->result == VEXL_RESULT_UNSAT && scope->type == VEXL_QTYPE_FORALL));
}

// Whether id belongs to the block the witness of the last solve gives values to.
bool
in_witness_block (const Vexl *vexl, VarID id)
{
  const VexlDeclared *d = &vexl->decl;
  if (vexl->result == VEXL_RESULT_UNKNOWN || id == 0)
    return false;
  if (d->witness_by_clause)
    {
      uint32_t k = vexl_decl_scope_of (vexl, id);
      return k && k - 1 >= d->witness_first_scope && k - 1 < d->witness_end_scope;
    }
  const VexlFormula *f = &vexl->formula;
  const VexlScope *scope = witness_scope (vexl);
  return answer_has_witness (vexl, scope) && id < f->size_vars && f->vars[id].id
         && f->vars[id].scope == scope;
}

} // namespace

/* ------------------------------------------------------------------------------------------
 * The declared prefix.
 * ---------------------------------------------------------------------------------------- */

void
vexl_decl_new_scope (Vexl *vexl, VexlQuantifierType type)
{
  ensure_default_scope (vexl);
  VexlDeclScope s = { type, 0 };
  vexl_stack_push (vexl->mem, vexl->decl.scopes, s);
  vexl_stack_push (vexl->mem, vexl->decl.block_of, 0u);
  vexl->decl.blocks_stale = true;
}

uint32_t
vexl_decl_last_scope (const Vexl *vexl)
{
  size_t n = vexl_stack_count (vexl->decl.scopes);
  return n ? (uint32_t) n - 1 : 0;
}

void
vexl_decl_var (Vexl *vexl, VarID id, uint32_t scope)
{
  ensure_default_scope (vexl);
  grow_scope_of (vexl, id);
  VexlDeclared *d = &vexl->decl;
  if (d->scope_of[id])
    d->scopes.start[d->scope_of[id] - 1].num_vars--;
  d->scope_of[id] = scope + 1;
  d->scopes.start[scope].num_vars++;
  d->blocks_stale = true;
}

uint32_t
vexl_decl_scope_of (const Vexl *vexl, VarID id)
{
  return id < vexl->decl.size ? vexl->decl.scope_of[id] : 0;
}

VexlQuantifierType
vexl_decl_scope_type (const Vexl *vexl, uint32_t scope)
{
  return vexl->decl.scopes.start[scope].type;
}

Nesting
vexl_decl_block_of (Vexl *vexl, VarID id)
{
  compute_blocks (vexl);
  return vexl->decl.block_of.start[vexl->decl.scope_of[id] - 1];
}

bool
vexl_decl_any_released (const Vexl *vexl, const LitID *values, size_t num)
{
  const VexlDeclared *d = &vexl->decl;
  const VexlFormula *f = &vexl->formula;
  for (size_t i = 0; i < num; i++)
    {
      VarID id = vexl_lit2varid (values[i]);
      if (id < d->size && d->scope_of[id] && (id >= f->size_vars || !f->vars[id].id))
        return true;
    }
  return false;
}

void
vexl_decl_release (Vexl *vexl)
{
  VexlDeclared *d = &vexl->decl;
  vexl_free (vexl->mem, d->scope_of, d->size * sizeof (uint32_t));
  d->scope_of = nullptr;
  d->size = 0;
  vexl_stack_delete (vexl->mem, d->scopes);
  vexl_stack_delete (vexl->mem, d->block_of);
  vexl_stack_delete (vexl->mem, d->witness_lits);
}

/* ------------------------------------------------------------------------------------------
 * Public queries.
 * ---------------------------------------------------------------------------------------- */

VexlQuantifierType
vexl_get_var_qtype (Vexl *vexl, VarID id)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_get_var_qtype", "'vexl' is null!");
  uint32_t scope = vexl_decl_scope_of (vexl, id);
  return scope ? vexl_decl_scope_type (vexl, scope - 1) : VEXL_QTYPE_UNDEF;
}

Nesting
vexl_get_var_block (Vexl *vexl, VarID id)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_get_var_block", "'vexl' is null!");
  VEXL_ABORT_LIB_IF (!vexl_decl_scope_of (vexl, id), "vexl_get_var_block",
                     "'id' is not a declared variable!");
  return vexl_decl_block_of (vexl, id);
}

VexlQuantifierType
vexl_get_outermost_qtype (Vexl *vexl)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_get_outermost_qtype", "'vexl' is null!");
  return outermost_type (vexl);
}

size_t
vexl_get_outermost_vars (Vexl *vexl, VarID *ids, size_t capacity)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_get_outermost_vars", "'vexl' is null!");
  VEXL_ABORT_LIB_IF (capacity && !ids, "vexl_get_outermost_vars", "'ids' is null!");
  const VexlDeclared *d = &vexl->decl;
  if (outermost_type (vexl) == VEXL_QTYPE_UNDEF)
    return 0;
  compute_blocks (vexl);
  size_t n = 0;
  for (VarID id = 1; id < d->size; id++)
    if (d->scope_of[id] && d->block_of.start[d->scope_of[id] - 1] == 0)
      {
        if (n < capacity)
          ids[n] = id;
        n++;
      }
  return n;
}

VexlAssignment
vexl_get_witness_value (Vexl *vexl, VarID id)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_get_witness_value", "'vexl' is null!");
  if (!in_witness_block (vexl, id))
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
  return f->vars[id].id ? (VexlAssignment) f->vars[id].assignment : VEXL_ASSIGNMENT_UNDEF;
}

/* ------------------------------------------------------------------------------------------
 * The witness of the last solve.
 * ---------------------------------------------------------------------------------------- */

// Whether the answer holds whatever values the literals' variables of the witness block
// take, with the block's other values of the search fixed: a solve of its own on a separate
// handle, the variables quantified the other way in front (for a false answer the formula
// must stay false with them existential, for a true one true with them universal).
static bool
answer_holds_for_either (Vexl *vexl, const VexlScope *scope, const VexlStack<LitID> &lits)
{
  const VexlFormula *f = &vexl->formula;
  VexlVar *vars = f->vars;
  for (const LitID *p = lits.start; p < lits.top; p++)
    vars[vexl_lit2varid (*p)].mark_pos = 1;
  Vexl *sub = vexl_create ();
  vexl_configure (sub, "--dep-man=qdag");
  bool forall = scope->type == VEXL_QTYPE_FORALL;
  vexl_new_scope (sub, forall ? VEXL_QTYPE_EXISTS : VEXL_QTYPE_FORALL);
  for (const LitID *p = lits.start; p < lits.top; p++)
    vexl_add (sub, (LitID) vexl_lit2varid (*p));
  vexl_add (sub, 0);
  for (const VexlScope *s = f->scopes.first; s; s = s->next)
    {
      vexl_new_scope (sub, s->type);
      for (const VarID *p = s->vars.start; p < s->vars.top; p++)
        if (s != scope || (!vars[*p].mark_pos && !vars[*p].assignment))
          vexl_add (sub, (LitID) *p);
      vexl_add (sub, 0);
    }
  for (const VexlConstraint *c = f->clauses.first; c; c = c->next)
    {
      if (c->disabled)
        continue;
      bool satisfied = false;
      for (uint32_t i = 0; i < c->size_lits && !satisfied; i++)
        {
          const VexlVar *var = vars + vexl_lit2varid (c->lits[i]);
          if (var->scope == scope && var->assignment && !var->mark_pos)
            satisfied = (c->lits[i] > 0) == (var->assignment > 0);
        }
      if (satisfied)
        continue;
      for (uint32_t i = 0; i < c->size_lits; i++)
        {
          const VexlVar *var = vars + vexl_lit2varid (c->lits[i]);
          if (!(var->scope == scope && var->assignment && !var->mark_pos))
            vexl_add (sub, c->lits[i]);
        }
      vexl_add (sub, 0);
    }
  for (const LitID *p = lits.start; p < lits.top; p++)
    vars[vexl_lit2varid (*p)].mark_pos = 0;
  VexlResult r = vexl_sat (sub);
  vexl_delete (sub);
  return r == (forall ? VEXL_RESULT_UNSAT : VEXL_RESULT_SAT);
}

// A value that the witness takes from the deciding constraint: where the search left a
// variable of the witness block in the deciding clause unassigned (universal reduction took
// it), the refutation may need it false; likewise a true answer may need an unassigned
// literal of the block in the deciding cube true. Those values are taken only when the answer
// does not hold for either value.
static void
complete_from_result_constraint (Vexl *vexl, const VexlScope *scope)
{
  const VexlConstraint *c = vexl->result_constraint;
  if (!c || (vexl->result == VEXL_RESULT_SAT) != (bool) c->is_cube)
    return;
  VexlVar *vars = vexl->formula.vars;
  VexlStack<LitID> &lits = vexl->decl.witness_lits;
  for (uint32_t i = 0; i < c->num_lits; i++)
    {
      VexlVar *var = vars + vexl_lit2varid (c->lits[i]);
      if (var->scope == scope && !var->assignment && !var->mark_neg)
        {
          var->mark_neg = 1;
          vexl_stack_push (vexl->mem, lits, c->is_cube ? c->lits[i] : -c->lits[i]);
        }
    }
  for (const LitID *p = lits.start; p < lits.top; p++)
    vars[vexl_lit2varid (*p)].mark_neg = 0;
  if (!vexl_stack_empty (lits) && answer_holds_for_either (vexl, scope, lits))
    vexl_stack_delete (vexl->mem, lits);
}

// After a false answer that a clause of universal literals only decides: the witness block is
// the outermost block over the variables of the clauses, those that occur only among reduced
// literals included (the clean-up dropped them from the working prefix). Sets the declared
// scopes of that block; false when it is existential (the answer shows no witness then).
static bool
block_of_universal_clause (Vexl *vexl, const VexlConstraintList *clauses)
{
  VexlDeclared *d = &vexl->decl;
  uint32_t num = (uint32_t) vexl_stack_count (d->scopes);
  // The first declared scope with a variable of a clause, and the first after it of the
  // other type with one (the clauses as given: with a preprocessed formula in place too).
  uint32_t first = num, other = num;
  for (const VexlConstraint *c = clauses->first; c; c = c->next)
    for (uint32_t i = 0; i < c->size_lits; i++)
      {
        uint32_t k = vexl_decl_scope_of (vexl, vexl_lit2varid (c->lits[i]));
        if (k && k - 1 < first)
          first = k - 1;
      }
  if (first == num || d->scopes.start[first].type != VEXL_QTYPE_FORALL)
    return false;
  for (const VexlConstraint *c = clauses->first; c; c = c->next)
    for (uint32_t i = 0; i < c->size_lits; i++)
      {
        uint32_t k = vexl_decl_scope_of (vexl, vexl_lit2varid (c->lits[i]));
        if (k && k - 1 > first && k - 1 < other
            && d->scopes.start[k - 1].type != VEXL_QTYPE_FORALL)
          other = k - 1;
      }
  d->witness_first_scope = first;
  d->witness_end_scope = other;
  return true;
}

void
vexl_witness_clear (Vexl *vexl)
{
  vexl_stack_delete (vexl->mem, vexl->decl.witness_lits);
  vexl->decl.witness_by_clause = false;
  vexl->decl.witness_scope = nullptr;
}

void
vexl_witness_prepare (Vexl *vexl)
{
  vexl_witness_clear (vexl);
  VexlStack<LitID> &lits = vexl->decl.witness_lits;
  const VexlScope *scope = vexl->decl.witness_scope = find_witness_scope (vexl);
  if (vexl->result == VEXL_RESULT_UNSAT)
    {
      const VexlConstraintList *clauses = vexl_preprocess_original_clauses (vexl);
      for (const VexlConstraint *c = clauses->first; c; c = c->next)
        if (c->num_lits == 0 && c->size_lits > 0 && !c->disabled)
          {
            if (!block_of_universal_clause (vexl, clauses))
              return;
            vexl->decl.witness_by_clause = true;
            for (uint32_t i = 0; i < c->size_lits; i++)
              vexl_stack_push (vexl->mem, lits, -c->lits[i]);
            return;
          }
    }
  if (answer_has_witness (vexl, scope))
    complete_from_result_constraint (vexl, scope);
}

void
vexl_witness_print (Vexl *vexl, FILE *out)
{
  const VexlScope *scope = witness_scope (vexl);
  const VexlFormula *f = &vexl->formula;
  bool by_clause = vexl->decl.witness_by_clause;
  if (!scope || (!by_clause && !answer_has_witness (vexl, scope)))
    return;
  // The block's variables in its order; after a clause of universals decided, those of the
  // witness block outside the working scope follow by id.
  for (const VarID *p = scope->vars.start; p < scope->vars.top; p++)
    {
      int value = vexl_get_witness_value (vexl, *p);
      if (value)
        std::fprintf (out, "V %d 0\n", value > 0 ? (int) *p : -(int) *p);
    }
  if (!by_clause)
    return;
  for (VarID id = 1; id < vexl->decl.size; id++)
    {
      if (id < f->size_vars && f->vars[id].id && f->vars[id].scope == scope)
        continue;
      int value = vexl_get_witness_value (vexl, id);
      if (value)
        std::fprintf (out, "V %d 0\n", value > 0 ? (int) id : -(int) id);
    }
}
