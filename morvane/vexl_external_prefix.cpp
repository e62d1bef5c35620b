// The layer of the formula as given: the prefix as the client declared it, and its queries.
//
// The clean-up before a solve drops variables that occur in no clause, removes scopes left
// empty and merges neighbouring scopes of one type; preprocessing changes the working formula
// further. What the client declared is kept here apart from all that: per variable its
// declared scope, per declared scope its quantifier type and how many variables it holds now.
// A later clause over a dropped variable, an assumption on it and the queries below read this
// record, so a variable keeps the block it was declared in. Blocks are numbered over the
// declared scopes that hold a variable, neighbours of one type counted as one.
#include <cstring>

#include "vexl_error.h"
#include "vexl_external.h"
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

} // namespace

void
vexl_decl_update_blocks (Vexl *vexl)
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
vexl_decl_outermost_type (const Vexl *vexl)
{
  const VexlDeclared *d = &vexl->decl;
  for (const VexlDeclScope *s = d->scopes.start; s < d->scopes.top; s++)
    if (s->num_vars)
      return s->type;
  return VEXL_QTYPE_UNDEF;
}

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
  vexl_decl_update_blocks (vexl);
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
      // The working record first: it is fetched for the clause anyway, the declared table not.
      if ((id >= f->size_vars || !f->vars[id].id) && id < d->size && d->scope_of[id])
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
  vexl_witness_clear (vexl);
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
  return vexl_decl_outermost_type (vexl);
}

size_t
vexl_get_outermost_vars (Vexl *vexl, VarID *ids, size_t capacity)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_get_outermost_vars", "'vexl' is null!");
  VEXL_ABORT_LIB_IF (capacity && !ids, "vexl_get_outermost_vars", "'ids' is null!");
  const VexlDeclared *d = &vexl->decl;
  if (vexl_decl_outermost_type (vexl) == VEXL_QTYPE_UNDEF)
    return 0;
  vexl_decl_update_blocks (vexl);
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
