// Dependency queries (does y depend on x?) and type reduction of learnt constraints: removing
// the literals of the other quantifier type that no literal of the own type depends on.
#include "vexl_dep_man_qdag.h"

#include <algorithm>
#include <cstdio>

#include "vexl_error.h"

/* ------------------------------------------------------------------------------------------
 * Queries.
 * ---------------------------------------------------------------------------------------- */

static VarID
outermost_deeper (VexlDepMan *dm, VarID node, Nesting k)
{
  VarID p;
  while ((p = dm_deps (dm, node)->c_parent) && dm_nesting (dm, p) > k)
    node = p;
  return node;
}

int
vexl_dep_man_depends (VexlDepMan *dm, VarID x, VarID y)
{
  VexlVar *vx = dm_var (dm, x), *vy = dm_var (dm, y);
  // A variable that clean-up removed (or one declared after initialisation) is in no
  // dependency.
  if (!vx->id || !vy->id)
    return 0;
  if (vx->scope->nesting >= vy->scope->nesting || vx->scope->type == vy->scope->type)
    return 0;
  if (dm->type == VEXL_DEPMAN_TYPE_SIMPLE)
    return 1;
  if (!vx->deps.uf[0].par || !vy->deps.uf[0].par)
    return 0;
  Nesting kx = vx->scope->nesting;
  if (vx->scope->type == VEXL_QTYPE_FORALL)
    {
      VarID rx = uf_find (dm, x, 0);
      VarID g = outermost_deeper (dm, uf_find (dm, y, 0), kx);
      return et_lookup (&dm_deps (dm, rx)->dedges, g) != nullptr;
    }
  const VexlEdgeTable *sx = &dm_deps (dm, uf_find (dm, x, 1))->sedges;
  const VexlEdgeTable *dy = &dm_deps (dm, uf_find (dm, y, 0))->dedges;
  for (uint32_t i = 0; i < dy->size; i++)
    for (VexlDepEdge *e = dy->buckets[i]; e; e = e->chain_next)
      if (et_lookup (sx, outermost_deeper (dm, e->to, kx)))
        return 1;
  return 0;
}

VarID
vexl_dep_man_get_class_rep (VexlDepMan *dm, VarID id, unsigned int kind)
{
  return uf_find (dm, id, kind);
}

/* ------------------------------------------------------------------------------------------
 * Type reduction.
 * ---------------------------------------------------------------------------------------- */

static void
sort_by_nesting (VexlDepMan *dm, VexlStack<LitID> &lits)
{
  VexlVar *vars = dm->formula->vars;
  std::sort (lits.start, lits.top, [vars] (LitID a, LitID b) {
    VarID va = vexl_lit2varid (a), vb = vexl_lit2varid (b);
    Nesting na = vars[va].scope->nesting, nb = vars[vb].scope->nesting;
    return na != nb ? na < nb : va < vb;
  });
}

static inline void
clear_res_marks (VexlDepMan *dm, LitID lit)
{
  VexlVar *v = dm_var (dm, vexl_lit2varid (lit));
  v->res_mark_pos = 0;
  v->res_mark_neg = 0;
}

static void
reduce_lits_simple (VexlDepMan *dm, VexlStack<LitID> *working, VexlQuantifierType type,
                    int sorted)
{
  Vexl *vexl = dm->handle;
  if (vexl_stack_empty (*working))
    return;
  if (!sorted)
    sort_by_nesting (dm, *working);
  uint64_t removed = 0;
  while (!vexl_stack_empty (*working))
    {
      LitID lit = working->top[-1];
      vexl->stats.type_red_costs++;
      if (dm_var (dm, vexl_lit2varid (lit))->scope->type == type)
        break;
      working->top--;
      clear_res_marks (dm, lit);
      removed++;
      if (vexl->options.verbosity > 1)
        fprintf (stderr,
                 type == VEXL_QTYPE_EXISTS ? "CDCL: type-reducing lit %d by ordering\n"
                                           : "SDCL: type-reducing lit %d by ordering\n",
                 lit);
    }
  vexl->stats.type_red_lits += removed;
}

// Clears the collection flag and the literal list of every representative in reps.
static void
release_reps (VexlDepMan *dm, VexlStack<VarID> &reps)
{
  for (VarID *p = reps.start; p < reps.top; p++)
    {
      VexlVar *r = dm_var (dm, *p);
      r->rep_collected = 0;
      vexl_stack_reset (r->class_lits);
    }
  vexl_stack_reset (reps);
}

// Walks from node n up its chain, stopping at a node already visited in this reduction, and
// unflags (and counts) the sources of the incoming edges of one kind that are still flagged.
static uint32_t
unflag_sources_above (VexlDepMan *dm, VarID n, bool sedges)
{
  uint32_t count = 0;
  for (; n; n = dm_deps (dm, n)->c_parent)
    {
      VexlVarDeps *nd = dm_deps (dm, n);
      if (nd->mark)
        break;
      nd->mark = 1;
      dm_push (dm, dm->marked, n);
      VexlEdgeQueue *in = sedges ? &nd->sedges_in : &nd->dedges_in;
      for (VexlDepEdge **e = in->start; e < in->top; e++)
        {
          VexlVar *src = dm_var (dm, (*e)->from);
          if (src->rep_collected)
            {
              src->rep_collected = 0;
              count++;
            }
        }
    }
  return count;
}

// Counts (and unflags) the representatives of the reducible list that some representative
// of the kept list depends on. A clause walks up from its existential nodes over d-edges
// in; a cube walks up from the d-edge targets of its universal classes over s-edges in.
static uint32_t
count_needed_reps (VexlDepMan *dm, VexlStack<VarID> &kept, bool cube)
{
  uint32_t count = 0;
  for (VarID *p = kept.start; p < kept.top; p++)
    {
      if (!cube)
        {
          count += unflag_sources_above (dm, *p, false);
          continue;
        }
      const VexlEdgeTable *t = &dm_deps (dm, *p)->dedges;
      for (uint32_t i = 0; i < t->size; i++)
        for (VexlDepEdge *e = t->buckets[i]; e; e = e->chain_next)
          count += unflag_sources_above (dm, e->to, true);
    }
  for (VarID *p = dm->marked.start; p < dm->marked.top; p++)
    dm_deps (dm, *p)->mark = 0;
  vexl_stack_reset (dm->marked);
  return count;
}

static void
append_class_lits (VexlDepMan *dm, VexlStack<LitID> *out, VarID rep)
{
  VexlVar *r = dm_var (dm, rep);
  for (LitID *l = r->class_lits.start; l < r->class_lits.top; l++)
    vexl_stack_push (dm->mem, *out, *l);
  r->rep_collected = 0;
  vexl_stack_reset (r->class_lits);
}

// A representative of the reducible list: kept when something depends on it (its flag was
// cleared), else its literals are dropped.
static void
handle_reducible_rep (VexlDepMan *dm, VexlStack<LitID> *out, VarID rep)
{
  VexlVar *r = dm_var (dm, rep);
  if (r->rep_collected)
    {
      for (LitID *l = r->class_lits.start; l < r->class_lits.top; l++)
        clear_res_marks (dm, *l);
      r->rep_collected = 0;
      vexl_stack_reset (r->class_lits);
    }
  else
    append_class_lits (dm, out, rep);
}

static void
reduce_lits_qdag (VexlDepMan *dm, VexlStack<LitID> **working, VexlStack<LitID> **other,
                  VexlQuantifierType type, int sorted)
{
  Vexl *vexl = dm->handle;
  bool cube = type == VEXL_QTYPE_FORALL;
  VexlStack<VarID> &kept = cube ? vexl->univ_reps : vexl->exist_reps;
  VexlStack<VarID> &reducible = cube ? vexl->exist_reps : vexl->univ_reps;
  vexl->stats.type_red_effort
      += (uint64_t) vexl_stack_count (vexl->univ_reps) * vexl_stack_count (vexl->exist_reps);

  uint32_t needed = count_needed_reps (dm, kept, cube);
  if (needed == vexl_stack_count (reducible))
    {
      release_reps (dm, vexl->univ_reps);
      release_reps (dm, vexl->exist_reps);
      return;
    }

  uint64_t old_count = vexl_stack_count (**working);
  VexlStack<LitID> *out = *other;
  VarID *k = kept.start, *r = reducible.start;
  while (k < kept.top && r < reducible.top)
    {
      if (dm_nesting (dm, *k) < dm_nesting (dm, *r))
        append_class_lits (dm, out, *k++);
      else
        handle_reducible_rep (dm, out, *r++);
    }
  while (k < kept.top)
    append_class_lits (dm, out, *k++);
  while (r < reducible.top)
    handle_reducible_rep (dm, out, *r++);
  if (!sorted)
    sort_by_nesting (dm, *out);

  VexlStack<LitID> *old = *working;
  *working = out;
  *other = old;
  vexl_stack_reset (*old);
  vexl_stack_reset (vexl->univ_reps);
  vexl_stack_reset (vexl->exist_reps);
  vexl->stats.type_red_lits += old_count - vexl_stack_count (*out);
}

void
vexl_dep_man_reduce_lits (VexlDepMan *dm, VexlStack<LitID> **working, VexlStack<LitID> **other,
                          VexlQuantifierType type, int sorted)
{
  dm->handle->stats.type_red_calls++;
  if (dm->type == VEXL_DEPMAN_TYPE_SIMPLE)
    reduce_lits_simple (dm, *working, type, sorted);
  else
    reduce_lits_qdag (dm, working, other, type, sorted);
}

/* ------------------------------------------------------------------------------------------
 * Library function.
 * ---------------------------------------------------------------------------------------- */

int
vexl_var_depends (Vexl *vexl, VarID x, VarID y)
{
  static const char *fn = "vexl_var_depends";
  VexlDepMan *dm = vexl->dm;
  VarID max_id = vexl->formula.max_declared_var_id;
  VEXL_ABORT_LIB_IF (!dm->is_init (dm), fn, "dependency manager is not initialized!");
  VEXL_ABORT_LIB_IF (x == 0, fn, "variable ID must be greater than 0!");
  VEXL_ABORT_LIB_IF (x > max_id, fn, "variable ID larger than largest declared ID!");
  VEXL_ABORT_LIB_IF (y == 0, fn, "variable ID must be greater than 0!");
  VEXL_ABORT_LIB_IF (y > max_id, fn, "variable ID larger than largest declared ID!");
  return dm->depends (dm, x, y);
}
