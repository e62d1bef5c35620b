// The dependency manager's record: creation, deletion, initialisation and reset, the
// per-variable data (edge tables and edge queues), and the union-find lookup.
#include "vexl_dep_man_qdag.h"

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

#include "vexl_error.h"

/* ------------------------------------------------------------------------------------------
 * Creation and deletion.
 * ---------------------------------------------------------------------------------------- */

VexlDepMan *
vexl_qdag_dep_man_create (VexlMemMan *mem, VexlFormula *formula, int32_t type,
                          int print_by_search, Vexl *handle)
{
  // The scratch stacks, the candidate list and the initialized flag are not assigned below, so
  // they start as vexl_malloc hands them over; the code counts on zeroed memory.
  VexlDepMan *dm = (VexlDepMan *) vexl_malloc (mem, sizeof (VexlDepMan));
  dm->mem = mem;
  dm->formula = formula;
  dm->type = type;
  dm->handle = handle;

  dm->init = vexl_dep_man_init;
  dm->reset = vexl_dep_man_reset;
  dm->get_candidate = vexl_dep_man_get_candidate;
  dm->notify_inactive = vexl_dep_man_notify_inactive;
  dm->notify_active = vexl_dep_man_notify_active;
  dm->is_candidate = vexl_dep_man_is_candidate;
  dm->notify_init_variable = vexl_dep_man_notify_init_variable;
  dm->notify_reset_variable = vexl_dep_man_notify_reset_variable;
  dm->is_init = vexl_dep_man_is_init;
  // Both printers have the same signature and output format, so callers need not know which one is
  // installed.
  dm->print_deps
      = print_by_search ? vexl_dep_man_print_deps_by_search : vexl_dep_man_print_deps_by_graph;
  dm->dump_dep_graph = vexl_dep_man_dump_dep_graph;
  dm->depends = vexl_dep_man_depends;
  dm->set_ignore_dlevel = vexl_dep_man_set_ignore_dlevel;
  dm->reduce_lits = vexl_dep_man_reduce_lits;
  dm->get_class_rep = vexl_dep_man_get_class_rep;
  return dm;
}

void
vexl_qdag_dep_man_delete (VexlDepMan *dm)
{
  VexlMemMan *mem = dm->mem;
  vexl_stack_delete (mem, dm->work);
  vexl_stack_delete (mem, dm->marked);
  vexl_stack_delete (mem, dm->collected);
  vexl_stack_delete (mem, dm->edges);
  vexl_free (mem, dm, sizeof (VexlDepMan));
}

/* ------------------------------------------------------------------------------------------
 * Edge tables.
 * ---------------------------------------------------------------------------------------- */

static inline uint32_t
et_bucket (VarID to, uint32_t size)
{
  // The mask works as a modulo only while size is a power of two, which starting at 1 and doubling
  // ensures. The multiplier is odd, so neighbouring ids spread over different buckets: target 3 in
  // 8 buckets gives 3550431 & 7 = 7.
  return (uint32_t) (to * 1183477u) & (size - 1);
}

VexlDepEdge *
et_lookup (const VexlEdgeTable *t, VarID to)
{
  // A released table has no bucket array, and a size of 0 would turn the mask into all ones.
  if (t->size == 0)
    return nullptr;
  for (VexlDepEdge *e = t->buckets[et_bucket (to, t->size)]; e; e = e->chain_next)
    if (e->to == to)
      return e;
  return nullptr;
}

// Doubles the bucket array; edges go to the head of their new chain in old-bucket order.
static void
et_enlarge (VexlDepMan *dm, VexlEdgeTable *t)
{
  uint32_t old_size = t->size;
  uint32_t new_size = old_size ? 2 * old_size : 1;
  VexlDepEdge **buckets
      = (VexlDepEdge **) vexl_malloc (dm->mem, (size_t) new_size * sizeof (VexlDepEdge *));
  for (uint32_t i = 0; i < old_size; i++)
    {
      VexlDepEdge *e = t->buckets[i];
      while (e)
        {
          // Saved first, because relinking the edge overwrites chain_next.
          VexlDepEdge *next = e->chain_next;
          // Every edge is hashed again, as the wider mask can send edges of one old chain to two
          // different new ones.
          uint32_t b = et_bucket (e->to, new_size);
          e->chain_next = buckets[b];
          buckets[b] = e;
          e = next;
        }
    }
  // vexl_free is told the size of the block, so this has to use the old bucket count.
  vexl_free (dm->mem, t->buckets, (size_t) old_size * sizeof (VexlDepEdge *));
  t->buckets = buckets;
  t->size = new_size;
}

// Hands the edge over to the table, which frees it in et_release. Duplicates are not looked for,
// so a caller that needs one edge per target has to ask et_lookup first.
void
et_insert (VexlDepMan *dm, VexlEdgeTable *t, VexlDepEdge *e)
{
  // Growing at one edge per bucket keeps chains short on average. It also gives a released table,
  // where both numbers are 0, its first bucket.
  if (t->count == t->size)
    et_enlarge (dm, t);
  e->chain_next = nullptr;
  VexlDepEdge **p = t->buckets + et_bucket (e->to, t->size);
  while (*p)
    p = &(*p)->chain_next;
  *p = e;
  t->count++;
}

// Unlinks the edge without freeing it or taking it out of its target's queue; both are left to the
// caller. The edge must be in this table, since the search has no end test.
void
et_remove (VexlEdgeTable *t, VexlDepEdge *e)
{
  VexlDepEdge **p = t->buckets + et_bucket (e->to, t->size);
  while (*p != e)
    p = &(*p)->chain_next;
  *p = e->chain_next;
  e->chain_next = nullptr;
  t->count--;
}

// Releases every edge of the table and its bucket array.
static void
et_release (VexlDepMan *dm, VexlEdgeTable *t)
{
  for (uint32_t i = 0; i < t->size; i++)
    {
      VexlDepEdge *e = t->buckets[i];
      while (e)
        {
          VexlDepEdge *next = e->chain_next;
          vexl_free (dm->mem, e, sizeof (VexlDepEdge));
          e = next;
        }
    }
  // Clearing the pointer and both numbers leaves a valid empty table: lookups find nothing and the
  // next insertion allocates again.
  vexl_free (dm->mem, t->buckets, (size_t) t->size * sizeof (VexlDepEdge *));
  t->buckets = nullptr;
  t->size = t->count = 0;
}

/* ------------------------------------------------------------------------------------------
 * Edge queues: binary min-heaps on priority; every edge knows its position.
 * ---------------------------------------------------------------------------------------- */

static inline uint32_t
pq_size (const VexlEdgeQueue *q)
{
  // This is the capacity of the array; pq_count gives the number of edges in it.
  return (uint32_t) (q->end - q->start);
}

// Shifts larger parents down and writes the edge once at its final place. With priorities 2, 5, 4
// and a new 1 at index 3, the 5 moves to index 3, the 2 to index 1, and the 1 ends at the root.
static void
pq_up_heap (VexlEdgeQueue *q, uint32_t i)
{
  VexlDepEdge **a = q->start;
  VexlDepEdge *e = a[i];
  while (i > 0)
    {
      uint32_t parent = (i - 1) / 2;
      // Stopping at equal priorities avoids needless moves.
      if (!(e->priority < a[parent]->priority))
        break;
      a[i] = a[parent];
      a[i]->pq_pos = i;
      i = parent;
    }
  a[i] = e;
  e->pq_pos = i;
}

// Swaps the edge with its smaller child until no child is smaller. If nothing moves, pq_pos is not
// written, so callers set it for index i beforehand.
static void
pq_down_heap (VexlEdgeQueue *q, uint32_t i)
{
  VexlDepEdge **a = q->start;
  uint32_t n = pq_count (q);
  for (;;)
    {
      uint32_t left = 2 * i + 1;
      if (left >= n)
        break;
      uint32_t right = left + 1;
      uint32_t child = left;
      if (right < n && a[right]->priority < a[left]->priority)
        child = right;
      if (!(a[child]->priority < a[i]->priority))
        break;
      VexlDepEdge *tmp = a[i];
      a[i] = a[child];
      a[child] = tmp;
      a[i]->pq_pos = i;
      a[child]->pq_pos = child;
      i = child;
    }
}

// The edge stores its own priority and position, so it can be in only one queue at a time.
void
pq_insert (VexlDepMan *dm, VexlEdgeQueue *q, VexlDepEdge *e, uint32_t priority)
{
  uint32_t n = pq_count (q);
  // Also true for a released queue, where all three pointers are null; it then gets room for one
  // edge.
  if (q->top == q->end)
    {
      uint32_t old_size = pq_size (q);
      uint32_t new_size = n ? 2 * n : 1;
      VexlDepEdge **a
          = (VexlDepEdge **) vexl_malloc (dm->mem, (size_t) new_size * sizeof (VexlDepEdge *));
      if (n)
        memcpy (a, q->start, (size_t) n * sizeof (VexlDepEdge *));
      vexl_free (dm->mem, q->start, (size_t) old_size * sizeof (VexlDepEdge *));
      q->start = a;
      // The array has moved, so top and end are recomputed from the new start.
      q->top = a + n;
      q->end = a + new_size;
    }
  *q->top++ = e;
  e->priority = priority;
  e->pq_pos = n;
  pq_up_heap (q, n);
}

VexlDepEdge *
pq_access_min (const VexlEdgeQueue *q)
{
  return q->top == q->start ? nullptr : q->start[0];
}

VexlDepEdge *
pq_remove_min (VexlEdgeQueue *q)
{
  if (q->top == q->start)
    return nullptr;
  VexlDepEdge *min = q->start[0];
  // UINT32_MAX marks an edge that is in no queue.
  min->pq_pos = UINT32_MAX;
  VexlDepEdge *last = *--q->top;
  // When the minimum was the only edge, last is that same edge and must not be put back.
  if (q->top != q->start)
    {
      q->start[0] = last;
      last->pq_pos = 0;
      pq_down_heap (q, 0);
    }
  return min;
}

// Takes the root without restoring the heap: for emptying a whole queue.
VexlDepEdge *
pq_remove_one (VexlEdgeQueue *q)
{
  // After the first call the root need not be the minimum any more, so the queue has to be drained
  // with this function before it is used as a heap again.
  if (q->top == q->start)
    return nullptr;
  VexlDepEdge *first = q->start[0];
  first->pq_pos = UINT32_MAX;
  VexlDepEdge *last = *--q->top;
  if (q->top != q->start)
    {
      q->start[0] = last;
      last->pq_pos = 0;
    }
  return first;
}

// Removes an edge from the middle, typically at its pq_pos; pos must be below the current count.
void
pq_remove_elem (VexlEdgeQueue *q, uint32_t pos)
{
  VexlDepEdge *e = q->start[pos];
  e->pq_pos = UINT32_MAX;
  VexlDepEdge *last = *--q->top;
  uint32_t n = pq_count (q);
  // The removed edge was the last one, so there is no gap to fill.
  if (pos == n)
    return;
  q->start[pos] = last;
  last->pq_pos = pos;
  // The replacement may come from another subtree and be smaller than its new parent. In 1, 8, 2,
  // 9, 10, 3, 4, removing index 3 puts the 4 below the 8, so it has to rise. At most one of the
  // two calls moves anything.
  pq_up_heap (q, pos);
  pq_down_heap (q, pos);
}

static void
pq_release (VexlDepMan *dm, VexlEdgeQueue *q)
{
  vexl_free (dm->mem, q->start, (size_t) pq_size (q) * sizeof (VexlDepEdge *));
  q->start = q->top = q->end = nullptr;
}

/* ------------------------------------------------------------------------------------------
 * Union-find lookup with path compression.
 * ---------------------------------------------------------------------------------------- */

VarID
uf_find (VexlDepMan *dm, VarID id, unsigned int kind)
{
  VexlVar *vars = dm->formula->vars;
  // After path compression most nodes are the representative or point at it directly.
  VarID par = vars[id].deps.uf[kind].par;
  // Covers ids at most one step from the representative, which is its own parent, without writing
  // anything.
  if (par == id || vars[par].deps.uf[kind].par == par)
    return par;
  VarID root = id;
  while (vars[root].deps.uf[kind].par != root)
    root = vars[root].deps.uf[kind].par;
  // The second pass points every node on the path at the root. For 4 -> 3 -> 2 -> 1, looking up 4
  // leaves 4, 3 and 2 all pointing at 1.
  while (id != root)
    {
      VarID next = vars[id].deps.uf[kind].par;
      vars[id].deps.uf[kind].par = root;
      id = next;
    }
  return root;
}

/* ------------------------------------------------------------------------------------------
 * Per-variable data.
 * ---------------------------------------------------------------------------------------- */

void
vexl_dep_man_notify_init_variable (VexlDepMan *dm, VarID id)
{
  // Gives each table one bucket and each queue room for one edge, all empty. Existing arrays are
  // not released here, so a variable that has them must go through
  // vexl_dep_man_notify_reset_variable first.
  VexlVarDeps *d = dm_deps (dm, id);
  d->dedges.buckets = (VexlDepEdge **) vexl_malloc (dm->mem, sizeof (VexlDepEdge *));
  d->dedges.size = 1;
  d->dedges.count = 0;
  d->sedges.buckets = (VexlDepEdge **) vexl_malloc (dm->mem, sizeof (VexlDepEdge *));
  d->sedges.size = 1;
  d->sedges.count = 0;
  d->dedges_in.start = (VexlDepEdge **) vexl_malloc (dm->mem, sizeof (VexlDepEdge *));
  d->dedges_in.top = d->dedges_in.start;
  d->dedges_in.end = d->dedges_in.start + 1;
  d->sedges_in.start = (VexlDepEdge **) vexl_malloc (dm->mem, sizeof (VexlDepEdge *));
  d->sedges_in.top = d->sedges_in.start;
  d->sedges_in.end = d->sedges_in.start + 1;
}

// Edges belong to the table of their source, so the queues only give back their arrays.
void
vexl_dep_man_notify_reset_variable (VexlDepMan *dm, VarID id)
{
  VexlVarDeps *d = dm_deps (dm, id);
  et_release (dm, &d->dedges);
  et_release (dm, &d->sedges);
  pq_release (dm, &d->dedges_in);
  pq_release (dm, &d->sedges_in);
}

/* ------------------------------------------------------------------------------------------
 * Slots of the record itself.
 * ---------------------------------------------------------------------------------------- */

static double
dm_cpu_time (void)
{
  // Adds user and system time of the whole process; a failed call counts as 0.
  struct rusage u;
  if (getrusage (RUSAGE_SELF, &u))
    return 0;
  return (double) u.ru_utime.tv_sec + 1e-6 * (double) u.ru_utime.tv_usec
         + (double) u.ru_stime.tv_sec + 1e-6 * (double) u.ru_stime.tv_usec;
}

void
vexl_dep_man_init (VexlDepMan *dm)
{
  double start = dm_cpu_time ();
  VEXL_ABORT_DEPMAN_IF (dm->initialized, "vexl_dep_man_init",
                        "dependency manager already initialized.");
  // Queries and reduction treat anything other than the simple type as qdag, so an unknown type
  // has to be stopped here.
  VEXL_ABORT_DEPMAN_IF (dm->type != VEXL_DEPMAN_TYPE_QDAG && dm->type != VEXL_DEPMAN_TYPE_SIMPLE,
                        "vexl_dep_man_init", "invalid dependency manager!");
  dm->initialized = 1;
  dm_build_graph (dm);
  dm_init_candidates (dm);
  // The handle may be null here, in which case no time is reported.
  if (dm->handle && dm->handle->options.verbosity >= 1)
    fprintf (stderr, "DM %s: init-time: %f\n",
             dm->type == VEXL_DEPMAN_TYPE_SIMPLE ? "simple" : "qdag", dm_cpu_time () - start);
}

// Back to the uninitialised state: every variable gets fresh, empty dependency data.
void
vexl_dep_man_reset (VexlDepMan *dm)
{
  VexlFormula *f = dm->formula;
  for (VarID id = 1; id < f->size_vars; id++)
    {
      VexlVar *v = f->vars + id;
      // Unused slots are passed over and keep their contents.
      if (!v->id)
        continue;
      // This field lies outside deps, so the memset below does not reach it.
      v->priority_pos = -1;
      // Must come before the memset, which would lose the array pointers. Queues of other
      // variables may still point at edges freed here, but releasing a queue never looks at its
      // edges.
      vexl_dep_man_notify_reset_variable (dm, id);
      memset (&v->deps, 0, sizeof (v->deps));
      vexl_dep_man_notify_init_variable (dm, id);
    }
  // Allows vexl_dep_man_init to run again; ignore_dlevel and the grown scratch stacks are kept.
  dm->initialized = 0;
  dm->cand_first = dm->cand_last = 0;
  dm->num_inactive = 0;
  dm->num_active_candidates = 0;
  // The class lists were linked through the variable data just cleared, so their heads in the
  // scopes have to go as well.
  for (VexlScope *s = f->scopes.first; s; s = s->next)
    {
      s->deps.dclass_first = s->deps.dclass_last = 0;
      s->deps.sclass_first = s->deps.sclass_last = 0;
    }
}

int
vexl_dep_man_is_init (VexlDepMan *dm)
{
  return dm->initialized;
}

void
vexl_dep_man_set_ignore_dlevel (VexlDepMan *dm, int32_t level)
{
  // Read by dm_is_disabled when variables are tested; setting it does not alter a graph that is
  // already built.
  dm->ignore_dlevel = level;
}

int
vexl_dep_man_is_candidate (VexlDepMan *dm, VarID id)
{
  return dm_deps (dm, id)->candidate;
}
