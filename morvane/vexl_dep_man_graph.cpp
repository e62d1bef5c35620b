// Construction of the dependency graph: classes of variables (union-find), the c-tree of
// existential classes, d-edges and s-edges, built from the prefix alone (simple) or from the
// clauses (qdag, the standard dependency scheme), and the existential dependency lists.
#include "vexl_dep_man_qdag.h"

#include <algorithm>
#include <cstring>

#include "vexl_error.h"

/* ------------------------------------------------------------------------------------------
 * Scope lists of class representatives and member lists.
 * ---------------------------------------------------------------------------------------- */

static inline VarID &
class_first (VexlScope *s, unsigned int kind)
{
  return kind ? s->deps.sclass_first : s->deps.dclass_first;
}

static inline VarID &
class_last (VexlScope *s, unsigned int kind)
{
  return kind ? s->deps.sclass_last : s->deps.dclass_last;
}

static void
class_list_append (VexlDepMan *dm, VarID id, unsigned int kind)
{
  VexlScope *s = dm_var (dm, id)->scope;
  VexlUnionFind *u = &dm_deps (dm, id)->uf[kind];
  u->class_prev = class_last (s, kind);
  u->class_next = 0;
  if (class_last (s, kind))
    dm_deps (dm, class_last (s, kind))->uf[kind].class_next = id;
  else
    class_first (s, kind) = id;
  class_last (s, kind) = id;
}

static void
class_list_remove (VexlDepMan *dm, VarID id, unsigned int kind)
{
  VexlScope *s = dm_var (dm, id)->scope;
  VexlUnionFind *u = &dm_deps (dm, id)->uf[kind];
  if (u->class_prev)
    dm_deps (dm, u->class_prev)->uf[kind].class_next = u->class_next;
  else
    class_first (s, kind) = u->class_next;
  if (u->class_next)
    dm_deps (dm, u->class_next)->uf[kind].class_prev = u->class_prev;
  else
    class_last (s, kind) = u->class_prev;
  u->class_next = u->class_prev = 0;
}

static void
uf_make_singleton (VexlDepMan *dm, VarID id, unsigned int kind)
{
  VexlUnionFind *u = &dm_deps (dm, id)->uf[kind];
  u->par = id;
  u->rank = 0;
  u->member_next = 0;
  u->member_last = id;
  u->size = 1;
  class_list_append (dm, id, kind);
}

// Links class b under class a: b's members other than b follow a's last member, then b.
static void
uf_join_under (VexlDepMan *dm, VarID a, VarID b, unsigned int kind)
{
  VexlUnionFind *ua = &dm_deps (dm, a)->uf[kind];
  VexlUnionFind *ub = &dm_deps (dm, b)->uf[kind];
  VarID tail = ua->member_last;
  if (ub->member_next)
    {
      dm_deps (dm, tail)->uf[kind].member_next = ub->member_next;
      tail = ub->member_last;
    }
  dm_deps (dm, tail)->uf[kind].member_next = b;
  ub->member_next = 0;
  ub->member_last = b;
  ua->member_last = b;
  ua->size += ub->size;
  ub->par = a;
  class_list_remove (dm, b, kind);
}

// Union by rank of two representatives; returns the surviving representative.
static VarID
uf_link (VexlDepMan *dm, VarID a, VarID b, unsigned int kind)
{
  VexlUnionFind *ua = &dm_deps (dm, a)->uf[kind];
  VexlUnionFind *ub = &dm_deps (dm, b)->uf[kind];
  if (ua->rank > ub->rank)
    {
      uf_join_under (dm, a, b, kind);
      return a;
    }
  if (ua->rank == ub->rank)
    ub->rank++;
  uf_join_under (dm, b, a, kind);
  return b;
}

/* ------------------------------------------------------------------------------------------
 * c-tree of existential classes.
 * ---------------------------------------------------------------------------------------- */

static inline VarID
c_parent (VexlDepMan *dm, VarID id)
{
  return dm_deps (dm, id)->c_parent;
}

static void
ctree_append_child (VexlDepMan *dm, VarID parent, VarID child)
{
  VexlVarDeps *p = dm_deps (dm, parent);
  VexlVarDeps *c = dm_deps (dm, child);
  c->c_parent = parent;
  c->csib_next = 0;
  c->csib_prev = p->cchild_last;
  if (p->cchild_last)
    dm_deps (dm, p->cchild_last)->csib_next = child;
  else
    p->cchild_first = child;
  p->cchild_last = child;
}

static void
ctree_unlink (VexlDepMan *dm, VarID child)
{
  VexlVarDeps *c = dm_deps (dm, child);
  VexlVarDeps *p = dm_deps (dm, c->c_parent);
  if (c->csib_prev)
    dm_deps (dm, c->csib_prev)->csib_next = c->csib_next;
  else
    p->cchild_first = c->csib_next;
  if (c->csib_next)
    dm_deps (dm, c->csib_next)->csib_prev = c->csib_prev;
  else
    p->cchild_last = c->csib_prev;
  c->csib_next = c->csib_prev = 0;
  c->c_parent = 0;
}

// Moves all children of from to the end of to's children; detaches from from parent.
static void
fix_cchilds (VexlDepMan *dm, VarID from, VarID to, VarID parent)
{
  VarID child;
  while ((child = dm_deps (dm, from)->cchild_first))
    {
      ctree_unlink (dm, child);
      ctree_append_child (dm, to, child);
    }
  if (parent)
    ctree_unlink (dm, from);
}

// The outermost node deeper than nesting k on the chain from node upwards.
static VarID
outermost_deeper (VexlDepMan *dm, VarID node, Nesting k)
{
  VarID p;
  while ((p = c_parent (dm, node)) && dm_nesting (dm, p) > k)
    node = p;
  return node;
}

/* ------------------------------------------------------------------------------------------
 * Edges.
 * ---------------------------------------------------------------------------------------- */

static VexlDepEdge *
new_edge (VexlDepMan *dm, VarID from, VarID to)
{
  VexlDepEdge *e = (VexlDepEdge *) vexl_malloc (dm->mem, sizeof (VexlDepEdge));
  e->from = from;
  e->to = to;
  return e;
}

static inline void
free_edge (VexlDepMan *dm, VexlDepEdge *e)
{
  vexl_free (dm->mem, e, sizeof (VexlDepEdge));
}

// A d-edge (universal source) or an s-edge (existential source) from from to node to.
static void
insert_edge_aux (VexlDepMan *dm, VarID from, VarID to)
{
  VexlVarDeps *f = dm_deps (dm, from);
  VexlVarDeps *t = dm_deps (dm, to);
  bool exists = dm_is_exists (dm, from);
  VexlEdgeTable *table = exists ? &f->sedges : &f->dedges;
  VexlEdgeQueue *queue = exists ? &t->sedges_in : &t->dedges_in;
  if (et_lookup (table, to))
    return;
  VexlDepEdge *e = new_edge (dm, from, to);
  pq_insert (dm, queue, e, dm_nesting (dm, from));
  et_insert (dm, table, e);
}

// An existential-to-universal dependency edge: x's dedges, u's dedges_in.
static void
insert_exist_dep_edge (VexlDepMan *dm, VarID x, VarID u)
{
  VexlEdgeTable *table = &dm_deps (dm, x)->dedges;
  if (et_lookup (table, u))
    return;
  VexlDepEdge *e = new_edge (dm, x, u);
  pq_insert (dm, &dm_deps (dm, u)->dedges_in, e, dm_nesting (dm, x));
  et_insert (dm, table, e);
}

// Moves all incoming edges of one kind (sedges selects s-edges) from node other to node r;
// an edge whose source already reaches r is released.
static void
move_in_edges (VexlDepMan *dm, VarID other, VarID r, bool sedges)
{
  VexlEdgeQueue *from_queue = sedges ? &dm_deps (dm, other)->sedges_in : &dm_deps (dm, other)->dedges_in;
  VexlDepEdge *e;
  while ((e = pq_remove_one (from_queue)))
    {
      VexlVarDeps *src = dm_deps (dm, e->from);
      VexlEdgeTable *table = sedges ? &src->sedges : &src->dedges;
      et_remove (table, e);
      if (et_lookup (table, r))
        {
          free_edge (dm, e);
          continue;
        }
      e->to = r;
      VexlEdgeQueue *to_queue = sedges ? &dm_deps (dm, r)->sedges_in : &dm_deps (dm, r)->dedges_in;
      pq_insert (dm, to_queue, e, e->priority);
      et_insert (dm, table, e);
    }
}

// Restores "every edge points to the outermost node deeper than its source" on the chain
// from node upwards after chains were joined.
static void
push_edges_up (VexlDepMan *dm, VarID node, bool sedges)
{
  VarID parent = c_parent (dm, node);
  Nesting pn = dm_nesting (dm, parent);
  VexlEdgeQueue *queue = sedges ? &dm_deps (dm, node)->sedges_in : &dm_deps (dm, node)->dedges_in;
  VexlDepEdge *e;
  while ((e = pq_access_min (queue)) && e->priority < pn)
    {
      pq_remove_min (queue);
      VexlVarDeps *src = dm_deps (dm, e->from);
      VexlEdgeTable *table = sedges ? &src->sedges : &src->dedges;
      et_remove (table, e);
      VarID g = outermost_deeper (dm, parent, e->priority);
      if (et_lookup (table, g))
        {
          free_edge (dm, e);
          continue;
        }
      e->to = g;
      VexlEdgeQueue *to_queue = sedges ? &dm_deps (dm, g)->sedges_in : &dm_deps (dm, g)->dedges_in;
      pq_insert (dm, to_queue, e, e->priority);
      et_insert (dm, table, e);
    }
}

// Joins the ancestor chain of node b into that of node a (a of an outer or the same scope):
// the merged chain is ordered by nesting and nodes of one scope become one class.
static void
insert_c_edge (VexlDepMan *dm, VarID a, VarID b)
{
  a = uf_find (dm, a, 0);
  b = uf_find (dm, b, 0);
  Nesting s = dm_nesting (dm, a);
  VarID p;
  while ((p = c_parent (dm, b)) && dm_nesting (dm, p) >= s)
    b = p;
  VarID reached = b;

  if (a != b)
    {
      VarID q = a, u = b;
      for (;;)
        {
          Nesting qn = dm_nesting (dm, q);
          while ((p = c_parent (dm, u)) && dm_nesting (dm, p) >= qn)
            u = p;
          if (u == q)
            break;
          VarID out = c_parent (dm, u);
          if (dm_var (dm, u)->scope == dm_var (dm, q)->scope)
            {
              VarID r = uf_link (dm, u, q, 0);
              VarID other = r == q ? u : q;
              VarID other_parent = c_parent (dm, other);
              fix_cchilds (dm, other, r, other_parent);
              move_in_edges (dm, other, r, false);
              move_in_edges (dm, other, r, true);
              if (r == u)
                out = other_parent;
              u = r;
            }
          else
            {
              if (out)
                ctree_unlink (dm, u);
              ctree_append_child (dm, q, u);
              u = q;
            }
          if (!out)
            break;
          q = out;
        }
    }

  for (VarID n = uf_find (dm, reached, 0); c_parent (dm, n); n = c_parent (dm, n))
    {
      push_edges_up (dm, n, false);
      push_edges_up (dm, n, true);
    }
}

/* ------------------------------------------------------------------------------------------
 * The two constructions.
 * ---------------------------------------------------------------------------------------- */

static void
make_singleton_classes (VexlDepMan *dm)
{
  for (VexlScope *s = dm->formula->scopes.first; s; s = s->next)
    for (VarID *p = s->vars.start; p < s->vars.top; p++)
      {
        uf_make_singleton (dm, *p, 0);
        if (s->type == VEXL_QTYPE_EXISTS)
          uf_make_singleton (dm, *p, 1);
      }
}

static void
build_simple (VexlDepMan *dm)
{
  VexlFormula *f = dm->formula;
  for (VexlScope *s = f->scopes.first; s; s = s->next)
    for (unsigned int kind = 0; kind < (s->type == VEXL_QTYPE_EXISTS ? 2u : 1u); kind++)
      {
        VarID cur = class_first (s, kind);
        if (!cur)
          continue;
        VarID next = dm_deps (dm, cur)->uf[kind].class_next;
        while (next)
          {
            VarID after = dm_deps (dm, next)->uf[kind].class_next;
            cur = uf_link (dm, next, cur, kind);
            next = after;
          }
      }

  // The existential scope classes form one chain in prefix order.
  for (VexlScope *e = f->scopes.last; e; e = e->prev)
    {
      if (e->type != VEXL_QTYPE_EXISTS || vexl_stack_empty (e->vars))
        continue;
      VexlScope *g = e->prev;
      while (g && (g->type != VEXL_QTYPE_EXISTS || vexl_stack_empty (g->vars)))
        g = g->prev;
      if (!g)
        break;
      VarID enode = uf_find (dm, e->deps.dclass_first, 0);
      VarID gnode = uf_find (dm, g->deps.dclass_first, 0);
      VarID gsrc = uf_find (dm, g->deps.sclass_first, 1);
      insert_edge_aux (dm, gsrc, outermost_deeper (dm, enode, g->nesting));
      insert_c_edge (dm, gnode, enode);
    }

  // Every universal scope depends on the nearest existential scope inside it.
  VexlScope *inner_exists = nullptr;
  for (VexlScope *s = f->scopes.last; s; s = s->prev)
    {
      if (vexl_stack_empty (s->vars))
        continue;
      if (s->type == VEXL_QTYPE_EXISTS)
        inner_exists = s;
      else if (inner_exists)
        insert_edge_aux (dm, uf_find (dm, s->deps.dclass_first, 0),
                         uf_find (dm, inner_exists->deps.dclass_first, 0));
    }
}

// One clause of the qdag construction, processed in blocks of one scope from its end.
static void
add_clause_to_qdag (VexlDepMan *dm, VexlConstraint *c)
{
  VexlStack<VarID> &block = dm->work;
  int32_t i = (int32_t) c->num_lits - 1;
  VarID last_exists = 0; // first literal of the latest existential block
  while (i >= 0)
    {
      VarID id = vexl_lit2varid (c->lits[i]);
      if (dm_is_disabled (dm, id))
        {
          i--;
          continue;
        }
      VexlScope *s = dm_var (dm, id)->scope;
      vexl_stack_reset (block);
      while (i >= 0)
        {
          VarID w = vexl_lit2varid (c->lits[i]);
          bool disabled = dm_is_disabled (dm, w);
          if (!disabled && dm_var (dm, w)->scope != s)
            break;
          if (!disabled)
            dm_push (dm, block, w);
          i--;
        }
      // block holds the variables from the block's last literal to its first.
      uint32_t n = (uint32_t) vexl_stack_count (block);
      VarID first = block.start[n - 1];
      if (s->type == VEXL_QTYPE_EXISTS)
        {
          for (uint32_t j = 1; j < n; j++)
            insert_c_edge (dm, block.start[j], block.start[j - 1]);
          if (last_exists)
            {
              insert_c_edge (dm, first, last_exists);
              VarID target = outermost_deeper (dm, uf_find (dm, last_exists, 0), s->nesting);
              for (uint32_t j = n; j-- > 0;)
                insert_edge_aux (dm, block.start[j], target);
            }
          last_exists = first;
        }
      else if (last_exists)
        {
          VarID target = outermost_deeper (dm, uf_find (dm, last_exists, 0), s->nesting);
          for (uint32_t j = n; j-- > 0;)
            insert_edge_aux (dm, block.start[j], target);
        }
    }
  vexl_stack_reset (block);
}

/* ------------------------------------------------------------------------------------------
 * Merging classes with equal edge sets.
 * ---------------------------------------------------------------------------------------- */

static bool
var_edges_subseteq (const VexlEdgeTable *a, const VexlEdgeTable *b)
{
  if (a->count > b->count)
    return false;
  for (uint32_t i = 0; i < a->size; i++)
    for (VexlDepEdge *e = a->buckets[i]; e; e = e->chain_next)
      if (!et_lookup (b, e->to))
        return false;
  return true;
}

static inline VexlEdgeTable *
class_edges (VexlDepMan *dm, VarID id, unsigned int kind)
{
  return kind ? &dm_deps (dm, id)->sedges : &dm_deps (dm, id)->dedges;
}

// Releases the outgoing edges of a class that was merged into another.
static void
cleanup_non_rep_edges (VexlDepMan *dm, VarID id, unsigned int kind)
{
  VexlEdgeTable *t = class_edges (dm, id, kind);
  for (uint32_t i = 0; i < t->size; i++)
    {
      VexlDepEdge *e = t->buckets[i];
      while (e)
        {
          VexlDepEdge *next = e->chain_next;
          VexlVarDeps *to = dm_deps (dm, e->to);
          pq_remove_elem (kind ? &to->sedges_in : &to->dedges_in, e->pq_pos);
          free_edge (dm, e);
          e = next;
        }
      t->buckets[i] = nullptr;
    }
  t->count = 0;
}

struct ClassSig
{
  uint64_t sig;
  uint32_t pos;
  VarID id;
};

static inline uint64_t
mix64 (uint64_t x)
{
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

// Unites the classes of one scope whose edge sets are equal: each class with every later one
// in the scope's list that has the same targets, continuing with the surviving representative.
// Classes are grouped by a signature of their edge sets first, so only classes that may be
// equal are compared (pairwise comparison over the whole list is quadratic). Within a group
// the unions follow list order; unions of different groups touch different classes, so the
// resulting classes, representatives and member lists are those of the plain pairwise scan.
static void
merge_equal_classes (VexlDepMan *dm, VexlScope *s, unsigned int kind)
{
  uint32_t n = 0;
  for (VarID r = class_first (s, kind); r; r = dm_deps (dm, r)->uf[kind].class_next)
    n++;
  if (n < 2)
    return;
  size_t bytes = (size_t) n * sizeof (ClassSig);
  ClassSig *sigs = (ClassSig *) vexl_malloc (dm->mem, bytes);
  uint32_t pos = 0;
  for (VarID r = class_first (s, kind); r; r = dm_deps (dm, r)->uf[kind].class_next, pos++)
    {
      const VexlEdgeTable *t = class_edges (dm, r, kind);
      uint64_t sig = mix64 (t->count);
      for (uint32_t i = 0; i < t->size; i++)
        for (VexlDepEdge *e = t->buckets[i]; e; e = e->chain_next)
          sig += mix64 ((uint64_t) e->to + 0x9e3779b97f4a7c15ull);
      sigs[pos] = ClassSig{ sig, pos, r };
    }
  std::sort (sigs, sigs + n, [] (const ClassSig &a, const ClassSig &b) {
    return a.sig != b.sig ? a.sig < b.sig : a.pos < b.pos;
  });
  for (uint32_t lo = 0; lo < n;)
    {
      uint32_t hi = lo + 1;
      while (hi < n && sigs[hi].sig == sigs[lo].sig)
        hi++;
      for (uint32_t i = lo; i < hi; i++)
        {
          if (!sigs[i].id)
            continue;
          VarID cur = sigs[i].id;
          for (uint32_t j = i + 1; j < hi; j++)
            {
              VarID o = sigs[j].id;
              if (!o)
                continue;
              const VexlEdgeTable *tc = class_edges (dm, cur, kind);
              const VexlEdgeTable *to = class_edges (dm, o, kind);
              if (!var_edges_subseteq (tc, to) || !var_edges_subseteq (to, tc))
                continue;
              VarID r = uf_link (dm, o, cur, kind);
              cleanup_non_rep_edges (dm, r == cur ? o : cur, kind);
              cur = r;
              sigs[j].id = 0;
            }
          sigs[i].id = 0;
        }
      lo = hi;
    }
  vexl_free (dm->mem, sigs, bytes);
}

/* ------------------------------------------------------------------------------------------
 * Existential dependency lists: for every existential variable the universal classes that
 * depend on it, without the ones implied through other dependencies.
 * ---------------------------------------------------------------------------------------- */

static void
clear_marks (VexlDepMan *dm)
{
  for (VarID *p = dm->marked.start; p < dm->marked.top; p++)
    dm_deps (dm, *p)->mark = 0;
  vexl_stack_reset (dm->marked);
}

static void
insert_existential_deps (VexlDepMan *dm)
{
  for (VexlScope *s = dm->formula->scopes.last; s; s = s->prev)
    {
      if (s->type != VEXL_QTYPE_EXISTS)
        continue;
      for (VarID node = s->deps.dclass_first; node; node = dm_deps (dm, node)->uf[0].class_next)
        {
          VarID d = 0;
          for (VarID n = node; n; n = c_parent (dm, n))
            {
              VexlVarDeps *nd = dm_deps (dm, n);
              if (pq_count (&nd->dedges_in))
                {
                  // An earlier walk went on from here with the same nodes and edges: every
                  // edge the rest of this walk would add exists already.
                  if (nd->mark)
                    break;
                  nd->mark = 1;
                  dm_push (dm, dm->marked, n);
                  d = n;
                }
              if (!d)
                continue;
              VexlEdgeQueue *dq = &dm_deps (dm, d)->dedges_in;
              for (uint32_t i = 0; i < pq_count (&nd->sedges_in); i++)
                {
                  // Member by member (each member's table stays hot); every table and
                  // every queue receives its edges in the same order as universal by
                  // universal.
                  VarID x = nd->sedges_in.start[i]->from;
                  for (VarID m = x; m; m = dm_deps (dm, m)->uf[1].member_next)
                    for (uint32_t j = 0; j < pq_count (dq); j++)
                      insert_exist_dep_edge (dm, m, dq->start[j]->from);
                }
            }
        }
    }
  clear_marks (dm);
}

// Marks a variable of the redundancy search and queues it: universals on the work stack,
// existentials on a second stack that is only taken from when no universal is waiting.
static inline void
mark_and_push (VexlDepMan *dm, VarID id)
{
  VexlVarDeps *d = dm_deps (dm, id);
  if (d->mark)
    return;
  d->mark = 1;
  dm_push (dm, dm->marked, id);
  dm_push (dm, dm_is_exists (dm, id) ? dm->collected : dm->work, id);
}

// Whether x -> c follows from x's other dependencies through a chain of universal classes
// and existential nodes outer than c.
static bool
exist_dep_is_redundant (VexlDepMan *dm, VarID x, VarID c)
{
  Nesting cn = dm_nesting (dm, c);
  vexl_stack_reset (dm->work);
  const VexlEdgeTable *xt = &dm_deps (dm, x)->dedges;
  for (uint32_t i = 0; i < xt->size; i++)
    for (VexlDepEdge *e = xt->buckets[i]; e; e = e->chain_next)
      if (e->to != c && dm_nesting (dm, e->to) < cn)
        mark_and_push (dm, e->to);
  // Existentials are tested as soon as they are found (the seeds are universal), and
  // universals are expanded before existentials: a witness is usually found among the
  // classes below x's other targets, and the long dependency lists of existentials are only
  // scanned when it is not.
  bool redundant = false;
  vexl_stack_reset (dm->collected);
  while (!redundant && !(vexl_stack_empty (dm->work) && vexl_stack_empty (dm->collected)))
    {
      VarID y = vexl_stack_empty (dm->work) ? vexl_stack_pop (dm->collected)
                                             : vexl_stack_pop (dm->work);
      const VexlEdgeTable *yt = &dm_deps (dm, y)->dedges;
      for (uint32_t i = 0; i < yt->size && !redundant; i++)
        for (VexlDepEdge *e = yt->buckets[i]; e && !redundant; e = e->chain_next)
          {
            VarID t = e->to;
            if (dm_nesting (dm, t) >= cn)
              continue;
            if (!dm_is_exists (dm, t))
              {
                mark_and_push (dm, t);
                continue;
              }
            // A class is taken whole, beginning with its representative: once that is
            // marked, so are all its members.
            VarID r = uf_find (dm, t, 0);
            if (dm_deps (dm, r)->mark)
              continue;
            for (VarID m = r; m && !redundant; m = dm_deps (dm, m)->uf[0].member_next)
              {
                if (dm_deps (dm, m)->mark)
                  continue;
                mark_and_push (dm, m);
                redundant = et_lookup (&dm_deps (dm, m)->dedges, c) != nullptr;
              }
          }
    }
  vexl_stack_reset (dm->collected);
  vexl_stack_reset (dm->work);
  clear_marks (dm);
  return redundant;
}

static void
remove_redundant_exist_deps (VexlDepMan *dm)
{
  VexlFormula *f = dm->formula;
  size_t bytes = (size_t) f->size_vars * sizeof (uint32_t);
  uint32_t *deepest_source = (uint32_t *) vexl_malloc (dm->mem, bytes);
  for (VarID c = 1; c < f->size_vars; c++)
    if (f->vars[c].id && !dm_is_exists (dm, c))
      {
        const VexlEdgeQueue *in = &dm_deps (dm, c)->dedges_in;
        for (VexlDepEdge **e = in->start; e < in->top; e++)
          deepest_source[c] = std::max (deepest_source[c], dm_nesting (dm, (*e)->from) + 1);
      }
  VexlStack<VexlDepEdge *> &edges = dm->edges;
  for (VexlScope *s = dm->formula->scopes.first; s; s = s->next)
    {
      if (s->type != VEXL_QTYPE_EXISTS)
        continue;
      for (VarID *p = s->vars.start; p < s->vars.top; p++)
        {
          VarID x = *p;
          VexlEdgeTable *xt = &dm_deps (dm, x)->dedges;
          if (xt->count < 2)
            continue;
          // Only existentials deeper than x can be reached from x's targets: an edge to a
          // universal that none of them depends on cannot be redundant and is not searched.
          // (deepest_source holds one more than the deepest nesting among a universal's
          // sources before any removal, so it never understates the current one.)
          Nesting reachable = dm_nesting (dm, x) + 1;
          vexl_stack_reset (edges);
          for (uint32_t i = 0; i < xt->size; i++)
            for (VexlDepEdge *e = xt->buckets[i]; e; e = e->chain_next)
              if (deepest_source[e->to] > reachable)
                dm_push (dm, edges, e);
          for (VexlDepEdge **ep = edges.start; ep < edges.top; ep++)
            {
              VexlDepEdge *e = *ep;
              if (!exist_dep_is_redundant (dm, x, e->to))
                continue;
              pq_remove_elem (&dm_deps (dm, e->to)->dedges_in, e->pq_pos);
              et_remove (xt, e);
              free_edge (dm, e);
            }
          vexl_stack_reset (edges);
        }
    }
  vexl_free (dm->mem, deepest_source, bytes);
}

/* ------------------------------------------------------------------------------------------
 * Entry point from init.
 * ---------------------------------------------------------------------------------------- */

// Variables still carrying a graph (a manager replaced after it was initialised) start over.
static void
clear_stale_graph (VexlDepMan *dm)
{
  VexlFormula *f = dm->formula;
  for (VarID id = 1; id < f->size_vars; id++)
    {
      VexlVar *v = f->vars + id;
      if (!v->id || !v->deps.uf[0].par)
        continue;
      vexl_dep_man_notify_reset_variable (dm, id);
      memset (&v->deps, 0, sizeof (v->deps));
      vexl_dep_man_notify_init_variable (dm, id);
    }
  for (VexlScope *s = f->scopes.first; s; s = s->next)
    {
      s->deps.dclass_first = s->deps.dclass_last = 0;
      s->deps.sclass_first = s->deps.sclass_last = 0;
    }
}

void
dm_build_graph (VexlDepMan *dm)
{
  clear_stale_graph (dm);
  make_singleton_classes (dm);
  if (dm->type == VEXL_DEPMAN_TYPE_SIMPLE)
    build_simple (dm);
  else
    {
      for (VexlConstraint *c = dm->formula->clauses.first; c; c = c->next)
        if (c->num_lits >= 2)
          add_clause_to_qdag (dm, c);
      for (VexlScope *s = dm->formula->scopes.first; s; s = s->next)
        merge_equal_classes (dm, s, s->type == VEXL_QTYPE_EXISTS ? 1 : 0);
    }
  insert_existential_deps (dm);
  remove_redundant_exist_deps (dm);
}
