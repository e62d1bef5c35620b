// The dependency manager: its record with the operation slots through which the rest of the
// library reaches it, and its creation and deletion. One record serves both kinds, the plain
// prefix order (simple) and the standard dependency scheme kept in a compressed graph (qdag).
#ifndef VEXL_DEP_MAN_QDAG_H_INCLUDED
#define VEXL_DEP_MAN_QDAG_H_INCLUDED

#include <cstdint>

#include "vexl_types.h"

enum VexlDepManType
{
  VEXL_DEPMAN_TYPE_QDAG = 0,
  VEXL_DEPMAN_TYPE_SIMPLE = 1
};

struct VexlDepMan
{
  Vexl *handle;        // owner: verbosity, trail, type-reduction statistics
  int32_t type;        // VexlDepManType
  // Operation slots, in this order.
  void (*init) (VexlDepMan *dm);
  void (*reset) (VexlDepMan *dm);
  VarID (*get_candidate) (VexlDepMan *dm);
  unsigned int (*notify_inactive) (VexlDepMan *dm, VarID id);
  unsigned int (*notify_active) (VexlDepMan *dm, VarID id);
  int (*is_candidate) (VexlDepMan *dm, VarID id);
  void (*notify_init_variable) (VexlDepMan *dm, VarID id);
  void (*notify_reset_variable) (VexlDepMan *dm, VarID id);
  int (*is_init) (VexlDepMan *dm);
  void (*print_deps) (VexlDepMan *dm, VarID id);
  void (*dump_dep_graph) (VexlDepMan *dm);
  int (*depends) (VexlDepMan *dm, VarID x, VarID y);
  void (*set_ignore_dlevel) (VexlDepMan *dm, int32_t level);
  void (*reduce_lits) (VexlDepMan *dm, VexlStack<LitID> **working, VexlStack<LitID> **other,
                       VexlQuantifierType type, int sorted);
  VarID (*get_class_rep) (VexlDepMan *dm, VarID id, unsigned int kind);

  VexlMemMan *mem;
  VexlFormula *formula;
  VarID cand_first; // candidate list (links live in the variables)
  VarID cand_last;
  int32_t ignore_dlevel;
  int32_t initialized;
  uint32_t num_inactive;
  uint32_t num_active_candidates;

  // Scratch stacks of the traversals, kept between calls so that notifications allocate
  // nothing once they have grown; released with the record.
  VexlStack<VarID> work;
  VexlStack<VarID> marked;
  VexlStack<VarID> collected;
  VexlStack<VexlDepEdge *> edges;
};

// Allocates a manager of the given type (VEXL_DEPMAN_TYPE_QDAG or _SIMPLE) for the handle's
// formula. print_by_search chooses the clause-search printer instead of the graph printer.
VexlDepMan *vexl_qdag_dep_man_create (VexlMemMan *mem, VexlFormula *formula, int32_t type,
                                      int print_by_search, Vexl *handle);

// Releases the record (and its scratch stacks); per-variable data is released by the handle
// through notify_reset_variable.
void vexl_qdag_dep_man_delete (VexlDepMan *dm);

/* ------------------------------------------------------------------------------------------
 * Shared by the dependency manager's own files (graph, candidates, queries, printing).
 * ---------------------------------------------------------------------------------------- */

inline VexlVar *
dm_var (VexlDepMan *dm, VarID id)
{
  return dm->formula->vars + id;
}

inline VexlVarDeps *
dm_deps (VexlDepMan *dm, VarID id)
{
  return &dm->formula->vars[id].deps;
}

inline Nesting
dm_nesting (VexlDepMan *dm, VarID id)
{
  return dm->formula->vars[id].scope->nesting;
}

inline bool
dm_is_exists (VexlDepMan *dm, VarID id)
{
  return dm->formula->vars[id].scope->type == VEXL_QTYPE_EXISTS;
}

// A variable that is assigned and propagated at a level not above ignore_dlevel is left out
// of construction and printing.
inline bool
dm_is_disabled (VexlDepMan *dm, VarID id)
{
  const VexlVar *v = dm->formula->vars + id;
  return v->assignment != VEXL_ASSIGNMENT_UNDEF && v->propagated
         && v->decision_level <= dm->ignore_dlevel;
}

// Edge tables: hash sets of a source's outgoing edges keyed by target.
VexlDepEdge *et_lookup (const VexlEdgeTable *t, VarID to);
void et_insert (VexlDepMan *dm, VexlEdgeTable *t, VexlDepEdge *e);
void et_remove (VexlEdgeTable *t, VexlDepEdge *e);

// Edge queues: min-heaps on priority of a target's incoming edges.
void pq_insert (VexlDepMan *dm, VexlEdgeQueue *q, VexlDepEdge *e, uint32_t priority);
VexlDepEdge *pq_remove_min (VexlEdgeQueue *q);
VexlDepEdge *pq_access_min (const VexlEdgeQueue *q);
VexlDepEdge *pq_remove_one (VexlEdgeQueue *q);
void pq_remove_elem (VexlEdgeQueue *q, uint32_t pos);

inline uint32_t
pq_count (const VexlEdgeQueue *q)
{
  return (uint32_t) (q->top - q->start);
}

// Union-find: representative of id in structure kind (0 d-classes, 1 s-classes), with path
// compression.
VarID uf_find (VexlDepMan *dm, VarID id, unsigned int kind);

// Scratch stack helpers on the manager's stacks.
template <typename T>
inline void
dm_push (VexlDepMan *dm, VexlStack<T> &s, const T &elem)
{
  vexl_stack_push (dm->mem, s, elem);
}

// The slot functions, defined in the manager's files.
void vexl_dep_man_init (VexlDepMan *dm);
void vexl_dep_man_reset (VexlDepMan *dm);
VarID vexl_dep_man_get_candidate (VexlDepMan *dm);
unsigned int vexl_dep_man_notify_inactive (VexlDepMan *dm, VarID id);
unsigned int vexl_dep_man_notify_active (VexlDepMan *dm, VarID id);
int vexl_dep_man_is_candidate (VexlDepMan *dm, VarID id);
void vexl_dep_man_notify_init_variable (VexlDepMan *dm, VarID id);
void vexl_dep_man_notify_reset_variable (VexlDepMan *dm, VarID id);
int vexl_dep_man_is_init (VexlDepMan *dm);
void vexl_dep_man_print_deps_by_search (VexlDepMan *dm, VarID id);
void vexl_dep_man_print_deps_by_graph (VexlDepMan *dm, VarID id);
void vexl_dep_man_dump_dep_graph (VexlDepMan *dm);
int vexl_dep_man_depends (VexlDepMan *dm, VarID x, VarID y);
void vexl_dep_man_set_ignore_dlevel (VexlDepMan *dm, int32_t level);
void vexl_dep_man_reduce_lits (VexlDepMan *dm, VexlStack<LitID> **working,
                               VexlStack<LitID> **other, VexlQuantifierType type, int sorted);
VarID vexl_dep_man_get_class_rep (VexlDepMan *dm, VarID id, unsigned int kind);

// Construction of the graph (both kinds) and of the initial candidates.
void dm_build_graph (VexlDepMan *dm);
void dm_init_candidates (VexlDepMan *dm);

#endif
